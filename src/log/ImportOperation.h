// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log import's work off the UI thread: the inbox request, the inbox file request and the
// record lines turned into rows. The UI side (grid reset, cursor, closing steps) is the main
// window's; it hears from here only through the events below, called on the operation's thread.
#include "common/LargeBuffer.h"
#include "log/LogRows.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class ServiceClient;

struct ImportParams
{
    QString login;
    QString password;
    std::optional<QDate> rcvdSince; // new-only mode
    QString cardFolder;
    bool unique = true;
    // The largest inbox file taken: it is held in memory once while rows are made from it.
    // Stations with many confirmations have logs of a few hundred megabytes.
    qint64 maxLogBytes = DefaultMaxLogBytes;
    // The account's archive of confirmations (<card folder>.adi): every record read is merged
    // into it when the reading ends. Empty: no archive.
    QString archivePath;
    QDate importDay = QDate::currentDate(); // the confirmation date of a record that gives none
    static constexpr qint64 DefaultMaxLogBytes = qint64(1) << 30;
};

struct ImportEvents
{
    std::function<void(int)> meter; // 3 request out, 2 working on an answer
    std::function<void(int)> progress; // percent, only when it changes
    std::function<void(LogRows &&)> rows; // in file order, in batches
    std::function<void(int recordsRead, int rowsMade)> counters;
    std::function<bool()> stopped; // asked between records: true ends the import there
};

struct ImportOutcome
{
    int recordsRead = 0;
    int rowsMade = 0;
    // What ended the import and must be said: a record whose date or time cannot be read, a log
    // larger than maxLogBytes, an error status, the service's own error line, a page that holds
    // no link to the log. (No answer at all ends it quietly; "nothing new" is no error.)
    std::optional<QString> error;
    // The service's own words when its error line ended the import (a wrong password, ...).
    std::optional<QString> serviceError;
    // The archive was not as it should be (a damaged or foreign file set aside, a failed write).
    std::optional<QString> archiveNote;
    // Why the last exchange got no answer; empty when it was answered.
    QString noAnswer;
};

// The file bytes are read as they came, line by line; no text copy of the whole log is made, so
// memory holds the log once plus the rows; with an archive, also its index (32 bytes a
// record), its records going to a file as they are read. A cancel() of the client also ends the
// reading of rows (between two lines): closing the window never waits for a large log to be
// read.
ImportOutcome runImport(
    ServiceClient &client, const ImportParams &params, const ImportEvents &events, int batchSize = 2000);

// The rows part of the import: the inbox file's bytes (moved in, the log's one copy) to rows.
// `stopped` is asked between lines; when it answers true the reading ends there.
ImportOutcome readLogFile(QByteArray file, const ImportParams &params, const ImportEvents &events,
    const std::function<bool()> &stopped = {}, int batchSize = 2000);
// The same for the bytes as the download leaves them.
ImportOutcome readLogFile(LargeBuffer file, const ImportParams &params, const ImportEvents &events,
    const std::function<bool()> &stopped = {}, int batchSize = 2000);
