// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Сохранить в формате ADIF": the archive's records of the rows a grid shows, in the grid's
// order, as a file a logging program imports. Core code: the rows are read through the model
// on the UI thread (texts only); the archive is read and the file written off it.
#include <QString>

#include <vector>

class LogModel;

// What names a row's confirmation, as the grid shows it.
struct ShownRowKey
{
    QString call, dateTime, band, mode, submode;
};
std::vector<ShownRowKey> shownRowKeys(const LogModel &model);

struct AdifExportResult
{
    int written = 0; // records found in the archive and written
    int missing = 0; // shown rows the archive does not hold
};
// Reads the archive at `archivePath`, writes the records of `rows` to `target` (checked atomic
// writer). Throws std::runtime_error with the user's text when the archive cannot be read, holds
// none of the rows, or the file cannot be written.
AdifExportResult exportShownRows(const QString &archivePath, const QString &account,
    const std::vector<ShownRowKey> &rows, const QString &target);
