// SPDX-License-Identifier: GPL-3.0-or-later
// Record lines of an inbox log, as the import reads them. A line of ASCII bytes is read both as
// bytes and as text: the two readings must make the same row (or throw alike).
#include "common/DateText.h"
#include "log/AdifImport.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
std::optional<LogRow> textRow(AdifRowBuilder &b, const QString &line, bool &threw)
{
    try {
        return b.addLine(line);
    } catch (const ConversionError &) {
        threw = true;
        return std::nullopt;
    }
}

std::optional<LogRow> byteRow(AdifRowBuilder &b, QByteArrayView line, bool &threw)
{
    try {
        if (!b.addAscii(line))
            return std::nullopt;
        LogRows rows = b.takeRows();
        return rows.row(rows.size() - 1);
    } catch (const ConversionError &) {
        threw = true;
        return std::nullopt;
    }
}

bool same(const std::optional<LogRow> &a, const std::optional<LogRow> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a
        || (a->cells == b->cells && a->checkBox == b->checkBox && a->rowColor == b->rowColor
            && a->modeColor == b->modeColor && a->modeBold == b->modeBold);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    AdifRowBuilder asText(false, [](const QString &, const QString &) { return false; });
    AdifRowBuilder asBytes(false, [](const QString &, const QString &) { return false; });
    // The look ahead at a next line reads its call sign only where a large log has it do so.
    static AdifRowBuilder *const ahead = [] {
        auto *builder = new AdifRowBuilder(false, {});
        builder->reserve(600000);
        return builder;
    }();
    for (const QByteArray &line : bytes.split('\n')) {
        ahead->lookAhead(line);
        const QString text = QString::fromUtf8(line);
        (void)adifValue(text, u"CALL"_s);
        bool ascii = true;
        for (const char c : line)
            ascii = ascii && uchar(c) < 0x80 && c != 0;
        bool textThrew = false, bytesThrew = false;
        const auto fromText = textRow(asText, text, textThrew);
        if (!ascii) {
            (void)textRow(asBytes, text, bytesThrew); // both builders see every line
            continue;
        }
        const auto fromBytes = byteRow(asBytes, line, bytesThrew);
        if (textThrew != bytesThrew || !same(fromText, fromBytes))
            std::abort();
    }
    return 0;
}
