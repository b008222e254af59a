// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A card file's time stamp: the QSO time.
#include <QDateTime>
#include <QString>

// Sets the file's modification time to `when` taken as local time, rounded down to DOS
// resolution (even seconds); only years 1980..2107. Other times untouched; failures silent.
void setFileTimeToQso(const QString &path, const QDateTime &when);
