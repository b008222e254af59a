// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/AdifExport.h"

#include "common/DateText.h"
#include "common/SafeFile.h"
#include "common/UserError.h"
#include "log/ConfirmationArchive.h"
#include "log/LogModel.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
// The same file by another spelling too: a link, "..", another case where the system ignores it
// (a file that does not exist yet is no file there is to lose).
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    return fa.exists() && fb.exists() && fa == fb;
}
} // namespace

// Takes the texts in shown order through the row ids. A row with a blank call sign is left out
// here, so it reaches neither the written nor the missing count of the export.
std::vector<ShownRowKey> shownRowKeys(const LogModel &model)
{
    std::vector<ShownRowKey> keys;
    keys.reserve(size_t(model.shownCount()));
    for (int s = 0; s < model.shownCount(); ++s) {
        const RowId id = model.idAt(s);
        ShownRowKey k { model.cell(id, LogCol::Call), model.cell(id, LogCol::DateTime),
            model.cell(id, LogCol::Band), model.cell(id, LogCol::Mode), model.cell(id, LogCol::Submode) };
        if (!k.call.trimmed().isEmpty())
            keys.push_back(std::move(k));
    }
    return keys;
}

AdifExportResult exportShownRows(const QString &archivePath, const QString &account,
    const std::vector<ShownRowKey> &rows, const QString &target)
{
    // Checked before anything is read or written. The archive's lock file is refused as a target
    // as well, with the same message.
    if (sameFile(target, archivePath) || sameFile(target, archiveLockPath(archivePath)))
        throw UserError(u"Файл \"%1\" — архив подтверждений этой учетной записи: в него пишет каждое "
                        "получение журнала, и сохранение на его место стерло бы все записи, кроме "
                        "показанных. Выберите другое имя файла."_s.arg(QDir::toNativeSeparators(target)));
    const ArchiveFile file = readArchive(archivePath);
    if (file.state == ArchiveFile::State::Unusable)
        throw UserError(u"Файл архива подтверждений \"%1\" не прочитан (%2)."_s.arg(
            QDir::toNativeSeparators(archivePath), file.why));
    AdifExportResult result;
    std::vector<int> records;
    records.reserve(rows.size());
    DateText::DateTimeReader reader;
    // The table shows minutes: rows of QSOs in one minute with one station take that minute's
    // records one each, in file order.
    std::vector<bool> taken(size_t(file.archive.size()), false);
    for (const ShownRowKey &k : rows) {
        const auto qso = reader.read(k.dateTime.trimmed());
        // A date text the reader cannot parse gives an empty list, so the row counts as missing
        // and the export goes on.
        const std::vector<int> found = qso ? file.archive.findAll(k.call.trimmed(), qso->date(), qso->time(),
                                           k.band, k.mode, k.submode, account)
                                           : std::vector<int>();
        if (found.empty()) {
            ++result.missing;
            continue;
        }
        // The first match is the fallback when every match is already taken. With matches 4 and 9,
        // three rows of the same minute and station get 4, 9 and then 4 again, and all three count
        // as written.
        int at = found.front();
        for (const int f : found)
            if (!taken[size_t(f)]) {
                at = f;
                break;
            }
        taken[size_t(at)] = true;
        records.push_back(at);
    }
    // Also reached when `rows` is empty. Throwing here, ahead of the write, leaves an existing
    // target file as it was.
    if (records.empty())
        throw UserError(u"В архиве подтверждений \"%1\" нет записей строк, показанных в "
                        "таблице: он пополняется при каждом получении журнала."_s.arg(
                            QDir::toNativeSeparators(archivePath)));
    // Only a write failure is reworded with the target's path; other exceptions pass through to
    // the caller unchanged.
    try {
        file.archive.write(target, account, records);
    } catch (const FileWriteError &e) {
        throw UserError(
            u"Не удалось записать файл \"%1\": %2"_s.arg(QDir::toNativeSeparators(target), e.cause()));
    }
    result.written = int(records.size());
    return result;
}
