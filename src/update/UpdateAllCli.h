// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "quorvane --update-all": update everything without a window (QCoreApplication, no display),
// for a scheduler such as cron or a systemd timer. Same settings file, same card folders,
// same steps as the window's command. Prints one line per account and step as it goes (on a
// terminal also the progress of the card run, on one line that is rewritten), then the summary.
//
// Exit status: 0 when every account went through, 1 when any failed, the run was stopped, the
// settings file is missing or could not be written, a password in it could not be sealed
// (the warning names the key file), or another copy of the program works on it.
// Ctrl+C (or SIGTERM) stops after the current card; a second one aborts the exchange in
// flight. Either way the settings (the Last dates) are then written, atomically.
#include <QString>

#include <cstdio>

// Needs a QCoreApplication (or a subclass); runs its own event loop until the end. Output that
// cannot be written (a closed pipe or terminal) never stops the run nor changes its status;
// SIGPIPE stays ignored afterwards.
// `progressOnTerminal`: rewrite a progress line (when `out` is a terminal).
int runUpdateAll(const QString &settingsPath, std::FILE *out, std::FILE *err, bool progressOnTerminal);
