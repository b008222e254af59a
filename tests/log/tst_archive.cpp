// SPDX-License-Identifier: GPL-3.0-or-later
// The archive of confirmations: one record per confirmation across imports, a file a logger
// (and our own import) reads, never lost on a full disk, never written over when it is not ours.
#include "TestSupport.h"
#include "common/DateText.h"
#include "log/ConfirmationArchive.h"
#include "log/ImportOperation.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using testsupport::inboxLog;
using testsupport::readAll;
using testsupport::SmallDisk;
using testsupport::writeAll;

namespace {
const QDate ImportDay(2026, 12, 17);

// A record of `call` at 09:05 on the given day, on 20M SSB, with further fields.
QString rec(const QString &call, const QString &day = u"20100307"_s, const QString &more = {})
{
    return u"<CALL:"_s + QString::number(call.size()) + u'>' + call + u"<QSO_DATE:8:D>"_s + day
        + u"<TIME_ON:6>090500<BAND:3>20M<MODE:3>SSB<QSL_SENT:1>Y"_s + more + u"<EOR>"_s;
}

struct Import
{
    ImportOutcome outcome;
    std::vector<LogRow> rows;
};

Import importInto(
    const QString &archivePath, const QByteArray &file, bool unique = true, const QDate &day = ImportDay)
{
    Import r;
    ImportParams p;
    p.login = u"K1ABC"_s;
    p.unique = unique;
    p.archivePath = archivePath;
    p.importDay = day;
    ImportEvents ev;
    ev.rows = [&](LogRows &&batch) {
        for (LogRow &row : batch.toVector())
            r.rows.push_back(std::move(row));
    };
    r.outcome = readLogFile(file, p, ev);
    return r;
}

QStringList values(const ConfirmationArchive &a, const char *name)
{
    QStringList out;
    for (int i = 0; i < a.size(); ++i)
        out << a.value(i, name);
    return out;
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

class TestArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    // All, then new, then all again: each confirmation once, a changed one replaced in its place,
    // the confirmation date kept from the import that first brought it.
    void overlappingImports_keepOneRecordPerConfirmation()
    {
        QTemporaryDir dir;
        const QString path = archivePathFor(dir.filePath(u"K1ABC"_s));
        QCOMPARE(path, QDir::toNativeSeparators(dir.filePath(u"K1ABC.adi"_s)));
        const QString a = rec(u"DL1AB"_s), b = rec(u"UA3A"_s, u"20110101"_s, u"<QSLMSG:3>73!"_s);
        const QString c = rec(u"R1AA/P"_s, u"20120202"_s);
        const QString c2 = rec(u"R1AA/P"_s, u"20120202"_s, u"<QSLMSG:9>Tnx QSO!!"_s);
        // The same QSO twice in one log, its call in small letters first: one confirmation, the
        // later record holds.
        const QString aSmall = rec(u"dl1ab"_s);
        const QString d = rec(u"DL1AB"_s, u"20130303"_s, u"<QSLRDATE:8>20130310"_s);

        QVERIFY(!importInto(path, inboxLog({ aSmall, a, b, c })).outcome.archiveNote);
        ConfirmationArchive held = readArchive(path).archive;
        QCOMPARE(values(held, "CALL"), (QStringList { u"DL1AB"_s, u"UA3A"_s, u"R1AA/P"_s }));

        // "Получить (новые)" a day later: c changed on the service, d is new.
        const Import fresh = importInto(path, inboxLog({ c2, d }), true, ImportDay.addDays(1));
        QVERIFY(!fresh.outcome.archiveNote);
        // The unique switch thins the grid, never the archive.
        const Import all = importInto(path, inboxLog({ a, b, c2, d }), true, ImportDay.addDays(2));
        QCOMPARE(all.rows.size(), size_t(3));

        const ArchiveFile f = readArchive(path);
        QCOMPARE(int(f.state), int(ArchiveFile::State::Read));
        QCOMPARE(values(f.archive, "CALL"), (QStringList { u"DL1AB"_s, u"UA3A"_s, u"R1AA/P"_s, u"DL1AB"_s }));
        QCOMPARE(
            values(f.archive, "QSLMSG"), (QStringList { QString(), u"73!"_s, u"Tnx QSO!!"_s, QString() }));
        QCOMPARE(values(f.archive, "EQSL_QSL_RCVD"), QStringList(4, u"Y"_s));
        QCOMPARE(values(f.archive, "EQSL_QSLRDATE"),
            (QStringList { u"20261217"_s, u"20261217"_s, u"20261218"_s, u"20130310"_s }));
        // Every field as the log gave it, the time with its seconds.
        QCOMPARE(values(f.archive, "TIME_ON"), QStringList(4, u"090500"_s));
        QCOMPARE(values(f.archive, "QSL_SENT"), QStringList(4, u"Y"_s));
        QCOMPARE(values(f.archive, "QSLRDATE").last(), u"20130310"_s);
        QCOMPARE(f.archive.find(u"r1aa/p", QDate(2012, 2, 2), QTime(9, 5), u" 20m ", u"ssb", u""), 2);
        QCOMPARE(f.archive.find(u"R1AA/P", QDate(2012, 2, 2), QTime(9, 5), u"40M", u"SSB", u""), -1);
        QCOMPARE(f.archive.qsoStamp(3), Q_INT64_C(201303030905));
    }

    // The file is read back by the import's own reader as an inbox log is: the same rows as the
    // log that made it; and by the archive's reader, byte for byte the same file.
    void output_importsCleanlyIntoOwnReader_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::newRow("the service's own form") << QStringList { rec(u"DL1AB"_s), rec(u"UA3A"_s) };
        QTest::newRow("small letters in tags, blanks, submode, Cyrillic comment") << QStringList {
            u"<call:4>UA3A <qso_date:8>20100307 <time_on:4>0905 <band:4>70cm <mode:4>MFSK "
            u"<submode:3>FT4 <gridsquare:6>ko85ab <qslmsg:40>Спасибо за QSO, 73! Очень длинный "
            u"комментарий для проверки окна в 255 знаков, который в байтах UTF-8 намного длиннее, "
            u"чем в знаках <eor>"_s,
            rec(u"EA8/DL1AB"_s, u"20200229"_s, u"<RST_SENT:3>-10<QSLMSG:6>\"FB\";"_s)
        };
    }
    void output_importsCleanlyIntoOwnReader()
    {
        QFETCH(QStringList, records);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.adi"_s);
        const Import original = importInto(path, inboxLog(records), false);
        QVERIFY(!original.outcome.archiveNote);
        const QByteArray file = readAll(path);
        QVERIFY(file.startsWith("\xEF\xBB\xBF"));
        QVERIFY(file.contains("<PROGRAMID:8>Quorvane"));
        QVERIFY(file.contains("<ADIF_VER:5>3.1.4"));

        const Import again = importInto({}, file, false);
        QCOMPARE(again.outcome.recordsRead, int(records.size()));
        QCOMPARE(again.rows.size(), original.rows.size());
        for (size_t i = 0; i < again.rows.size(); ++i)
            QCOMPARE(again.rows[i].cells, original.rows[i].cells);

        const ArchiveFile f = readArchive(path);
        QCOMPARE(int(f.state), int(ArchiveFile::State::Read));
        QCOMPARE(f.archive.size(), int(records.size()));
        const QByteArray rewritten = f.archive.fileBytes(u"K1ABC"_s);
        const auto body = [](const QByteArray &bytes) { return bytes.mid(bytes.indexOf("<EOH>")); };
        QCOMPARE(body(rewritten), body(file));
    }

    // The reader copes with what the import copes with: other line breaks, a byte-order mark,
    // UTF-16; the records it reads are the same.
    void reader_copesWithTextForms_data()
    {
        QTest::addColumn<int>("form");
        QTest::newRow("LF only") << 0;
        QTest::newRow("CR only") << 1;
        QTest::newRow("no byte-order mark (an earlier file)") << 2;
        QTest::newRow("UTF-16 LE") << 3;
    }
    void reader_copesWithTextForms()
    {
        QFETCH(int, form);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.adi"_s);
        importInto(
            path, inboxLog({ rec(u"DL1AB"_s, u"20100307"_s, u"<QSLMSG:7>Привет!"_s), rec(u"UA3A"_s) }));
        QByteArray bytes = readAll(path);
        switch (form) {
        case 0:
            bytes.replace("\r\n", "\n");
            break;
        case 1:
            bytes.replace("\r\n", "\r");
            break;
        case 2:
            bytes.remove(0, 3);
            break;
        default: {
            const QString text = QString::fromUtf8(bytes.mid(3));
            bytes = QByteArray("\xFF\xFE")
                + QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        }
        }
        QVERIFY(writeAll(path, bytes));
        const ArchiveFile f = readArchive(path);
        QCOMPARE(int(f.state), int(ArchiveFile::State::Read));
        QCOMPARE(values(f.archive, "CALL"), (QStringList { u"DL1AB"_s, u"UA3A"_s }));
        QCOMPARE(values(f.archive, "QSLMSG").first(), u"Привет!"_s);
        // A further import finds the same confirmations in it: nothing doubles.
        importInto(path, inboxLog({ rec(u"UA3A"_s) }));
        QCOMPARE(readArchive(path).archive.size(), 2);
    }

    // A file that is not ours, or damaged, is set aside as it is, and the user is told.
    void unusableFile_isKeptAsideAndSaidSo_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("why");
        QTest::addColumn<bool>("unreadable"); // mode 0600, asked as another user
        QTest::newRow("a logger's own export")
            << QByteArray("Log\r\n<PROGRAMID:6>Logger <EOH>\r\n<CALL:4>UA3A "
                          "<QSO_DATE:8>20100307 <TIME_ON:4>0905 <EOR>\r\n")
            << u"записан другой программой"_s << false;
        QTest::newRow("a record cut short") << QByteArray(
            "x\r\n<PROGRAMID:8>Quorvane\r\n<EOH>\r\n<CALL:4>UA3A<QSO_DATE:8>20100307<TIME_ON:4>09")
                                            << u"запись без позывного, даты или конца записи"_s << false;
        QTest::newRow("empty") << QByteArray() << u"файл пуст"_s << false;
        QTest::newRow("not ADIF at all")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << u"нет заголовка ADIF"_s << false;
        // The reason in the program's words, not the system's ("Доступ запрещён").
        QTest::newRow("cannot be read")
            << QByteArray("x\r\n<PROGRAMID:8>Quorvane\r\n<EOH>\r\n") << u"(нет прав доступа)"_s << true;
    }
    void unusableFile_isKeptAsideAndSaidSo()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        QFETCH(bool, unreadable);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.adi"_s);
        QVERIFY(writeAll(path, content));
        std::unique_ptr<testsupport::OtherUser> other;
        if (unreadable) {
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
            QVERIFY(QFile::setPermissions(dir.path(),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
                    | QFile::ExeOther));
            other = std::make_unique<testsupport::OtherUser>();
            if (!other->isActive())
                QSKIP(qPrintable(other->whyNot()));
        }
        const Import r = importInto(path, inboxLog({ rec(u"DL1AB"_s) }));
        other.reset();
        QVERIFY(r.outcome.archiveNote);
        QVERIFY2(r.outcome.archiveNote->contains(why), qPrintable(*r.outcome.archiveNote));
        const QStringList files = entries(dir.path());
        QCOMPARE(files.size(), 2);
        const QString aside = files.first() == u"K1ABC.adi" ? files.last() : files.first();
        QVERIFY(aside.startsWith(u"K1ABC."_s) && aside.endsWith(u".adi"_s));
        QVERIFY(r.outcome.archiveNote->contains(aside));
        QCOMPARE(readAll(dir.filePath(aside)), content);
        QCOMPARE(values(readArchive(path).archive, "CALL"), QStringList { u"DL1AB"_s });
    }

    void fullDisk_leavesTheArchiveWholeAndSaysSo()
    {
        SmallDisk disk(512 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString path = disk.filePath(u"K1ABC.adi"_s);
        importInto(path, inboxLog({ rec(u"DL1AB"_s) }));
        const QByteArray before = readAll(path);
        QVERIFY(!before.isEmpty());
        QVERIFY(disk.leaveFree(4096));
        QStringList many;
        for (int i = 0; i < 400; ++i)
            many << rec(u"UA3A"_s + QString::number(i), u"20100307"_s, u"<QSLMSG:40>"_s + QString(40, u'x'));
        const Import r = importInto(path, inboxLog(many));
        QVERIFY(r.outcome.archiveNote);
        QVERIFY2(r.outcome.archiveNote->contains(u"недостаточно места на диске"_s),
            qPrintable(*r.outcome.archiveNote));
        QCOMPARE(readAll(path), before);
        QCOMPARE(entries(disk.path()), (QStringList { u"K1ABC.adi"_s, u"filler"_s }));
        // The rows came all the same.
        QCOMPARE(r.rows.size(), size_t(400));
    }
};

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
