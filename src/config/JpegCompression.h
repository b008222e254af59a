// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The accounts dialog's estimate of how much a JPEG quality compresses a card.

// Piecewise-linear compression estimate, in per mille (999999 below 0, 0 from 100).
double compressionEstimate(double quality);
