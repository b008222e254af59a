// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/CardShelf.h"

#include "log/CardFile.h"
#include "log/ConfirmationArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

// Lists the card pictures of a folder and describes them in two passes. listShelf() keeps the
// files whose names readCardFileName() can take apart and sorts them; annotateShelf() then takes
// call, band, mode and comment from the archive record whose own file name, made by CardFile,
// matches the card's. The second pass cuts the name out of the path, so it needs the separator
// that the first pass put there.
bool readCardFileName(QStringView name, QString &call, QDateTime &qso)
{
    // <call>_<yyyymmddhhnn>.jpg
    constexpr qsizetype Tail = 1 + 12 + 4;
    // The length test comes first: it keeps the index of the underscore in range and leaves at
    // least one character for the call.
    if (name.size() <= Tail || !name.endsWith(u".jpg", Qt::CaseInsensitive)
        || name[name.size() - Tail] != u'_')
        return false;
    const QStringView stamp = name.sliced(name.size() - Tail + 1, 12);
    int parts[6];
    const int widths[6] = { 4, 2, 2, 2, 2, 0 };
    qsizetype at = 0;
    for (int k = 0; k < 5; ++k) {
        int v = 0;
        for (int d = 0; d < widths[k]; ++d) {
            const char16_t c = stamp[at++].unicode();
            if (c < u'0' || c > u'9')
                return false;
            v = v * 10 + (c - u'0');
        }
        parts[k] = v;
    }
    // Digits alone do not make a date: 31 February or hour 24 gets this far and is refused here.
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4]);
    if (!date.isValid() || !time.isValid())
        return false;
    // The call is written before the last check, so a false return can leave it changed; qso is
    // set only on success.
    call = name.first(name.size() - Tail).toString();
    call.replace(u'-', u'/');
    // A name copied in by hand may hold a line break or another control character: the call is
    // shown on one line, with "_" where the program's own names have one for it.
    for (QChar &c : call)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'_';
    if (call.trimmed().isEmpty())
        return false;
    qso = QDateTime(date, time, Qt::UTC);
    return true;
}

std::vector<ShelfCard> listShelf(const QString &folder)
{
    std::vector<ShelfCard> cards;
    if (folder.trimmed().isEmpty())
        return cards;
    // As the card rule names the files: <folder>, separator, name.
    const QString prefix = folder + QDir::separator();
    QDirIterator it(folder, { u"*.jpg"_s, u"*.JPG"_s }, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        ShelfCard c;
        const QString name = it.fileName();
        if (!readCardFileName(name, c.call, c.qso))
            continue;
        c.path = prefix + name;
        cards.push_back(std::move(c));
    }
    // Cards of the same minute are ordered by path, so the result does not depend on the order in
    // which the directory gives its files.
    std::sort(cards.begin(), cards.end(), [](const ShelfCard &a, const ShelfCard &b) {
        return a.qso != b.qso ? a.qso > b.qso : a.path < b.path;
    });
    return cards;
}

void annotateShelf(std::vector<ShelfCard> &cards, const ConfirmationArchive &archive)
{
    if (cards.empty() || archive.isEmpty())
        return;
    // The records by QSO minute; a card's name then picks its record among the few of that minute.
    QMultiHash<qint64, int> byStamp;
    byStamp.reserve(archive.size());
    for (int i = 0; i < archive.size(); ++i)
        byStamp.insert(archive.qsoStamp(i), i);
    for (ShelfCard &c : cards) {
        const QString stamp = CardFile::qsoStamp(c.qso);
        const QString name = c.path.mid(c.path.lastIndexOf(QDir::separator()) + 1);
        const auto [from, to] = byStamp.equal_range(stamp.toLongLong());
        for (auto it = from; it != to; ++it) {
            const QString call = archive.value(*it, "CALL").trimmed();
            // Letter case is ignored, so a file ending in ".JPG" still finds its record. Without a
            // match the card keeps the call read from its name, and known is left as it was.
            if (CardFile::fileName(call, stamp).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            c.call = call;
            c.band = archive.value(*it, "BAND").trimmed().toUpper();
            c.mode = archive.value(*it, "MODE").trimmed();
            c.comment = archive.value(*it, "QSLMSG").trimmed();
            c.known = true;
            break;
        }
    }
}
