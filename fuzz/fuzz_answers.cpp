// SPDX-License-Identifier: GPL-3.0-or-later
// Everything the service may answer, through the answer text and every reader.
#include "service/Answers.h"
#include "service/Requests.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// A text of the service's that may be shown: bounded, with nothing that moves a terminal's cursor.
void checkShown(const QString &text)
{
    if (text.size() > 200)
        __builtin_trap();
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString base = u"https://www.eqsl.cc"_s;
    const QByteArray doc(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = Answers::answerText(doc);
    const Answers::InboxAnswer inbox = Answers::inboxAnswer(lines, base);
    checkShown(inbox.text);
    if (inbox.kind == Answers::InboxAnswer::Kind::LogLink) {
        try {
            // The log asked for is a file of a "downloadedfiles" folder on the service host.
            const QString path = Requests::inboxFile(inbox.log.folder, inbox.log.fileName, inbox.log.link);
            const QUrl url(base + path);
            const QString folder = path.left(path.lastIndexOf(u'/') + 1);
            if (!path.startsWith(u'/') || path.startsWith(u"//"_s) || url.host() != u"www.eqsl.cc"_s
                || !url.userInfo().isEmpty() || !folder.endsWith(u"downloadedfiles/"_s, Qt::CaseInsensitive))
                __builtin_trap();
        } catch (const Requests::UnsafeFileName &) {
        }
    }
    (void)Answers::accountState(lines);
    (void)Answers::credentials(lines);
    for (bool repeated : { false, true }) {
        const auto verdict = Answers::cardPage(lines, repeated);
        if (verdict.refusal)
            checkShown(*verdict.refusal);
        if (verdict.imagePath) {
            const QString url = Answers::cardImageUrl(base, *verdict.imagePath);
            // An image address never leaves the service host.
            if (!url.isEmpty() && !url.startsWith(u"https://www.eqsl.cc/"_s))
                __builtin_trap();
        }
    }
    return 0;
}
