// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When the system last started: a file last written before it cannot belong to a process that
// runs now (a lock left by a power cut, a temporary of a run the shutdown killed).
#include <QDateTime>

#include <optional>

// The start of the running system (UTC); nothing where the system does not tell.
std::optional<QDateTime> systemBootTime();

// Whether `modified` lies before the start of the running system (false where that is unknown).
bool writtenBeforeBoot(const QDateTime &modified);
