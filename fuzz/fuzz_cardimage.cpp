// SPDX-License-Identifier: GPL-3.0-or-later
// Whatever the service sends as a card image, stored at a PNG and at a JPEG address: an error
// or a whole card file, never a file left behind by an error nor a temporary file.
#include "cards/CardImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// On tmpfs where there is one: the atomic write's sync to disk would slow every stored card.
QTemporaryDir &folder()
{
    static QTemporaryDir dir(QDir(u"/dev/shm"_s).exists() ? u"/dev/shm/fuzz_cardimage-XXXXXX"_s
                                                          : QDir::tempPath() + u"/fuzz_cardimage-XXXXXX"_s);
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QTemporaryDir &dir = folder();
    if (!dir.isValid())
        __builtin_trap();
    const QString card = dir.filePath(u"DL1ABC_201503071405.jpg"_s);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &url : { u"http://h/card.png"_s, u"http://h/card.jpg"_s }) {
        QFile::remove(card);
        bool failed = false;
        try {
            storeCardImage(url, bytes, card, 75);
        } catch (const CardImageError &) {
            failed = true;
        }
        const QStringList left
            = QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (left.size() != (failed ? 0 : 1))
            __builtin_trap(); // a file after an error, a stored card missing, or a temporary file
        if (!failed && url.endsWith(u".jpg"_s)) {
            QFile stored(card);
            if (!stored.open(QIODevice::ReadOnly) || stored.readAll() != bytes)
                __builtin_trap(); // a JPEG card keeps its bytes exactly
        }
    }
    return 0;
}
