// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installs the message-box sink of showMessage/showError: a modal box captioned with the
// application title, one OK button, centred over the active window.
void installMessageBoxSink();
