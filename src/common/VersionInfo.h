// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QString>

// The string values of the program's version information (set in CMake, generated into
// version.h; on Windows the same values also go into the VERSIONINFO resource).
// The windows use one instance as `m_versionInfo`.
class VersionInfo
{
public:
    // "ProductName", "ProductVersion", "FileVersion", "Comments", "LegalCopyright";
    // a value that is not there is empty.
    QString value(const QString &key) const;

    QString productName() const;
    QString productVersion() const;
    QString fileVersion() const;
    QString comments() const;
    QString legalCopyright() const;
};
