#pragma once
// Where a row's card image lives: <card folder>/<call with "/" as "-">_<yyyymmddhhnn>.jpg.
// The same rule serves the import (initial mark), the card run (save target) and the viewer.
//
// A call sign is outside input. Besides "/" -> "-", every character that a file name cannot
// hold on Linux or Windows (\ : * ? " < > | and control characters) becomes "_", so a name
// never reaches outside the card folder ("/" and "\" are gone, and the "_<stamp>.jpg" tail
// keeps a name from being "." or ".."). Ordinary call signs hold none of these and are unchanged.
#include "common/FlatTextSet.h"

#include <QDateTime>
#include <QString>

#include <string_view>

namespace CardFile {
QString qsoStamp(const QDateTime &qso);  // "yyyymmddhhnn"
// The same from a date and a time as they stand (the log's UTC wall clock); the import makes
// one per record, so it writes the digits itself.
QString qsoStamp(const QDate &date, const QTime &time);
QString fileName(const QString &call, const QString &qsoStamp);
// Folder, separator (always added, even after a trailing one), file name.
QString filePath(const QString &folder, const QString &call, const QString &qsoStamp);
bool present(const QString &path);  // a regular file exists there (a folder does not count)
// A file beside the card folder, named after it: ("/data/Cards/Station1", ".csv") ->
// "/data/Cards/Station1.csv" (the CSV export, the archive). Trailing separators are ignored.
// Throws std::runtime_error when the folder has no parent part.
QString besideFolder(const QString &cardFolder, QStringView extension);
}  // namespace CardFile

// The card files of one folder, for the import, which asks about every row of a log. The first
// rows are looked up one by one; from then on the folder is listed once (a large log costs one
// listing instead of a file-system look-up per row, a short log never pays for listing a large
// folder). A name
// counts as present()'s does: a regular file, or a link to one (a folder of a card's name, a
// dangling link, a device or a pipe does not). Names compare as the file system compares them:
// exactly on Linux, without regard to case on Windows and macOS.
class CardFolderIndex
{
public:
    explicit CardFolderIndex(const QString &folder, int lookupsBeforeListing = 2000);
    bool present(const QString &call, const QString &qsoStamp);
    // The same for a QSO time as the log gives it, in numbers (no text is made for the question).
    bool present(QStringView call, int year, int month, int day, int hour, int minute);
    // The same for a card path in this folder (the gallery, which has the paths already).
    bool presentPath(const QString &path);
    // No card file at all (the folder is listed for the answer).
    bool isEmpty();
    const QString &folder() const { return m_folder; }

private:
    bool listed(QStringView name);  // lists the folder first if need be
    bool listedBytes(std::string_view name);  // the same for a name's bytes (UTF-8)
    void list();
    QString m_folder;
    int m_lookupsLeft;
    bool m_listed = false;
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    FlatTextSet<char16_t> m_names;  // case folded
#else
    FlatTextSet<char> m_names;  // the bytes of each name, as the file system holds them
#endif
};
