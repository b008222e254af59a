// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What an import does with the records it reads: every record merged into the account's archive
// of confirmations (<card folder>.adi), without holding the log or the archive in memory twice.
//
// The archive on disk is read once, under its lock, and only its index is kept: for each record
// its QSO's key and its fields hashed, and where its bytes lie in the file (32 bytes a
// record). Each record of the log is built into the archive's form as it is read and compared
// with that index: the same record again is dropped at once, a new or changed one goes to a
// temporary file beside the archive. The archive is then written by streaming: the records of
// the file on disk in their order (a changed one in its place), then the new ones. Where there
// was no archive, the temporary file already is the new archive and only takes its name.
//
// A record is known by its key hashed (80 bits) with its seconds and submode, a changed record
// by 64 bits of its fields: that two different ones of a million against a million are taken
// for one by chance is less likely than one in a trillion.
//
// In the background (a long log), the archive is read on a thread of its own while the first
// records are built on another, so the import's own reading of rows goes on meanwhile; the
// lines handed in are then used later, and must stay where they are until doneWith() passes
// them.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ConfirmationArchive;

class ArchiveUpdate
{
public:
    // `account`: whose records come in (they name it where the file's header names another);
    // `importDay`: the confirmation date of a record that gives none; `likelyRecords`: how many
    // may come in, for room.
    ArchiveUpdate(const QString &path, const QString &account, const QDate &importDay,
        qsizetype likelyRecords, bool background);
    ~ArchiveUpdate(); // an update not finished leaves the archive as it was
    ArchiveUpdate(const ArchiveUpdate &) = delete;
    ArchiveUpdate &operator=(const ArchiveUpdate &) = delete;

    // Record lines of the inbox log in UTF-8, in the order read; `logEnd`: how far into the log
    // they reach (for doneWith()).
    struct Lines
    {
        std::vector<QByteArrayView> lines;
        std::vector<bool> ascii; // of each line: nothing beyond ASCII in it
        std::vector<QByteArray> held; // the lines that are not views into the log
        qsizetype logEnd = 0;
        // A line of ASCII, a view into the log.
        void add(QByteArrayView line)
        {
            lines.push_back(line);
            ascii.push_back(true);
        }
        // Any other line, held here.
        void hold(QByteArray line)
        {
            held.push_back(std::move(line));
            lines.push_back(held.back());
            ascii.push_back(false);
        }
        size_t size() const { return lines.size(); }
    };
    void add(Lines &&lines);
    // A record already in the archive's form (`given`: the bytes of the fields the log gave).
    void addRecord(QByteArrayView record, quint32 given);
    // The log bytes before this offset are not needed any more (the logEnd of the lines done).
    qsizetype doneWith() const;

    // Merges and writes: the archive read under its lock, unusable files first set aside. A text
    // for the user when something was not as it should be (a file set aside, a failed write: the
    // previous file then stays whole). Nothing handed in: the archive is left as it is.
    std::optional<QString> finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

// The same for the records of an archive in memory (records of another account than the file's
// keep their account's name).
std::optional<QString> mergeIntoArchive(
    const QString &path, const QString &account, const ConfirmationArchive &incoming);
