// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ArchiveUpdate.h"

#include "common/ErrorTexts.h"
#include "common/LargeBuffer.h"
#include "common/SafeFile.h"
#include "log/ArchiveRecord.h"
#include "log/ConfirmationArchive.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QLockFile>
#include <QStringDecoder>
#include <QThread>
#include <QVarLengthArray>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <unordered_map>

using namespace Qt::StringLiterals;
using namespace ArchiveRecord;

namespace {
// How long a merge waits for another's: a merge of a million records takes seconds.
constexpr int MergeLockWaitMs = 5 * 60 * 1000;
constexpr qsizetype BlockBytes = qsizetype(256) << 10; // of the writes
constexpr qsizetype ReadBytes = qsizetype(256) << 10; // of the reads
// Our two fields and "<EOR>" at a record's end: "<EQSL_QSL_RCVD:1>Y<EQSL_QSLRDATE:8>yyyymmdd<EOR>".
constexpr qsizetype TailBytes = 48;
// Batches of lines waiting for the builder: beyond that the reader waits (the log's bytes they
// point into cannot go back to the system meanwhile).
constexpr size_t QueuedBatches = 4;
constexpr quint8 NoSeconds = 0xFF;
constexpr size_t GroupSize = 32;

inline void prefetch(const void *p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    Q_UNUSED(p);
#endif
}
constexpr size_t KeySeed = 0x51ed270b27a5f1c3ULL, CheckSeed = 0x9e3779b97f4a7c15ULL,
                 ContentSeed = 0xd6e8feb86659fd93ULL;

// Where a record's bytes are.
enum class Source : quint8 {
    OldFile, // the archive on disk, as it lies there
    OldText, // the archive's text made UTF-8 (a file in UTF-16)
    Built, // a record of the archive on disk made anew (not as this program writes it)
    Spool, // the temporary file
};

// A record as the merge knows it, in 32 bytes: a million of them are held.
struct Entry
{
    quint64 key = 0; // call, day, minute, band, mode and account, hashed
    quint64 content = 0; // the fields the log gave, hashed
    quint64 place = 0; // where in its source (40 bits), its length (24 bits; all ones: longer)
    quint32 submode = 0; // hashed; 0: none
    quint16 check = 0; // the key hashed again, otherwise
    quint8 seconds = NoSeconds;
    quint8 kind = 0; // its source (bits 0-1), come in naming no account of its own (bit 2)

    static constexpr quint32 Long = 0xFFFFFF;
    quint64 at() const { return place >> 24; }
    quint32 shortLength() const { return quint32(place & Long); }
    Source source() const { return Source(kind & 3); }
    bool unnamed() const { return (kind & 4) != 0; }
    void setUnnamed() { kind |= 4; }
    // Where a long one lies: its length is kept aside under this.
    quint64 placeKey() const { return (quint64(source()) << 62) | at(); }
};
static_assert(sizeof(Entry) == 32);

// One QSO: the same key; the same second and submode where both records give one (the service
// adds a submode to a QSO it had without).
bool sameQso(const Entry &a, const Entry &b)
{
    return a.key == b.key && a.check == b.check
        && (a.seconds == NoSeconds || b.seconds == NoSeconds || a.seconds == b.seconds)
        && (a.submode == 0 || b.submode == 0 || a.submode == b.submode);
}

// Case and blanks of the band, mode and account and the case of the call are not counted: the
// grid shows a band in capitals, with blanks around "70CM". A record without an account of its
// own is `account`'s.
Entry entryOf(const Key &k, QByteArrayView account, QByteArrayView given)
{
    QVarLengthArray<char, 256> text;
    const auto put = [&text](QByteArrayView v, bool fold) {
        for (const char c : trimmed(v))
            text.append(fold ? upperAscii(c) : c);
        text.append('\x1f');
    };
    put(k.call, true);
    put(k.date, false);
    put(k.time.first(std::min<qsizetype>(4, k.time.size())), false);
    put(k.band, true);
    put(k.mode, true);
    put(k.account.isEmpty() ? account : k.account, true);
    Entry e;
    e.key = quint64(qHashBits(text.constData(), size_t(text.size()), KeySeed));
    e.check = quint16(qHashBits(text.constData(), size_t(text.size()), CheckSeed));
    if (digits(k.time, 6))
        e.seconds = quint8((k.time[4] - '0') * 10 + (k.time[5] - '0'));
    const QByteArrayView submode = trimmed(k.submode);
    if (!submode.isEmpty()) {
        text.clear();
        put(submode, true);
        e.submode = quint32(qHashBits(text.constData(), size_t(text.size()), KeySeed)) | 1u;
    }
    e.content = quint64(qHashBits(given.data(), size_t(given.size()), ContentSeed));
    return e;
}

// Bytes of a file read through a window: records asked for mostly in file order.
class WindowReader
{
public:
    using ReadAt = std::function<qint64(quint64 at, char *out, qint64 count)>;
    explicit WindowReader(ReadAt readAt)
        : m_readAt(std::move(readAt))
    {
    }
    // Empty when the file has not that many bytes there.
    QByteArrayView view(quint64 at, quint32 length)
    {
        if (at < m_from || at + length > m_from + quint64(m_window.size())) {
            m_window.resize(std::max<qsizetype>(ReadBytes, length));
            const qint64 got = m_readAt(at, m_window.data(), m_window.size());
            m_window.resize(std::max<qint64>(got, 0));
            m_from = at;
            if (m_window.size() < qsizetype(length))
                return {};
        }
        return QByteArrayView(m_window.constData() + (at - m_from), length);
    }

private:
    ReadAt m_readAt;
    QByteArray m_window;
    quint64 m_from = 0;
};

// A name beside the file for setting it aside: "Station1.adi" -> "Station1.20261217-143800.adi".
QString asideName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss");
    for (int k = 1; k < 1000; ++k) {
        const QString name
            = stem + u'.' + stamp + (k > 1 ? u'-' + QString::number(k) : QString()) + u'.' + info.suffix();
        const QString candidate = info.dir().filePath(name);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return {};
}

QString writeFailure(const QString &path, const QString &cause)
{
    return u"Не удалось записать файл \"%1\": %2"_s.arg(placeOf(path), cause);
}
} // namespace

struct ArchiveUpdate::State
{
    QString path;
    QByteArray account; // UTF-8, trimmed
    QByteArray day; // the confirmation date of a record that gives none
    size_t expected = 0; // records likely to come in

    // The archive on disk, read by readOld() under the lock.
    std::unique_ptr<QLockFile> lock;
    std::optional<QString> lockFailure;
    enum class Old { Missing, Read, Unusable } old = Old::Missing;
    QString whyUnusable;
    QByteArray fileAccount; // the account its header names (ours where it names none)
    QFile oldFile;
    QByteArray oldText, built;
    size_t oldRecords = 0;
    std::atomic<bool> oldReady { false };
    std::atomic<bool> cancelled { false };

    // The merge: the records of the archive to be written, in their order, and their index.
    std::vector<Entry, LargeAllocator<Entry>> entries;
    std::vector<quint32, LargeAllocator<quint32>> table; // index of entries + 1; 0: free
    std::vector<Entry> pending; // come in before the archive on disk was read
    std::vector<Entry> oldGroup; // of the file, their places in the index asked for
    std::vector<Entry> group; // come in, the same
    std::vector<qsizetype> groupAt; // where their records begin in groupBytes
    QByteArray groupBytes; // their records
    // The lengths of records of 16 MiB and more, under their placeKey(): the archive's on disk,
    // the temporary file's.
    std::unordered_map<quint64, quint32> oldLong, newLong;
    int added = 0, replaced = 0;
    bool took = false;

    // The temporary file: a header, then every record come in that was not known. Where nothing
    // else is to be written, it is the new archive.
    std::unique_ptr<AtomicFile> spool;
    QByteArray spoolBlock;
    quint64 spoolBytes = 0;
    bool spoolIsArchive = true;
    std::optional<QString> spoolFailure;
    QByteArray scratch; // the builder's record being built
    QByteArray oldScratch; // the reader's, apart: the two work at once

    // In the background: the lines waiting for the builder.
    std::mutex mutex;
    std::condition_variable wake, room;
    std::deque<Lines> queue;
    bool ending = false;
    bool outOfMemory = false;
    std::atomic<qsizetype> done { 0 };
    std::unique_ptr<QThread> reader, builder;

    // The archive on disk ----------------------------------------------------------------

    void readOld()
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        lock = std::make_unique<QLockFile>(archiveLockPath(path));
        lock->setStaleLockTime(0); // a long merge is no stale lock; a holder that died is
        QElapsedTimer waited;
        waited.start();
        // In steps, so that an update given up does not wait on.
        while (!lock->tryLock(100)) {
            if (lock->error() != QLockFile::LockFailedError) {
                lockFailure
                    = u"Архив подтверждений \"%1\" не обновлен: не удалось создать файл блокировки \"%2\"."_s
                          .arg(placeOf(path), placeOf(archiveLockPath(path)));
                break;
            }
            if (cancelled.load() || waited.elapsed() >= MergeLockWaitMs) {
                lockFailure
                    = u"Архив подтверждений \"%1\" не обновлен: его записывает другая программа."_s.arg(
                        placeOf(path));
                break;
            }
        }
        if (!lockFailure)
            indexOld();
        fileAccount = fileAccount.isEmpty() ? account : fileAccount;
        oldRecords = entries.size();
        oldReady.store(true, std::memory_order_release);
    }

    void setUnusable(const QString &why)
    {
        old = Old::Unusable;
        whyUnusable = why;
        entries.clear();
        table.clear();
        oldText.clear();
        built.clear();
        fileAccount.clear();
        oldFile.close();
    }

    // The file's text rules as the import's reader has them: a UTF-8 or UTF-16 byte-order mark,
    // lines ended by CR LF, CR or LF, a NUL ends the text.
    void indexOld()
    {
        const QFileInfo info(path);
        // Room for the records there and those coming in; a record is some 200 bytes. Not
        // touched until used.
        const size_t likely = info.isFile() ? size_t(info.size() / 160 + 16) : 0;
        entries.reserve(likely + expected);
        if (!info.isFile()) {
            if (QFileInfo::exists(path))
                setUnusable(u"это не файл"_s);
            return;
        }
        oldFile.setFileName(path);
        if (const int err = openForReading(oldFile)) {
            setUnusable(ErrorTexts::fileError(err));
            return;
        }
        old = Old::Read;
        // The estimates run high (a record is more than 160 bytes, a line of the log more than
        // 128): a table for three quarters of them is half free for the records there are.
        sizeTable(std::max(likely, expected) / 4 * 3);

        QByteArray buffer(ReadBytes, Qt::Uninitialized);
        qsizetype have = 0, at = 0;
        quint64 base = 0; // the file offset of buffer[0]
        bool end = false, sawText = false;
        bool textEndsAtNul = false; // not before the byte-order mark is known
        Source source = Source::OldFile;
        // More of the file after the bytes from `keep` on; false on a read error.
        const auto more = [&](qsizetype keep) {
            std::memmove(buffer.data(), buffer.constData() + keep, size_t(have - keep));
            base += quint64(keep);
            have -= keep;
            at -= keep;
            if (have == buffer.size())
                buffer.resize(buffer.size() * 2);
            errno = 0;
            const qint64 got = oldFile.read(buffer.data() + have, buffer.size() - have);
            if (got < 0)
                return false;
            if (got == 0)
                end = true;
            if (const void *nul
                = textEndsAtNul ? std::memchr(buffer.constData() + have, 0, size_t(got)) : nullptr) {
                have = static_cast<const char *>(nul) - buffer.constData();
                end = true;
            } else {
                have += got;
            }
            return true;
        };
        if (!more(0)) {
            setUnusable(ErrorTexts::fileError(errno != 0 ? errno : EIO));
            return;
        }
        const QByteArrayView first(buffer.constData(), have);
        if (first.startsWith("\xFF\xFE") || first.startsWith("\xFE\xFF")) {
            // Rare: the whole text made UTF-8 in memory.
            QByteArray raw = QByteArray(buffer.constData(), have) + oldFile.readAll();
            QStringDecoder utf16(
                raw.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
            oldText = QString(utf16(QByteArrayView(raw).sliced(2))).toUtf8();
            if (const char *nul
                = static_cast<const char *>(std::memchr(oldText.constData(), 0, size_t(oldText.size()))))
                oldText.truncate(nul - oldText.constData());
            buffer = oldText;
            have = buffer.size();
            base = 0;
            end = true;
            source = Source::OldText;
        } else {
            if (first.startsWith("\xEF\xBB\xBF"))
                at = 3;
            textEndsAtNul = true;
            if (const void *nul = std::memchr(buffer.constData(), 0, size_t(have))) {
                have = static_cast<const char *>(nul) - buffer.constData();
                end = true;
            }
        }

        FileLines lines(QDate::currentDate());
        while (true) {
            if (at >= have) {
                if (end)
                    break;
                if (cancelled.load())
                    return;
                if (!more(at)) {
                    setUnusable(ErrorTexts::fileError(errno != 0 ? errno : EIO));
                    return;
                }
                continue;
            }
            sawText = true;
            const char *p = buffer.constData();
            bool beyondAscii = false;
            const qsizetype lineEndsAt = ArchiveRecord::lineEnd(p, at, have, beyondAscii);
            // A line that runs on past the bytes at hand, or a CR whose LF may follow.
            if (!end && (lineEndsAt == have || (p[lineEndsAt] == '\r' && lineEndsAt + 1 == have))) {
                if (!more(at)) {
                    setUnusable(ErrorTexts::fileError(errno != 0 ? errno : EIO));
                    return;
                }
                continue;
            }
            qsizetype next = lineEndsAt + 1;
            if (lineEndsAt < have && p[lineEndsAt] == '\r' && lineEndsAt + 1 < have
                && p[lineEndsAt + 1] == '\n')
                next = lineEndsAt + 2;
            const QByteArrayView line(p + at, lineEndsAt - at);
            const quint64 offset = base + quint64(at);
            at = next;
            quint32 given = 0;
            Key key;
            switch (lines.take(line, beyondAscii, given, key, oldScratch)) {
            case FileLines::Line::Header:
                fileAccount = lines.account();
                break;
            case FileLines::Line::Blank:
                break;
            case FileLines::Line::Written: {
                Entry e = entryOf(key, fileAccount.isEmpty() ? account : fileAccount, line.first(given));
                setPlace(e, source, offset, quint32(line.size()), oldLong);
                placeOld(e);
                break;
            }
            case FileLines::Line::Built: {
                Entry e = entryOf(key, fileAccount.isEmpty() ? account : fileAccount,
                    QByteArrayView(oldScratch).first(given));
                setPlace(e, Source::Built, quint64(built.size()), quint32(oldScratch.size()), oldLong);
                built.append(oldScratch);
                placeOld(e);
                break;
            }
            case FileLines::Line::Damaged:
                setUnusable(FileLines::damagedWhy());
                return;
            }
        }
        settleOld();
        if (const QString why = lines.why(!sawText); !why.isEmpty())
            setUnusable(why);
    }

    void placeOld(const Entry &e)
    {
        prefetchSlot(e);
        oldGroup.push_back(e);
        if (oldGroup.size() == GroupSize)
            settleOld();
    }

    // A record repeated in the file: the later one holds (one written anew only when changed).
    void settleOld()
    {
        for (const Entry &e : oldGroup)
            prefetchEntry(e);
        for (const Entry &e : oldGroup) {
            const int same = lookup(e);
            if (same < 0)
                append(e);
            else if (e.source() != Source::Built || entries[size_t(same)].content != e.content)
                entries[size_t(same)] = e;
        }
        oldGroup.clear();
    }

    // The index ------------------------------------------------------------------------------

    size_t slotOf(quint64 key) const { return size_t(key) & (table.size() - 1); }

    // A lookup is two reads at random places of memory larger than any cache; records are
    // looked up a group at a time, their places asked for first, so that the reads overlap.
    void prefetchSlot(const Entry &e) const
    {
        if (!table.empty())
            prefetch(&table[slotOf(e.key)]);
    }
    void prefetchEntry(const Entry &e) const
    {
        if (table.empty())
            return;
        if (const quint32 i = table[slotOf(e.key)])
            prefetch(&entries[i - 1]);
    }

    int lookup(const Entry &e) const
    {
        if (table.empty())
            return -1;
        const size_t mask = table.size() - 1;
        for (size_t s = slotOf(e.key); table[s] != 0; s = (s + 1) & mask)
            if (sameQso(entries[table[s] - 1], e))
                return int(table[s] - 1);
        return -1;
    }

    void index(size_t i)
    {
        const size_t mask = table.size() - 1;
        size_t s = slotOf(entries[i].key);
        while (table[s] != 0)
            s = (s + 1) & mask;
        table[s] = quint32(i + 1);
    }

    // Room in the index for `records`, half its slots free.
    void sizeTable(size_t records)
    {
        size_t n = 64;
        while (n < records * 2)
            n *= 2;
        if (n <= table.size())
            return;
        table.assign(n, 0);
        for (size_t i = 0; i < entries.size(); ++i)
            index(i);
    }

    void append(const Entry &e)
    {
        entries.push_back(e);
        if (table.size() < entries.size() * 2)
            sizeTable(entries.size() * 2);
        else
            index(entries.size() - 1);
    }

    // The records come in ----------------------------------------------------------------------

    void takeLine(QByteArrayView line, bool ascii)
    {
        RecordBuilder b(scratch, day, ascii);
        forEachDeclared(
            line, [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); }, ascii);
        quint32 given = 0;
        if (b.finish(given))
            take(scratch, given, b.key());
    }

    void take(QByteArrayView record, quint32 given, const Key &key)
    {
        took = true;
        Entry e = entryOf(key, account, record.first(given));
        if (key.account.isEmpty())
            e.setUnnamed();
        if (!oldReady.load(std::memory_order_acquire)) {
            spoolRecord(e, record);
            pending.push_back(e);
            return;
        }
        if (!pending.empty())
            classifyPending();
        groupAt.push_back(groupBytes.size());
        groupBytes.append(record);
        prefetchSlot(e);
        group.push_back(e);
        if (group.size() == GroupSize)
            settleGroup();
    }

    void settleGroup()
    {
        for (const Entry &e : group)
            prefetchEntry(e);
        groupAt.push_back(groupBytes.size());
        for (size_t i = 0; i < group.size(); ++i)
            classify(group[i], QByteArrayView(groupBytes).sliced(groupAt[i], groupAt[i + 1] - groupAt[i]));
        group.clear();
        groupAt.clear();
        groupBytes.resize(0);
    }

    void classifyPending()
    {
        for (size_t from = 0; from < pending.size(); from += GroupSize) {
            const size_t to = std::min(pending.size(), from + GroupSize);
            for (size_t i = from; i < to; ++i)
                prefetchSlot(pending[i]);
            for (size_t i = from; i < to; ++i)
                prefetchEntry(pending[i]);
            for (size_t i = from; i < to; ++i)
                classify(pending[i], {});
        }
        pending = {};
    }

    // `record`: its bytes when they are not in the temporary file yet.
    void classify(Entry e, QByteArrayView record)
    {
        const int at = lookup(e);
        if (at >= 0 && entries[size_t(at)].content == e.content) {
            if (record.isNull())
                spoolIsArchive = false; // written there, not to be kept
            return;
        }
        if (!record.isNull())
            spoolRecord(e, record);
        if (at >= 0) {
            entries[size_t(at)] = e; // a changed record: in its place
            ++replaced;
            spoolIsArchive = false;
        } else {
            append(e);
            ++added;
        }
    }

    // Written to the temporary file, `e` placed there.
    void spoolRecord(Entry &e, QByteArrayView record)
    {
        if (spoolFailure)
            return;
        try {
            if (!spool) {
                QDir().mkpath(QFileInfo(path).absolutePath());
                spool = std::make_unique<AtomicFile>(path);
                spool->open();
                spoolBlock = fileHeader(account);
                spoolBlock.reserve(BlockBytes + 4096);
            }
            setPlace(
                e, Source::Spool, spoolBytes + quint64(spoolBlock.size()), quint32(record.size()), newLong);
            spoolBlock.append(record);
            spoolBlock.append("\r\n");
            if (spoolBlock.size() >= BlockBytes)
                flushSpool();
        } catch (const FileWriteError &err) {
            spoolFailure = writeFailure(path, err.cause());
            spool.reset();
        }
    }

    static void setPlace(
        Entry &e, Source source, quint64 at, quint32 length, std::unordered_map<quint64, quint32> &longOnes)
    {
        e.kind = quint8((e.kind & ~3) | quint8(source));
        e.place = (at << 24) | std::min(length, Entry::Long);
        if (length >= Entry::Long)
            longOnes[e.placeKey()] = length;
    }

    quint32 lengthOf(const Entry &e) const
    {
        if (const quint32 n = e.shortLength(); n != Entry::Long)
            return n;
        const auto &longOnes = e.source() == Source::Spool ? newLong : oldLong;
        return longOnes.at(e.placeKey());
    }

    void flushSpool()
    {
        spool->write(spoolBlock);
        spoolBytes += quint64(spoolBlock.size());
        spoolBlock.clear();
    }

    // In the background ------------------------------------------------------------------

    void build()
    {
        for (;;) {
            Lines batch;
            {
                std::unique_lock<std::mutex> hold(mutex);
                wake.wait(hold, [this] { return !queue.empty() || ending; });
                if (queue.empty())
                    break;
                batch = std::move(queue.front());
                queue.pop_front();
            }
            room.notify_one();
            if (!outOfMemory && !cancelled.load()) {
                try {
                    for (size_t i = 0; i < batch.lines.size(); ++i)
                        takeLine(batch.lines[i], batch.ascii[i]);
                } catch (const std::bad_alloc &) {
                    outOfMemory = true;
                }
            }
            done.store(batch.logEnd, std::memory_order_release);
        }
        try {
            if (!outOfMemory)
                settleGroup();
        } catch (const std::bad_alloc &) {
            outOfMemory = true;
        }
    }

    void stopThreads()
    {
        {
            std::lock_guard<std::mutex> hold(mutex);
            ending = true;
        }
        wake.notify_all();
        if (builder) {
            builder->wait();
            builder.reset();
        }
        if (reader) {
            reader->wait();
            reader.reset();
        }
    }

    // The archive written ------------------------------------------------------------------

    // The records in their order, streamed from where they lie into a new file (not committed).
    std::unique_ptr<AtomicFile> writeMerged()
    {
        const bool nameThem = !account.isEmpty() && !samePart(account, fileAccount);
        WindowReader fromFile([this](quint64 at, char *out, qint64 count) -> qint64 {
            errno = 0;
            if (!oldFile.seek(qint64(at)))
                return -1;
            return oldFile.read(out, count);
        });
        WindowReader fromSpool(
            [this](quint64 at, char *out, qint64 count) { return spool->readBack(qint64(at), out, count); });
        if (spool && !spoolBlock.isEmpty())
            flushSpool();
        auto file = std::make_unique<AtomicFile>(path);
        file->open();
        QByteArray block = fileHeader(fileAccount);
        block.reserve(BlockBytes + 4096);
        for (const Entry &e : entries) {
            QByteArrayView bytes;
            const quint32 length = lengthOf(e);
            switch (e.source()) {
            case Source::OldFile:
                bytes = fromFile.view(e.at(), length);
                break;
            case Source::OldText:
                bytes = QByteArrayView(oldText).sliced(qsizetype(e.at()), length);
                break;
            case Source::Built:
                bytes = QByteArrayView(built).sliced(qsizetype(e.at()), length);
                break;
            case Source::Spool:
                bytes = fromSpool.view(e.at(), length);
                break;
            }
            if (bytes.size() != qsizetype(length))
                throw FileWriteError(FileWriteError::Reason::Other, u"архив не удалось прочитать снова"_s);
            if (e.source() == Source::Spool && e.unnamed() && nameThem) {
                // Another account's file: the records come in name their account.
                block.append(bytes.first(bytes.size() - TailBytes));
                appendField(block, AccountField, account);
                block.append(bytes.sliced(bytes.size() - TailBytes));
            } else {
                block.append(bytes);
            }
            block.append("\r\n");
            if (block.size() >= BlockBytes) {
                file->write(block);
                block.clear();
            }
        }
        file->write(block);
        return file;
    }
};

ArchiveUpdate::ArchiveUpdate(const QString &path, const QString &account, const QDate &importDay,
    qsizetype likelyRecords, bool background)
    : d(std::make_unique<State>())
{
    d->expected = size_t(std::max<qsizetype>(likelyRecords, 0));
    // Room that is not touched until used: growing would hold the old and the new at once.
    d->pending.reserve(d->expected);
    d->path = path;
    d->account = account.trimmed().toUtf8();
    d->day = dayText(importDay);
    if (!background)
        return;
    // Where the system gives no thread, the work is done here as for a short log.
    d->builder.reset(QThread::create([s = d.get()] { s->build(); }));
    d->builder->setObjectName(u"archive builder"_s);
    d->builder->start();
    if (!d->builder->isRunning()) {
        d->builder.reset();
        return;
    }
    d->reader.reset(QThread::create([s = d.get()] { s->readOld(); }));
    d->reader->setObjectName(u"archive reader"_s);
    d->reader->start();
}

ArchiveUpdate::~ArchiveUpdate()
{
    d->cancelled.store(true);
    d->stopThreads();
}

void ArchiveUpdate::add(Lines &&lines)
{
    if (!d->builder) {
        for (size_t i = 0; i < lines.lines.size(); ++i)
            d->takeLine(lines.lines[i], lines.ascii[i]);
        d->done.store(lines.logEnd);
        return;
    }
    {
        std::unique_lock<std::mutex> hold(d->mutex);
        d->room.wait(hold, [this] { return d->queue.size() < QueuedBatches; });
        d->queue.push_back(std::move(lines));
    }
    d->wake.notify_one();
}

void ArchiveUpdate::addRecord(QByteArrayView record, quint32 given)
{
    Q_ASSERT(!d->builder);
    d->take(record, given, keyOf(record));
}

qsizetype ArchiveUpdate::doneWith() const
{
    return d->done.load(std::memory_order_acquire);
}

std::optional<QString> ArchiveUpdate::finish()
{
    State &s = *d;
    if (s.builder) {
        {
            std::lock_guard<std::mutex> hold(s.mutex);
            s.ending = true;
        }
        s.wake.notify_all();
        s.builder->wait();
        s.builder.reset();
    }
    if (s.reader) {
        if (!s.took)
            s.cancelled.store(true); // nothing to merge: the lock is not waited for
        s.reader->wait();
        s.reader.reset();
    }
    if (!s.took)
        return std::nullopt;
    if (!s.oldReady.load()) // read here: a short log, or no thread to read it on
        s.readOld();
    if (s.outOfMemory)
        return writeFailure(s.path, u"недостаточно памяти"_s);
    if (s.lockFailure)
        return s.lockFailure;
    s.classifyPending();

    std::optional<QString> note;
    if (s.old == State::Old::Unusable) {
        // Never written over: it may be the user's own log, or the only copy of damaged records.
        const QString aside = asideName(s.path);
        if (aside.isEmpty() || !QFile::rename(s.path, aside)) {
            return u"Файл архива подтверждений \"%1\" не прочитан (%2) и не переименован; "
                   "архив не обновлен."_s.arg(placeOf(s.path), s.whyUnusable);
        }
        note = u"Файл архива подтверждений \"%1\" не прочитан (%2). Он сохранен под именем "
               "\"%3\", архив начат заново."_s.arg(placeOf(s.path), s.whyUnusable, placeOf(aside));
    }
    if (s.added == 0 && s.replaced == 0 && s.old == State::Old::Read)
        return note;
    const auto withNote = [&note](const QString &text) { return note ? *note + u'\n' + text : text; };
    if (s.spoolFailure)
        return withNote(*s.spoolFailure);
    try {
        std::unique_ptr<AtomicFile> merged;
        if (s.spool && s.spoolIsArchive && s.oldRecords == 0 && s.fileAccount == s.account) {
            if (!s.spoolBlock.isEmpty())
                s.flushSpool();
        } else {
            merged = s.writeMerged();
        }
        s.oldFile.close(); // Windows replaces no file that is open
        (merged ? *merged : *s.spool).commit();
    } catch (const FileWriteError &e) {
        return withNote(writeFailure(s.path, e.cause()));
    }
    return note;
}

std::optional<QString> mergeIntoArchive(
    const QString &path, const QString &account, const ConfirmationArchive &incoming)
{
    ArchiveUpdate update(path, account, QDate::currentDate(), incoming.size(), false);
    for (int i = 0; i < incoming.size(); ++i)
        update.addRecord(incoming.record(i), incoming.given(i));
    return update.finish();
}
