// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A portable copy moves with its folder (a USB stick's drive letter changes): a card folder
// inside the program's folder is kept in the settings file relative to that folder, so that it
// moves too. Absolute values, as every file written before holds, are read as they are.
#include <QString>

// A "Storage" value as the file at `settingsPath` holds it: in the portable copy's own settings
// file a relative value is read in the program's folder (native separators); any other value
// as it stands.
QString storageFromFile(const QString &value, const QString &settingsPath);

// The value to write for `folder`: relative when the file is the portable copy's own settings
// file and the folder lies inside the program's folder; else `folder` unchanged.
QString storageForFile(const QString &folder, const QString &settingsPath);
