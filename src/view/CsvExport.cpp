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
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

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

namespace {
// A file of a million rows is some 70 MB written into fresh memory: in pages of 4 kB the first
// touches alone cost a good part of the export. Huge pages where the system gives them on
// request (a hint; nothing changes but the time).
void preferHugePages([[maybe_unused]] char *data, [[maybe_unused]] qsizetype size)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + std::uintptr_t(size)) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// The file's bytes as they are written: UTF-8 appended straight into one buffer, so that a
// million rows are neither held twice (as UTF-16 text and as its UTF-8) nor scanned again.
class CsvBuffer
{
public:
    explicit CsvBuffer(qsizetype expected)
    {
        m_bytes.resize(std::max<qsizetype>(expected, 64));
        m_data = m_bytes.data();
        preferHugePages(m_data, m_bytes.size());
    }

    void append(char c)
    {
        reserve(1);
        m_data[m_used++] = c;
    }
    enum class Text { Ascii, Unicode, Surrogates };
    void append(QStringView text, Text kind)
    {
        if (kind == Text::Ascii) {
            reserve(text.size());
            char *out = m_data + m_used;
            const char16_t *in = text.utf16();
            for (qsizetype i = 0; i < text.size(); ++i)
                out[i] = char(in[i]);
            m_used += text.size();
            return;
        }
        // QString::toUtf8 writes a broken surrogate as "?" where the encoder writes U+FFFD; the
        // file keeps the bytes it always had.
        if (kind == Text::Surrogates) {
            const QByteArray bytes = text.toUtf8();
            reserve(bytes.size());
            memcpy(m_data + m_used, bytes.constData(), size_t(bytes.size()));
            m_used += bytes.size();
            return;
        }
        reserve(m_encoder.requiredSpace(text.size()));
        m_used = m_encoder.appendToBuffer(m_data + m_used, text) - m_data;
    }
    // One field, byte for byte as csvField gives it, found in one pass over the cell: the
    // quoting is decided by one scan and the text is copied in pieces around the characters
    // that quoting changes.
    void appendField(const QString &cell)
    {
        if (cell.isEmpty()) {
            append('"');
            append('"');
            return;
        }
        const char16_t first = cell.front().unicode();
        const bool apostrophe = first == u'=' || first == u'@' || first == u'\t' || first == u'\r'
            || ((first == u'+' || first == u'-') && !signedDigits(cell) && csvFormulaLike(cell));
        // Most cells are ASCII and need no quotes: copied while they are looked at, the copy
        // kept when that proves so.
        reserve(cell.size() + 1);
        {
            char *out = m_data + m_used + (apostrophe ? 1 : 0);
            const char16_t *in = QStringView(cell).utf16();
            char16_t any = 0;
            quint64 special = 0;
            for (qsizetype i = 0; i < cell.size(); ++i) {
                const char16_t u = in[i];
                any |= u;
                special |= (QuotedChars >> (u & 63)) & quint64(u < 64);
                out[i] = char(u);
            }
            if (any < 0x80 && !special) {
                if (apostrophe)
                    m_data[m_used] = '\'';
                m_used += cell.size() + (apostrophe ? 1 : 0);
                return;
            }
        }
        bool quote = false;
        bool semicolon = false;
        bool lineBreak = false;
        char16_t any = 0;
        bool surrogates = false;
        for (const QChar ch : cell) {
            const char16_t u = ch.unicode();
            any |= u;
            surrogates |= (u & 0xF800) == 0xD800;
            if (u > u';')
                continue;
            quote |= u == u'"';
            semicolon |= u == u';';
            lineBreak |= u == u'\r' || u == u'\n';
        }
        const Text kind = any < 0x80 ? Text::Ascii : surrogates ? Text::Surrogates : Text::Unicode;
        if (!quote && !semicolon && !lineBreak) {
            if (apostrophe)
                append('\'');
            append(QStringView(cell), kind);
            return;
        }
        append('"');
        if (apostrophe)
            append('\'');
        // A vertical tab stands for a line break inside a cell; a quoted cell without a
        // semicolon keeps a plain LF.
        const char crlf = quote && !semicolon ? '\n' : '\x0B';
        const QStringView text(cell);
        qsizetype from = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u == u'"') {
                append(text.sliced(from, i + 1 - from), kind);
                append('"');
                from = i + 1;
            } else if (u == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                append(text.sliced(from, i - from), kind);
                append(crlf);
                from = i + 2;
                ++i;
            }
        }
        append(text.sliced(from), kind);
        append('"');
    }
    QByteArray take()
    {
        m_bytes.truncate(m_used);
        return std::move(m_bytes);
    }

private:
    // The characters that make a field quoted: '"', ';', CR and LF, as bits of their codes.
    static constexpr quint64 QuotedChars
        = (quint64(1) << u'"') | (quint64(1) << u';') | (quint64(1) << u'\r') | (quint64(1) << u'\n');
    // "-15", "+05": the signal reports, a number by csvFormulaLike's rule too, told without
    // running its pattern for every second row.
    static bool signedDigits(const QString &cell)
    {
        for (qsizetype i = 1; i < cell.size(); ++i)
            if (cell[i] < u'0' || cell[i] > u'9')
                return false;
        return true;
    }
    void reserve(qsizetype more)
    {
        if (m_used + more > m_bytes.size()) [[unlikely]] {
            m_bytes.resize(std::max(m_bytes.size() * 2, m_used + more));
            m_data = m_bytes.data();
            preferHugePages(m_data + m_used, m_bytes.size() - m_used);
        }
    }

    QByteArray m_bytes;
    char *m_data = nullptr; // m_bytes' own, not shared: no detach check on every append
    qsizetype m_used = 0;
    // Stateless: every cell is whole, so nothing of one is carried over into the next.
    QStringEncoder m_encoder { QStringEncoder::Utf8, QStringEncoder::Flag::Stateless };
};
} // namespace

QByteArray csvBytes(const QAbstractItemModel &m, int columns)
{
    const int rows = m.rowCount();
    CsvBuffer out((qsizetype(rows) + 1) * columns * 9);
    for (const char c : { '\xEF', '\xBB', '\xBF' })
        out.append(c);
    const auto addLine = [&](auto cellText) {
        for (int c = 0; c < columns; ++c) {
            if (c > 0)
                out.append(';');
            out.appendField(cellText(c));
        }
        out.append('\r');
        out.append('\n');
    };
    addLine([&](int c) { return m.headerData(c, Qt::Horizontal, LogModel::CellTextRole).toString(); });
    if (const auto *log = dynamic_cast<const LogModel *>(&m)) {
        // The grid's own model: the same texts in the shown order, without an index and a
        // QVariant made for each of eight million cells.
        for (int r = 0; r < rows; ++r) {
            const RowId id = log->idAt(r);
            addLine([&](int c) { return log->cell(id, c); });
        }
    } else {
        for (int r = 0; r < rows; ++r)
            addLine([&](int c) { return m.data(m.index(r, c), LogModel::CellTextRole).toString(); });
    }
    return out.take();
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
