// SPDX-License-Identifier: GPL-3.0-or-later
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
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace CardFile {
QString qsoStamp(const QDateTime &qso); // "yyyymmddhhnn"
// The same from a date and a time as they stand (the log's UTC wall clock); the import makes
// one per record, so it writes the digits itself.
QString qsoStamp(const QDate &date, const QTime &time);
QString fileName(const QString &call, const QString &qsoStamp);
// Folder, separator (always added, even after a trailing one), file name.
QString filePath(const QString &folder, const QString &call, const QString &qsoStamp);
bool present(const QString &path); // a regular file exists there (a folder does not count)
// A file beside the card folder, named after it: ("/data/Cards/Station1", ".csv") ->
// "/data/Cards/Station1.csv" (the CSV export, the archive). Trailing separators are ignored.
// Throws std::runtime_error when the folder has no parent part.
QString besideFolder(const QString &cardFolder, QStringView extension);
} // namespace CardFile

// The card files of one folder, for the import, which asks about every row of a log. The first
// rows are looked up one by one; from then on the folder is listed once (a large log costs one
// listing instead of a file-system look-up per row, a short log never pays for listing a large
// folder). A long log can have the folder listed on a thread of its own while its rows are
// made: their questions are kept and answered once the listing is in. A name counts as
// present()'s does: a regular file, or a link to one (a folder of a card's name, a dangling
// link, a device or a pipe does not). Names compare as the file system compares them: exactly
// on Linux, without regard to case on Windows and macOS. A folder that is there but cannot be
// listed (no right to read it, while its files can still be looked at) is asked one name at a
// time instead: its stored cards are never taken for missing ones.
class CardFolderIndex
{
public:
    explicit CardFolderIndex(const QString &folder, int lookupsBeforeListing = 2000);
    ~CardFolderIndex(); // waits for a listing under way
    CardFolderIndex(const CardFolderIndex &) = delete;
    CardFolderIndex &operator=(const CardFolderIndex &) = delete;

    bool present(const QString &call, const QString &qsoStamp);
    // The same for a QSO time as the log gives it, in numbers (no text is made for the question).
    bool present(QStringView call, int year, int month, int day, int hour, int minute);
    // The same for a card path in this folder (the gallery, which has the paths already).
    bool presentPath(const QString &path);
    // No card file at all (the folder is listed for the answer). A folder that cannot be listed
    // shows no card either: it counts as empty.
    bool isEmpty();
    // The folder is there but could not be listed: each name is looked up on its own.
    bool unlistable();
    const QString &folder() const { return m_folder; }

    // Lists the folder on a thread of its own from now on (no look-up one by one any more);
    // a look-up that needs the names waits for it.
    void listInBackground();
    // present() when it needs no wait: while the folder is not listed yet, the question is kept
    // under `tag` instead, and the answer is none.
    std::optional<bool> presentOrKeep(
        QStringView call, int year, int month, int day, int hour, int minute, int tag);
    // Whether the names are in, so that answerKept() does not wait.
    bool namesAtHand();
    bool keepsQuestions() const { return !m_kept.empty(); }
    // With questions kept: lists the folder, or waits for its listing, then calls onPresent(tag)
    // for every kept question whose card is there; the questions are forgotten.
    void answerKept(const std::function<void(int tag)> &onPresent);

private:
    bool listed(QStringView name); // lists the folder first if need be
    bool listedBytes(std::string_view name); // the same for a name's bytes (UTF-8)
    bool lookedUp(QStringView name) const; // the file system asked for the one name
    void list();
    void readNames();
    // Calls onName(std::string_view) with the card's file name as UTF-8 bytes.
    template <typename F>
    void withName(QStringView call, int year, int month, int day, int hour, int minute, F &&onName);
    QString m_folder;
    int m_lookupsLeft;
    bool m_listed = false;
    bool m_unlistable = false; // written by readNames(), on the lister thread too
    std::optional<QFuture<void>> m_lister; // while listed on a thread of Qt's pool
    std::string m_keptNames; // the kept questions' names, one after another
    std::vector<std::pair<size_t, int>> m_kept; // where each name ends, and its tag
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    FlatTextSet<char16_t> m_names; // case folded
#else
    FlatTextSet<char> m_names; // the bytes of each name, as the file system holds them
#endif
};
