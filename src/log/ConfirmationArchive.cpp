// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ConfirmationArchive.h"

#include "common/ErrorTexts.h"
#include "common/SafeFile.h"
#include "log/ArchiveRecord.h"
#include "log/CardFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

using namespace Qt::StringLiterals;
using namespace ArchiveRecord;

namespace {
// Holds confirmation records as raw bytes in blocks and finds them by QSO through a hash table of
// record numbers. Both ways in, an inbox line and a line of the archive file, end in the same
// steps: parse the key, hash it, look it up, then replace the match in place or append. The stored
// hash leaves out whatever two matching records may differ in, and sameKey() decides among equal
// hashes. The file account takes part in both, so reading sets it from the header before the
// records that follow are hashed. Writing sends the header and the records out in blocks of about
// ChunkBytes.
constexpr qsizetype ChunkBytes = qsizetype(1) << 20;

// Case and blanks of the band, mode and account and the case of the call are not counted: the
// grid shows a band in capitals, with blanks around "70CM".
void hashPart(quint64 &h, QByteArrayView v, bool fold)
{
    for (const char c : trimmed(v)) {
        h ^= uchar(fold ? upperAscii(c) : c);
        h *= 0x100000001b3ULL;
    }
    // Closes each part with a separator, so that "AB" followed by "C" does not hash like "A"
    // followed by "BC".
    h ^= 0x1f;
    h *= 0x100000001b3ULL;
}

// The time to the minute and no submode: seconds and a submode count only when both records
// give them (sameKey), so they cannot be part of the hash.
quint64 hashOf(const Key &k, QByteArrayView fileAccount)
{
    // Whatever sameKey() treats as equal must hash alike here, or lookup() walks past the match
    // and the QSO is stored twice. A field added to the key has to be weighed in both functions.
    quint64 h = 0xcbf29ce484222325ULL;
    hashPart(h, k.call, true);
    hashPart(h, k.date, false);
    hashPart(h, k.time.first(std::min<qsizetype>(4, k.time.size())), false);
    hashPart(h, k.band, true);
    hashPart(h, k.mode, true);
    // The file's own account (nearly every record) adds nothing: the same for a record that
    // names it and one that names none.
    if (!k.account.isEmpty() && !samePart(k.account, fileAccount))
        hashPart(h, k.account, true);
    // The slot is taken from the low bits alone, so the high bits are mixed into them.
    return h ^ (h >> 29);
}

// One QSO: the same call, day, minute, band, mode and account; the same second and submode
// where both records give one (the service adds a submode to a QSO it had without).
bool sameKey(const Key &a, const Key &b, QByteArrayView fileAccount)
{
    if (!samePart(a.call, b.call) || a.date != b.date || !samePart(a.band, b.band)
        || !samePart(a.mode, b.mode) || !samePart(accountOf(a, fileAccount), accountOf(b, fileAccount)))
        return false;
    if (a.time.first(std::min<qsizetype>(4, a.time.size()))
        != b.time.first(std::min<qsizetype>(4, b.time.size())))
        return false;
    // Seconds decide only when both times have them: 123015 and 123045 differ, yet 1230 matches
    // both. Matching is therefore not transitive, and one probe can fit several records.
    if (digits(a.time, 6) && digits(b.time, 6) && a.time.sliced(4, 2) != b.time.sliced(4, 2))
        return false;
    return a.submode.isEmpty() || b.submode.isEmpty() || samePart(a.submode, b.submode);
}
} // namespace

QByteArrayView ConfirmationArchive::bytes(const Rec &r) const
{
    return QByteArrayView(m_chunks[r.chunk].constData() + r.offset, r.length);
}

QByteArrayView ConfirmationArchive::record(int i) const
{
    return bytes(m_records[size_t(i)]);
}

QString ConfirmationArchive::value(int i, QByteArrayView name) const
{
    QString out;
    forEachWritten(record(i), [&](QByteArrayView n, QByteArrayView v) {
        // The null test lets the first occurrence win; a later field of the same name is passed
        // over.
        if (out.isNull() && n == name)
            out = QString::fromUtf8(v);
    });
    return out;
}

// Rebuilds the table from the hashes kept in the records, so no record is parsed again. The size
// is a power of two, as the masks need, and at least twice the record count plus two: 100 records
// ask for 202 and get 256 slots.
void ConfirmationArchive::grow()
{
    size_t n = 64;
    while (n < m_records.size() * 2 + 2)
        n *= 2;
    m_slots.assign(n, -1);
    for (size_t i = 0; i < m_records.size(); ++i)
        index(int(i));
}

// Linear probing: takes the first free slot from the hash's own place onward, wrapping at the end.
// It neither checks for duplicates nor stops on a full table, so callers look up first and keep
// free slots.
void ConfirmationArchive::index(int i)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t s = size_t(m_records[size_t(i)].hash) & mask;; s = (s + 1) & mask) {
        if (m_slots[s] < 0) {
            m_slots[s] = i;
            return;
        }
    }
}

std::vector<int> ConfirmationArchive::lookupAll(QByteArrayView record, quint64 hash) const
{
    std::vector<int> all;
    if (m_slots.empty())
        return all;
    const Key key = keyOf(record);
    const size_t mask = m_slots.size() - 1;
    // An empty slot ends the search. That holds because slots are never emptied one by one: a
    // replaced record keeps its slot, and grow() lays the whole table out anew.
    for (size_t s = size_t(hash) & mask; m_slots[s] >= 0; s = (s + 1) & mask) {
        const Rec &r = m_records[size_t(m_slots[s])];
        if (r.hash == hash && sameKey(key, keyOf(bytes(r)), m_account))
            all.push_back(m_slots[s]);
    }
    // Record numbers in ascending order are file order, which find() relies on when it takes the
    // first.
    std::sort(all.begin(), all.end());
    return all;
}

int ConfirmationArchive::lookup(QByteArrayView record, quint64 hash) const
{
    if (m_slots.empty())
        return -1;
    std::optional<Key> key;
    const size_t mask = m_slots.size() - 1;
    for (size_t s = size_t(hash) & mask; m_slots[s] >= 0; s = (s + 1) & mask) {
        const Rec &r = m_records[size_t(m_slots[s])];
        if (r.hash != hash)
            continue;
        // The probe is parsed only once a stored hash agrees, so a record with no such hash in its
        // path costs no parsing here.
        if (!key)
            key = keyOf(record);
        if (sameKey(*key, keyOf(bytes(r)), m_account))
            return m_slots[s];
    }
    return -1;
}

// Stores a finished record, copying it out of the caller's buffer, which can then be reused. The
// first `given` bytes alone decide between Same and Replaced, so a record that differs only in the
// fields added after them leaves the older one standing.
ConfirmationArchive::Added ConfirmationArchive::addBuilt(QByteArrayView built, quint32 given)
{
    const quint64 hash = hashOf(keyOf(built), m_account);
    const int at = lookup(built, hash);
    if (at >= 0 && bytes(m_records[size_t(at)]).first(m_records[size_t(at)].given) == built.first(given))
        return Added::Same;
    // Records gather in blocks: a growing archive never copies what it holds.
    if (m_chunks.empty() || m_chunks.back().capacity() - m_chunks.back().size() < built.size()) {
        // A record longer than ChunkBytes gets a block of its own size. Records are addressed by
        // block number and offset, not by pointer, so m_chunks may move its elements as it grows.
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(ChunkBytes, built.size()));
    }
    QByteArray &chunk = m_chunks.back();
    const Rec r { quint32(m_chunks.size() - 1), quint32(chunk.size()), quint32(built.size()), given, hash };
    chunk.append(built);
    if (at >= 0) {
        // The older bytes stay in their block but nothing refers to them any more, so they are not
        // written out.
        m_records[size_t(at)] = r; // the same key: its slot stays
        return Added::Replaced;
    }
    m_records.push_back(r);
    // Either grow() or index(), not both: the record is already in m_records, so grow() enters it
    // along with the rest and a second call would list it twice.
    if (m_slots.size() < m_records.size() * 2)
        grow();
    else
        index(int(m_records.size()) - 1);
    return Added::New;
}

ConfirmationArchive::Added ConfirmationArchive::addInboxLine(QStringView line, const QDate &importDay)
{
    const QByteArray day = dayText(importDay);
    RecordBuilder b(m_scratch, day);
    // Converted first so that both overloads hand the builder UTF-8; the other one takes a line
    // that is ASCII already and saves this step.
    const QByteArray utf8 = line.toUtf8();
    forEachDeclared(
        QByteArrayView(utf8), [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); });
    quint32 given = 0;
    return b.finish(given) ? addBuilt(m_scratch, given) : Added::None;
}

ConfirmationArchive::Added ConfirmationArchive::addInboxLine(QByteArrayView asciiLine, const QDate &importDay)
{
    const QByteArray day = dayText(importDay);
    RecordBuilder b(m_scratch, day);
    forEachDeclared(asciiLine, [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); });
    quint32 given = 0;
    return b.finish(given) ? addBuilt(m_scratch, given) : Added::None;
}

int ConfirmationArchive::find(QStringView call, const QDate &date, const QTime &time, QStringView band,
    QStringView mode, QStringView submode, QStringView account) const
{
    const std::vector<int> all = findAll(call, date, time, band, mode, submode, account);
    return all.empty() ? -1 : all.front();
}

std::vector<int> ConfirmationArchive::findAll(QStringView call, const QDate &date, const QTime &time,
    QStringView band, QStringView mode, QStringView submode, QStringView account) const
{
    // The question is put as a small record of its own, so keyOf() and hashOf() treat it just as
    // they treat a stored one. A blank submode or account is left out rather than written empty:
    // the one then matches any submode, the other means the file's own account.
    QByteArray probe;
    appendField(probe, "CALL", call.toUtf8());
    appendField(probe, "QSO_DATE", date.toString(u"yyyyMMdd").toLatin1());
    // Without seconds the probe fits every second of the minute: asked for 12:30:45 it says 1230
    // and finds records of 12:30:15 and 12:30:45 alike.
    appendField(probe, "TIME_ON", time.toString(u"HHmm").toLatin1());
    appendField(probe, "BAND", band.trimmed().toUtf8());
    appendField(probe, "MODE", mode.trimmed().toUtf8());
    if (!submode.trimmed().isEmpty())
        appendField(probe, "SUBMODE", submode.trimmed().toUtf8());
    if (!account.trimmed().isEmpty())
        appendField(probe, AccountField, account.trimmed().toUtf8());
    probe.append("<EOR>");
    return lookupAll(probe, hashOf(keyOf(probe), m_account));
}

// Appends the digits one at a time: date 20240501 and time 123045 give 202405011230. Twelve digits
// do not fit in 32 bits. A date or time that fails the digit test gives 0.
qint64 ConfirmationArchive::qsoStamp(int i) const
{
    const Key k = keyOf(record(i));
    if (!digits(k.date, 8) || !digits(k.time, 4))
        return 0;
    qint64 stamp = 0;
    for (const char c : k.date.first(8))
        stamp = stamp * 10 + (c - '0');
    for (const char c : k.time.first(4))
        stamp = stamp * 10 + (c - '0');
    return stamp;
}

template <typename Out>
void ConfirmationArchive::writeTo(Out &out, const QString &account, const std::vector<int> *records) const
{
    // An account the archive already has goes before the caller's: records without an account
    // field belong to it, and another name in the header would hand them to someone else.
    const QByteArray head = fileHeader(m_account.isEmpty() ? account.toUtf8() : m_account);
    QByteArray block = head;
    block.reserve(ChunkBytes + 4096);
    const auto add = [&](const Rec &r) {
        block.append(bytes(r));
        block.append("\r\n");
        if (block.size() >= ChunkBytes) {
            out(block);
            block.clear();
        }
    };
    // A null pointer means all records, while an empty list gives a file with the header alone.
    // Numbers out of range are skipped, and a number given twice is written twice.
    if (records) {
        for (const int i : *records)
            if (i >= 0 && i < size())
                add(m_records[size_t(i)]);
    } else {
        for (const Rec &r : m_records)
            add(r);
    }
    // Sends what has not reached a full block; for a small or empty archive this is the only call,
    // and it carries the header.
    out(block);
}

QByteArray ConfirmationArchive::fileBytes(const QString &account) const
{
    QByteArray all;
    auto out = [&all](const QByteArray &b) { all += b; };
    writeTo(out, account, nullptr);
    return all;
}

void ConfirmationArchive::write(const QString &path, const QString &account) const
{
    AtomicFile file(path);
    file.open();
    auto out = [&file](const QByteArray &b) { file.write(b); };
    writeTo(out, account, nullptr);
    file.commit();
}

void ConfirmationArchive::write(
    const QString &path, const QString &account, const std::vector<int> &records) const
{
    AtomicFile file(path);
    file.open();
    auto out = [&file](const QByteArray &b) { file.write(b); };
    writeTo(out, account, &records);
    file.commit();
}

// Reading: the text rules of the inbox log (a UTF-8 or UTF-16 byte-order mark, lines ended by
// CR LF, CR or LF, a NUL ends the text), the fields read by the lengths their tags declare. A
// record line that this program wrote is kept as it lies in the file; any other is written out
// anew.
struct ArchiveReader
{
    static ArchiveFile read(QByteArray body)
    {
        ArchiveFile f;
        // Unusable until the end is reached, so each early return below refuses the file without
        // setting the state again.
        f.state = ArchiveFile::State::Unusable;
        if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
            QStringDecoder utf16(
                body.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
            // From here on the text is UTF-8 whatever the file held, so record offsets count bytes
            // of this converted text, not of the file on disk.
            body = QString(utf16(QByteArrayView(body).sliced(2))).toUtf8();
        } else if (body.startsWith("\xEF\xBB\xBF")) {
            body.remove(0, 3);
        }
        if (const char *nul
            = static_cast<const char *>(std::memchr(body.constData(), 0, size_t(body.size()))))
            body.truncate(nul - body.constData());

        ConfirmationArchive &a = f.archive;
        // Comes after the last change to the body: p and the offsets of block 0 point into these
        // shared bytes, and this block keeps them alive once the function returns.
        a.m_chunks.push_back(body); // shared, not copied: the records that stand as written
        a.m_chunks.emplace_back(); // records written anew go here, never into the file's bytes
        const char *p = body.constData();
        const qsizetype n = body.size();
        const QDate today = QDate::currentDate();
        // Room for the records a file of this size holds (a record is some 200 bytes).
        a.m_records.reserve(size_t(n / 160 + 16));
        // Sized ahead to spare rebuilding while reading: 1,000,000 bytes give room for 6266
        // records, and twice that, 12532, rounds up to 16384 slots. A file with more records still
        // grows the table.
        a.m_slots.assign(std::max<size_t>(64, std::bit_ceil(size_t(n / 160 + 16) * 2)), -1);
        qsizetype at = 0;
        FileLines fileLines(today);
        while (at < n) {
            bool beyondAscii = false;
            const qsizetype end = lineEnd(p, at, n, beyondAscii);
            // On a last line without a line break, end equals n and next becomes n + 1, which ends
            // the loop.
            qsizetype next = end + 1;
            if (end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
                next = end + 2;
            const QByteArrayView line(p + at, end - at);
            at = next;
            quint32 given = 0;
            Key key;
            switch (fileLines.take(line, beyondAscii, given, key, a.m_scratch)) {
            case FileLines::Line::Header:
                a.m_account = fileLines.account();
                break;
            case FileLines::Line::Blank:
                break;
            case FileLines::Line::Written: {
                // Only the place in block 0 is noted; the line's bytes are not copied.
                const ConfirmationArchive::Rec r { 0, quint32(line.data() - p), quint32(line.size()), given,
                    hashOf(key, a.m_account) };
                const int same = a.lookup(line, r.hash);
                if (same >= 0) {
                    // The later record takes the earlier one's number and so its place in the file
                    // order. The hashes are equal, so the slot stays right.
                    a.m_records[size_t(same)] = r; // a repeated record: the later one holds
                } else {
                    a.m_records.push_back(r);
                    if (a.m_slots.size() < a.m_records.size() * 2)
                        a.grow();
                    else
                        a.index(a.size() - 1);
                }
                break;
            }
            case FileLines::Line::Built:
                // The rebuilt bytes go to a later block, but the record number still follows the
                // order of lines in the file.
                a.addBuilt(a.m_scratch, given);
                break;
            case FileLines::Line::Damaged:
                f.why = FileLines::damagedWhy();
                return f;
            }
        }
        // Asked after the last line, since this verdict concerns the file as a whole; any text
        // here refuses it even though its records were read.
        f.why = fileLines.why(n == 0);
        if (!f.why.isEmpty())
            return f;
        f.state = ArchiveFile::State::Read;
        return f;
    }
};

ArchiveFile readArchive(const QString &path)
{
    // Nothing at the path leaves the default state Missing with an empty archive. Something there
    // that is not a regular file is Unusable, so callers can tell the two apart.
    if (!QFileInfo(path).isFile()) {
        ArchiveFile f;
        if (QFileInfo::exists(path)) {
            f.state = ArchiveFile::State::Unusable;
            f.why = u"это не файл"_s;
        }
        return f;
    }
    QByteArray bytes;
    if (const int err = readWholeFile(path, &bytes); err != 0) {
        ArchiveFile f;
        f.state = ArchiveFile::State::Unusable;
        f.why = ErrorTexts::fileError(err); // the program's words, not the system's
        return f;
    }
    ArchiveFile f = ArchiveReader::read(std::move(bytes));
    // Reading may stop midway with some records already stored; they are dropped so that a refused
    // file never passes for a short archive. The state and the reason stay.
    if (f.state != ArchiveFile::State::Read)
        f.archive = ConfirmationArchive();
    return f;
}

QString archivePathFor(const QString &cardFolder)
{
    return CardFile::besideFolder(cardFolder, u".adi");
}

QString archiveLockPath(const QString &archivePath)
{
    return archivePath + u".lock"_s;
}
