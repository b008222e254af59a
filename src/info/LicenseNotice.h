// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About window's line on the licence: the program's own (GPL-3.0-or-later) and where its
// text and the notices of the libraries shipped with it lie. A Windows download carries
// LICENSE.txt and THIRD-PARTY-NOTICES.txt beside the program; the Debian package its copyright
// file. Each file found is a link to it; a file that is not there is not named.
#include <QString>

inline constexpr char LicenseFileName[] = "LICENSE.txt";
inline constexpr char NoticesFileName[] = "THIRD-PARTY-NOTICES.txt";

// `programFolder`: the executable's folder; `packageCopyright`: the package's copyright file.
// Rich text, the links as file URLs.
QString licenseNoticeHtml(const QString &programFolder, const QString &packageCopyright);
