// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/CsvExport.h"

#include "common/ErrorTexts.h"
#include "common/SafeFile.h"
#include "common/UserError.h"
#include "log/CardFile.h"
#include "log/LogModel.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {
[[noreturn]] void fail(const QString &text)
{
    throw UserError(text);
}
} // namespace

bool csvFormulaLike(const QString &cell)
{
    if (cell.isEmpty())
        return false;
    const QChar first = cell.front();
    if (first == u'=' || first == u'@' || first == u'\t' || first == u'\r')
        return true;
    if (first != u'+' && first != u'-')
        return false;
    // A signed number ("-15", a signal report) is a number to a spreadsheet, not a formula.
    static const QRegularExpression number(u"^[+-]\\d*([.,]\\d+)?$"_s);
    return !number.match(cell).hasMatch();
}

QString csvField(const QString &cell)
{
    if (cell.isEmpty())
        return u"\"\""_s;
    // Comments and the other cells come from strangers: a cell that a spreadsheet would run as
    // a formula gets a leading apostrophe, which makes it plain text there.
    const QString value = csvFormulaLike(cell) ? u'\'' + cell : cell;
    const bool quote = value.contains(u'"');
    const bool semicolon = value.contains(u';');
    const bool lineBreak = value.contains(u'\r') || value.contains(u'\n');
    if (!quote && !semicolon && !lineBreak)
        return value;
    QString text = value;
    if (quote)
        text.replace(u"\""_s, u"\"\""_s);
    // Spreadsheets read a vertical tab as a line break inside a cell; a quoted cell without
    // a semicolon keeps a plain LF, as the grid's own writer does.
    text.replace(u"\r\n"_s, quote && !semicolon ? u"\n"_s : u"\x0B"_s);
    return u'"' + text + u'"';
}

QByteArray csvBytes(const QAbstractItemModel &m, int columns)
{
    const int rows = m.rowCount();
    QString text;
    text.reserve((rows + 1) * columns * 12);
    const auto addLine = [&](auto cellText) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                text += u';';
            text += csvField(cellText(c));
        }
        text += u"\r\n"_s;
    };
    addLine([&](int c) { return m.headerData(c, Qt::Horizontal, LogModel::CellTextRole).toString(); });
    for (int r = 0; r < rows; ++r)
        addLine([&](int c) { return m.data(m.index(r, c), LogModel::CellTextRole).toString(); });
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

QString csvPathFor(const QString &cardFolder)
{
    return CardFile::besideFolder(cardFolder, u".csv");
}

void writeCsv(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    const QString parent = info.absolutePath();
    errno = 0;
    if (!QDir().mkpath(parent)) {
        const int err = errno;
        fail(u"Не удалось создать папку \"%1\""_s.arg(QDir::toNativeSeparators(parent))
            + (err != 0 ? u": "_s + ErrorTexts::fileError(err) : QString()));
    }
    // Written beside the target and renamed into place: a full disk, a failure or a crash
    // leaves the previous file whole, never half a log; a link at the file's place is replaced
    // by the file, never written through.
    try {
        writeFileAtomically(path, bytes);
    } catch (const FileWriteError &e) {
        fail(u"Не удалось записать файл \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), e.cause()));
    }
}
