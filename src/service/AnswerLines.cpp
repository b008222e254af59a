// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/AnswerLines.h"

#include <algorithm>
#include <cstring>

namespace {
char16_t unitAt(const char *p, bool bigEndian)
{
    const auto b0 = uchar(p[0]), b1 = uchar(p[1]);
    return bigEndian ? char16_t(b0 << 8 | b1) : char16_t(b1 << 8 | b0);
}

// Line breaks in one-byte text: every LF, and every CR that no LF follows. memchr jumps from
// break to break, so the whole log is passed over at its speed.
qsizetype countBreaks(const char *p, qsizetype n)
{
    const char *const end = p + n;
    qsizetype breaks = 0;
    for (const char *at = p; at < end; ++at) {
        at = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        if (!at)
            break;
        ++breaks;
    }
    for (const char *at = p; at < end; ++at) {
        at = static_cast<const char *>(std::memchr(at, '\r', size_t(end - at)));
        if (!at)
            break;
        if (at + 1 == end || at[1] != '\n')
            ++breaks;
    }
    return breaks;
}

bool isAscii(const char *p, qsizetype n)
{
    quint64 any = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= uchar(p[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

qsizetype countBreaks16(const char *p, qsizetype units, bool bigEndian)
{
    qsizetype breaks = 0;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t c = unitAt(p + 2 * i, bigEndian);
        if (c == u'\n')
            ++breaks;
        else if (c == u'\r' && !(i + 1 < units && unitAt(p + 2 * i + 2, bigEndian) == u'\n'))
            ++breaks;
    }
    return breaks;
}
} // namespace

AnswerLines::AnswerLines(QByteArray body)
    : m_body(std::move(body))
{
    QStringDecoder::Encoding encoding = QStringDecoder::System;
    qsizetype bom = 0;
    if (m_body.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringDecoder::Utf8;
        bom = 3;
    } else if (m_body.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        bom = 2;
        m_unitBytes = 2;
    } else if (m_body.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        bom = 2;
        m_unitBytes = 2;
        m_bigEndian = true;
    }
    m_first = QStringDecoder(encoding, QStringDecoder::Flag::Stateless);
    m_later
        = QStringDecoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);

    m_at = m_body.constData() + bom;
    m_end = m_body.constData() + m_body.size();
    // A NUL ends the text: a zero byte, or a zero unit of UTF-16 (no other form of a character
    // holds one).
    if (m_unitBytes == 1) {
        if (const void *nul = std::memchr(m_at, 0, size_t(m_end - m_at)))
            m_end = static_cast<const char *>(nul);
        m_count = countBreaks(m_at, m_end - m_at);
    } else {
        const qsizetype units = (m_end - m_at) / 2;
        for (qsizetype i = 0; i < units; ++i) {
            if (unitAt(m_at + 2 * i, m_bigEndian) == 0) {
                m_end = m_at + 2 * i;
                break;
            }
        }
        // An odd last byte reads as one U+FFFD at the end of the last line, except when it is
        // all there is (the decoder then gives nothing at all).
        if (m_end - m_at == 1)
            m_end = m_at;
        m_count = countBreaks16(m_at, (m_end - m_at) / 2, m_bigEndian);
    }
    // A last line without a break. (A text that is one more byte-order mark and nothing else
    // decodes to nothing: no line.)
    const qsizetype bytes = m_end - m_at;
    const QByteArrayView rest(m_at, bytes);
    if (rest
        == (m_unitBytes == 2 ? QByteArrayView(m_bigEndian ? "\xFE\xFF" : "\xFF\xFE")
                             : QByteArrayView("\xEF\xBB\xBF")))
        return;
    if (m_unitBytes == 1) {
        if (bytes > 0 && m_end[-1] != '\r' && m_end[-1] != '\n')
            ++m_count;
    } else if (bytes % 2 == 1) {
        ++m_count;
    } else if (bytes > 0) {
        const char16_t last = unitAt(m_end - 2, m_bigEndian);
        if (last != u'\r' && last != u'\n')
            ++m_count;
    }
}

const char *AnswerLines::lineEnd(const char *from)
{
    if (m_unitBytes == 2) {
        const char *p = from;
        for (; m_end - p >= 2; p += 2) {
            const char16_t c = unitAt(p, m_bigEndian);
            if (c == u'\r' || c == u'\n')
                return p;
        }
        return m_end;
    }
    // Two cached searches with memchr: in a CR LF text each finds the next line's end once.
    const auto find = [&](char c) {
        const void *hit = std::memchr(from, c, size_t(m_end - from));
        return hit ? static_cast<const char *>(hit) : m_end;
    };
    if (!m_nextCr || m_nextCr < from)
        m_nextCr = find('\r');
    if (!m_nextLf || m_nextLf < from)
        m_nextLf = find('\n');
    return std::min(m_nextCr, m_nextLf);
}

bool AnswerLines::skip()
{
    if (m_index >= m_count)
        return false;
    advancePast(lineEnd(m_at));
    return true;
}

void AnswerLines::advancePast(const char *end)
{
    m_at = end < m_end ? end + m_unitBytes : end;
    if (end < m_end && m_unitBytes == 1 && *end == '\r' && m_at < m_end && *m_at == '\n')
        ++m_at;
    else if (end < m_end && m_unitBytes == 2 && unitAt(end, m_bigEndian) == u'\r' && m_end - m_at >= 2
        && unitAt(m_at, m_bigEndian) == u'\n')
        m_at += 2;
    ++m_index;
}

bool AnswerLines::next(QString &line)
{
    if (m_index >= m_count)
        return false;
    const char *end = lineEnd(m_at);
    // The line is decoded together with its break, then the break is taken off: a byte
    // sequence cut short by the break then reads exactly as it does in the whole text.
    const char *withBreak = end < m_end ? end + m_unitBytes : end;
    QStringDecoder &decoder = m_index == 0 ? m_first : m_later;
    const qsizetype bytes = withBreak - m_at;
    if (m_unitBytes == 2 && bytes == 1) { // the odd last byte alone on its line
        line = QString(QChar::ReplacementCharacter);
        advancePast(end);
        return true;
    }
    line.resize(decoder.requiredSpace(bytes));
    QChar *out = decoder.appendToBuffer(line.data(), QByteArrayView(m_at, bytes));
    qsizetype length = out - line.constData();
    if (end < m_end)
        --length; // the break
    line.resize(length);

    advancePast(end);
    return true;
}

bool AnswerLines::next(QString &line, QByteArrayView &bytes, bool &ascii)
{
    ascii = false;
    if (m_index >= m_count)
        return false;
    if (m_unitBytes == 1) {
        const char *end = lineEnd(m_at);
        if (isAscii(m_at, end - m_at)) {
            bytes = QByteArrayView(m_at, end - m_at);
            ascii = true;
            advancePast(end);
            return true;
        }
    }
    return next(line);
}
