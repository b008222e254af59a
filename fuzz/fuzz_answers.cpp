// Everything the service may answer, through the answer text and every reader.
#include "service/Answers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray doc(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = Answers::answerText(doc);
    (void)Answers::inboxFileName(lines);
    (void)Answers::accountState(lines);
    (void)Answers::credentials(lines);
    for (bool repeated : {false, true}) {
        const auto verdict = Answers::cardPage(lines, repeated);
        if (verdict.imagePath) {
            const QString url = Answers::cardImageUrl(QStringLiteral("https://www.eqsl.cc"), *verdict.imagePath);
            // An image address never leaves the service host.
            if (!url.isEmpty() && !url.startsWith(QStringLiteral("https://www.eqsl.cc/")))
                __builtin_trap();
        }
    }
    return 0;
}
