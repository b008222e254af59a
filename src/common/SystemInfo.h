// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the feedback mail and the About window tell about this system and this program.
#include <QString>

// Root, or member of sudo/wheel/admin (Linux); Administrators (Windows).
bool isUserAdmin();
// PRETTY_NAME of /etc/os-release with the kernel release in parentheses (Linux).
QString osName();
// The executable's modification time, DOS-rounded, formatted with a Delphi-style pattern
// ("ddddd" short date, "t" short time, other letters as in FormatDateTime).
QString executableDate(const QString &pattern);
