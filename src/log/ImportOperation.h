#pragma once
// The log import's work off the UI thread: the inbox request, the inbox file request and the
// record lines turned into rows. The UI side (grid reset, cursor, closing steps) is the main
// window's; it hears from here only through the events below, called on the operation's thread.
#include "view/LogModel.h"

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
    std::optional<QDate> rcvdSince;  // new-only mode
    QString cardFolder;
    bool unique = true;
};

struct ImportEvents
{
    std::function<void(int)> meter;                     // 3 request out, 2 working on an answer
    std::function<void(int)> progress;                  // percent, only when it changes
    std::function<void(std::vector<LogRow> &&)> rows;   // in file order, in batches
    std::function<void(int numRead, int numLoad)> counters;
    std::function<bool()> stopped;  // asked between records: true ends the import there
};

struct ImportOutcome
{
    int numRead = 0;
    int numLoad = 0;
    std::optional<QString> error;  // a record whose date or time cannot be read
};

ImportOutcome runImport(ServiceClient &client, const ImportParams &params, const ImportEvents &events,
                        int batchSize = 2000);
