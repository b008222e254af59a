// SPDX-License-Identifier: GPL-3.0-or-later
// The merge of an import's records into the archive on disk: any archive file (ours in its
// header or not) and any record lines. The merge beside the reading (in the background) and the
// merge at the reading's end must leave the same file, or both none.
#include "log/ArchiveUpdate.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
QByteArray oldFileHeader()
{
    return "\xEF\xBB\xBFQuorvane: eQSL confirmations\r\nAccount: K1ABC\r\n<ADIF_VER:5>3.1.4\r\n"
           "<PROGRAMID:8>Quorvane\r\n<EOH>\r\n";
}

// What the merge leaves: the file without its time stamp line, or "none".
QByteArray merged(const QString &path, const QByteArray &old, const QList<QByteArray> &lines, bool background)
{
    QFile::remove(path);
    if (!old.isNull()) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(old) != old.size())
            std::abort();
    }
    {
        ArchiveUpdate update(path, u"K1ABC"_s, QDate(2026, 12, 17), lines.size(), background);
        ArchiveUpdate::Lines batch;
        for (const QByteArray &line : lines) {
            bool ascii = true;
            for (const char c : line)
                ascii = ascii && uchar(c) < 0x80;
            if (ascii)
                batch.add(line);
            else
                batch.hold(line);
        }
        update.add(std::move(batch));
        update.finish();
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "none";
    QByteArray out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.contains("CREATED_TIMESTAMP"))
            out += line + '\n';
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (size < 1 || !dir.isValid())
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    // The first byte: whether there is an archive, and whether it begins as ours.
    const int split = input.indexOf('\xFF');
    QByteArray old;
    if (data[0] & 1)
        old = (data[0] & 2 ? oldFileHeader() : QByteArray(""))
            + (split >= 0 ? input.first(split) : QByteArray());
    // Lines as the import hands them on: no line break in them, the text ended at a NUL.
    QByteArray text = split >= 0 ? input.sliced(split + 1) : input;
    if (const qsizetype nul = text.indexOf('\0'); nul >= 0)
        text.truncate(nul);
    const QList<QByteArray> lines = text.replace('\r', '\n').split('\n');
    const QString path = dir.filePath(u"K1ABC.adi"_s);
    const QByteArray atTheEnd = merged(path, old, lines, false);
    const QByteArray beside = merged(path, old, lines, true);
    if (atTheEnd != beside) {
        std::fprintf(
            stderr, "at the end:\n%s\nbeside the reading:\n%s\n", atTheEnd.constData(), beside.constData());
        std::abort();
    }
    // Files set aside: not kept from run to run.
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(dir.filePath(name));
    return 0;
}
