#pragma once
// Where a row's card image lives: <card folder>/<call with "/" as "-">_<yyyymmddhhnn>.jpg.
// The same rule serves the import (initial mark), the card run (save target) and the viewer.
#include <QDateTime>
#include <QString>

namespace CardFile {
QString qsoStamp(const QDateTime &qso);  // "yyyymmddhhnn"
QString fileName(const QString &call, const QString &qsoStamp);
// Folder, separator (always added), file name.
QString filePath(const QString &folder, const QString &call, const QString &qsoStamp);
bool present(const QString &path);  // a regular file exists there (a folder does not count)
}  // namespace CardFile
