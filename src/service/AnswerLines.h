// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The lines of an answer's text read one at a time from the body as received, so that a large
// answer (the inbox log) is never held twice: no text copy of the whole body is made, each line
// is decoded into the caller's buffer when it is asked for.
//
// The rules are those of the answer text (Answers::answerText, which is built on this): a BOM
// of UTF-8 / UTF-16 LE / UTF-16 BE selects the encoding (mark dropped), else the system code
// page (UTF-8 here); lines end at CR LF, CR or LF; a trailing break makes no empty last line;
// a NUL ends the text.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <algorithm>

class AnswerLines
{
public:
    explicit AnswerLines(QByteArray body); // move the body in: it is not copied

    // How many lines the text has (found with one quick pass over the bytes).
    qsizetype count() const { return m_count; }
    // The next line into `line` (whose room is reused from call to call); false after the last.
    bool next(QString &line);
    // The same, but a line of plain ASCII in a one-byte text comes as its bytes (`ascii` true,
    // `line` left as it is): ASCII reads the same in every encoding such a text may have.
    bool next(QString &line, QByteArrayView &bytes, bool &ascii);
    // The first bytes of what is still to come in a one-byte text, at most `most` of them (for
    // a look ahead: they may run into further lines); empty in a two-byte one.
    QByteArrayView upcoming(qsizetype most) const
    {
        return m_unitBytes == 1 && m_index < m_count
            ? QByteArrayView(m_at, std::min<qsizetype>(most, m_end - m_at))
            : QByteArrayView();
    }
    // Passes over the next line without decoding it; false after the last.
    bool skip();
    // Index of the line that next() gives next.
    qsizetype index() const { return m_index; }
    // How many bytes of the body are behind, and how many there are.
    qsizetype bytesRead() const { return m_at - m_body.constData(); }
    qsizetype bytes() const { return m_body.size(); }

private:
    const char *lineEnd(const char *from); // first CR or LF at or after `from`, or m_end
    void advancePast(const char *end); // to the start of the line after the one ending there

    QByteArray m_body;
    const char *m_at = nullptr;
    const char *m_end = nullptr;
    int m_unitBytes = 1; // 2 for UTF-16
    bool m_bigEndian = false;
    // The first line is decoded as the text's start (a further byte-order mark there is
    // dropped, as a decoder does at the start of a text); later lines keep such a mark.
    QStringDecoder m_first;
    QStringDecoder m_later;
    const char *m_nextCr = nullptr; // cached searches of the one-byte forms
    const char *m_nextLf = nullptr;
    qsizetype m_count = 0;
    qsizetype m_index = 0;
};
