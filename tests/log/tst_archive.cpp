// SPDX-License-Identifier: GPL-3.0-or-later
// The archive of confirmations: one record per confirmation across imports, a file a logger
// (and our own import) reads, never lost on a full disk, never written over when it is not ours.
#include "TestSupport.h"
#include "common/DateText.h"
#include "log/ArchiveUpdate.h"
#include "log/ConfirmationArchive.h"
#include "log/ImportOperation.h"
#include "view/AdifExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <thread>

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
            u"<submode:3>FT4 <gridsquare:6>ko85ab <qslmsg:130>Спасибо за QSO, 73! Очень длинный "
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

    // One record per QSO: the first of a repeated field names it (as the grid reads it),
    // seconds count when both records give them, a submode the service adds later is the same
    // QSO, and a QSO whose fields changed replaces its record.
    void key_oneRecordPerQso_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("message"); // QSLMSG of the last record
        const QString tail = u"<QSO_DATE:8>20100307<BAND:3>20M<MODE:3>SSB"_s;
        QTest::newRow("repeated call: the first names the QSO")
            << u"<CALL:5>K1ABC<call:4>W1AW<TIME_ON:6>090500"_s + tail
            << u"<CALL:4>W1AW<TIME_ON:6>090500"_s + tail << QStringList { u"K1ABC"_s, u"W1AW"_s }
            << QString();
        QTest::newRow("repeated time: the first names the QSO")
            << u"<CALL:4>W1AW<TIME_ON:6>090500<TIME_ON:6>101500"_s + tail
            << u"<CALL:4>W1AW<TIME_ON:6>101500"_s + tail << QStringList { u"W1AW"_s, u"W1AW"_s } << QString();
        QTest::newRow("same minute, other second: two QSOs")
            << u"<CALL:4>W1AW<TIME_ON:6>090510"_s + tail << u"<CALL:4>W1AW<TIME_ON:6>090550"_s + tail
            << QStringList { u"W1AW"_s, u"W1AW"_s } << QString();
        QTest::newRow("seconds on one side only: one QSO")
            << u"<CALL:4>W1AW<TIME_ON:6>090510"_s + tail
            << u"<CALL:4>W1AW<TIME_ON:4>0905<QSLMSG:3>73!"_s + tail << QStringList { u"W1AW"_s } << u"73!"_s;
        QTest::newRow("a submode added later: the same QSO")
            << u"<CALL:4>W1AW<TIME_ON:6>090500<MODE:4>MFSK<QSO_DATE:8>20100307<BAND:3>20M"_s
            << u"<CALL:4>W1AW<TIME_ON:6>090500<MODE:4>MFSK<SUBMODE:3>FT4<QSO_DATE:8>20100307<BAND:3>20M"
               "<QSLMSG:3>tnx"_s
            << QStringList { u"W1AW"_s } << u"tnx"_s;
        QTest::newRow("other submodes: two QSOs")
            << u"<CALL:4>W1AW<TIME_ON:6>090500<MODE:4>MFSK<SUBMODE:3>FT4<QSO_DATE:8>20100307<BAND:3>20M"_s
            << u"<CALL:4>W1AW<TIME_ON:6>090500<MODE:4>MFSK<SUBMODE:3>JS8<QSO_DATE:8>20100307<BAND:3>20M"_s
            << QStringList { u"W1AW"_s, u"W1AW"_s } << QString();
        QTest::newRow("changed fields: replaced") << u"<CALL:4>W1AW<TIME_ON:6>090500<QSLMSG:2>hi"_s + tail
                                                  << u"<CALL:4>W1AW<TIME_ON:6>090500<QSLMSG:3>73!"_s + tail
                                                  << QStringList { u"W1AW"_s } << u"73!"_s;
    }
    void key_oneRecordPerQso()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QStringList, calls);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.adi"_s);
        // In two imports and within one: the same records either way.
        importInto(path, inboxLog({ first + u"<EOR>"_s }));
        importInto(path, inboxLog({ second + u"<EOR>"_s }));
        const ConfirmationArchive twice = readArchive(path).archive;
        QCOMPARE(values(twice, "CALL"), calls);
        QCOMPARE(values(twice, "QSLMSG").last(), message);
        QVERIFY(QFile::remove(path));
        importInto(path, inboxLog({ first + u"<EOR>"_s, second + u"<EOR>"_s }));
        QCOMPARE(values(readArchive(path).archive, "CALL"), calls);
    }

    // Each value as long as its tag says, within the line, kept as it was given; the grid keeps
    // its own reading.
    void values_areReadByTheirDeclaredLength_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("grid"); // the locator after it
        QTest::newRow("a \"<\" in the value")
            << u"<QSLMSG:10>I <3 radio<GRIDSQUARE:4>KO85"_s << u"I <3 radio"_s << u"KO85"_s;
        QTest::newRow("300 characters") << u"<QSLMSG:300>"_s + QString(300, u'x') + u"<GRIDSQUARE:4>KO85"_s
                                        << QString(300, u'x') << u"KO85"_s;
        QTest::newRow("blanks around it")
            << u"<QSLMSG:8>  73 !  <GRIDSQUARE:4>KO85"_s << u"  73 !  "_s << u"KO85"_s;
        QTest::newRow("blanks after it, beyond its length")
            << u"<QSLMSG:3>73!   <GRIDSQUARE:4>KO85"_s << u"73!"_s << u"KO85"_s;
        QTest::newRow("Cyrillic, characters counted")
            << u"<QSLMSG:17>Спасибо за связь!<GRIDSQUARE:4>KO85"_s << u"Спасибо за связь!"_s << u"KO85"_s;
        QTest::newRow("Cyrillic, bytes counted")
            << u"<QSLMSG:31>Спасибо за связь!<GRIDSQUARE:4>KO85"_s << u"Спасибо за связь!"_s << u"KO85"_s;
        QTest::newRow("a length past the line's end")
            << u"<GRIDSQUARE:4>KO85<QSLMSG:99>73!"_s << u"73!"_s << u"KO85"_s;
        QTest::newRow("a data type in the tag")
            << u"<QSLMSG:3:S>73!<GRIDSQUARE:4:S>KO85"_s << u"73!"_s << u"KO85"_s;
    }
    void values_areReadByTheirDeclaredLength()
    {
        QFETCH(QString, fields);
        QFETCH(QString, message);
        QFETCH(QString, grid);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.adi"_s);
        // A length past the line's end: the line ends without "<EOR>", as the import allows.
        const QString full = rec(u"DL1AB"_s, u"20100307"_s, fields);
        const QString record = fields.contains(u":99>"_s) ? full.chopped(5) : full;
        QVERIFY(!importInto(path, inboxLog({ record })).outcome.archiveNote);
        const ArchiveFile f = readArchive(path);
        QCOMPARE(int(f.state), int(ArchiveFile::State::Read));
        QCOMPARE(values(f.archive, "QSLMSG"), QStringList { message });
        QCOMPARE(values(f.archive, "GRIDSQUARE"), QStringList { grid });
        QCOMPARE(values(f.archive, "CALL"), QStringList { u"DL1AB"_s });
        // Written back unchanged: read and written again, the same file.
        const QByteArray file = readAll(path);
        const auto body = [](const QByteArray &bytes) { return bytes.mid(bytes.indexOf("<EOH>")); };
        QCOMPARE(body(f.archive.fileBytes(u"K1ABC"_s)), body(file));
        importInto(path, inboxLog({ record }));
        QCOMPARE(body(readAll(path)), body(file));
    }

    // Text beyond ASCII: lengths in bytes, the value followed by as many blanks as it has bytes
    // beyond its characters, so that a reader counting characters and one counting bytes both
    // end it before the next tag. Files written before (no blanks) read as they did.
    void nonAscii_readsByBytesAndByCharacters()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.adi"_s);
        // A log in UTF-8 (marked: one without is read in the system's code page).
        importInto(path,
            inboxLog({ rec(u"DL1AB"_s, u"20100307"_s, u"<QSLMSG:17>Спасибо за связь!<GRIDSQUARE:4>KO85"_s),
                         rec(u"UA3A"_s, u"20100307"_s, u"<NAME:4>Jörg<QTH:10>Köln 😀<GRIDSQUARE:4>JO30"_s) },
                true));
        const QByteArray file = readAll(path);
        QVERIFY(file.contains("<QSLMSG:31>Спасибо за связь!              <GRIDSQUARE:4>KO85"));

        // Two simple ADIF readers, as loggers read: lengths as bytes, lengths as characters.
        const auto readBy = [](const QByteArray &bytes, bool characters) {
            QList<QMap<QString, QString>> records(1);
            const QString text = QString::fromUtf8(bytes);
            const QList<uint> units = text.toUcs4();
            qsizetype i = 0;
            const qsizetype n = characters ? units.size() : bytes.size();
            const auto at
                = [&](qsizetype k) { return characters ? char32_t(units[k]) : char32_t(uchar(bytes[k])); };
            while (i < n) {
                if (at(i) != U'<') {
                    ++i;
                    continue;
                }
                QString name;
                qsizetype k = i + 1;
                while (k < n && at(k) != U':' && at(k) != U'>')
                    name += QChar(char16_t(at(k++)));
                if (k < n && at(k) == U'>') {
                    if (name.compare(u"EOR", Qt::CaseInsensitive) == 0)
                        records.append(QMap<QString, QString>());
                    i = k + 1;
                    continue;
                }
                qsizetype length = 0;
                while (++k < n && at(k) >= U'0' && at(k) <= U'9')
                    length = length * 10 + (at(k) - U'0');
                const qsizetype from = k + 1;
                const QString value = characters
                    ? QString::fromUcs4(reinterpret_cast<const char32_t *>(units.constData() + from), length)
                    : QString::fromUtf8(bytes.mid(from, length));
                records.last()[name.toUpper()] = value.trimmed();
                i = from + length;
            }
            records.removeLast();
            return records;
        };
        const qsizetype eoh = file.indexOf("<EOH>");
        const auto byBytes = readBy(file.mid(eoh), false), byCharacters = readBy(file.mid(eoh), true);
        QCOMPARE(byBytes.size(), 2);
        QCOMPARE(byCharacters, byBytes);
        QCOMPARE(byBytes[0][u"QSLMSG"_s], u"Спасибо за связь!"_s);
        QCOMPARE(byBytes[0][u"GRIDSQUARE"_s], u"KO85"_s);
        QCOMPARE(byBytes[1][u"QTH"_s], u"Köln 😀"_s);
        QCOMPARE(byBytes[1][u"GRIDSQUARE"_s], u"JO30"_s);

        // An earlier file: byte lengths, no blanks. Read as it was; the next write gives its
        // record the blanks.
        QByteArray earlier = file;
        earlier.replace("<QSLMSG:31>Спасибо за связь!              ", "<QSLMSG:31>Спасибо за связь!");
        QVERIFY(writeAll(path, earlier));
        const ArchiveFile f = readArchive(path);
        QCOMPARE(int(f.state), int(ArchiveFile::State::Read));
        QCOMPARE(values(f.archive, "QSLMSG").first(), u"Спасибо за связь!"_s);
        QCOMPARE(values(f.archive, "GRIDSQUARE"), (QStringList { u"KO85"_s, u"JO30"_s }));
        importInto(path, inboxLog({ rec(u"R1AA"_s) }));
        QCOMPARE(readArchive(path).archive.size(), 3);
        QCOMPARE(readAll(path).mid(eoh),
            file.mid(eoh)
                + rec(u"R1AA"_s)
                      .toLatin1()
                      .replace("<QSO_DATE:8:D>", "<QSO_DATE:8>")
                      .replace("<EOR>", "<EQSL_QSL_RCVD:1>Y<EQSL_QSLRDATE:8>20261217<EOR>\r\n"));
    }

    // A long log is merged beside the reading of rows, a short one when the reading ends: the
    // archive comes out the same either way, changed records in their places, new ones after.
    void longLog_mergesAsAShortOneDoes()
    {
        const auto lines = [](int from, int to, const QString &message) {
            QStringList out;
            for (int k = from; k < to; ++k) {
                const QString call = u"UA%1A"_s.arg(k % 5000);
                const QString day = u"2010%1%2"_s.arg(1 + k / 5000 % 12, 2, 10, QChar(u'0'))
                                        .arg(1 + k % 28, 2, 10, QChar(u'0'));
                out << rec(
                    call, day, k % 7 == 0 ? u"<QSLMSG:%1>%2"_s.arg(message.size()).arg(message) : QString());
            }
            return out;
        };
        const QStringList first = lines(0, 30000, u"73"_s);
        QStringList second = lines(20000, 45000, u"Привет!"_s); // a third again, some changed
        second << first.first(); // and one of the earliest, as it was
        QTemporaryDir dir;
        const QString streamed = dir.filePath(u"streamed.adi"_s), merged = dir.filePath(u"merged.adi"_s);
        importInto(streamed, inboxLog(first));
        importInto(streamed, inboxLog(second));
        for (const QStringList &log : { first, second }) {
            ConfirmationArchive a(u"K1ABC"_s);
            for (const QString &line : log)
                a.addInboxLine(line, ImportDay);
            QVERIFY(!mergeIntoArchive(merged, u"K1ABC"_s, a));
        }
        const auto body = [](const QByteArray &bytes) { return bytes.mid(bytes.indexOf("<EOH>")); };
        const QByteArray bytes = readAll(streamed);
        QCOMPARE(body(bytes), body(readAll(merged)));
        const ConfirmationArchive a = readArchive(streamed).archive;
        QCOMPARE(a.size(), 45000);
        // The changed ones in their places, the new ones after them.
        QCOMPARE(a.value(21000, "QSLMSG"), u"Привет!"_s);
        QCOMPARE(a.value(0, "QSLMSG"), u"73"_s);
        QCOMPARE(a.value(44999, "CALL"), u"UA4999A"_s);
    }

    // A record longer than its index can say (16 MiB) is kept whole through later merges.
    void hugeRecord_isKeptWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.adi"_s);
        const QString huge(17 << 20, u'x');
        importInto(path,
            inboxLog({ rec(u"DL1AB"_s, u"20100307"_s, u"<QSLMSG:%1>%2"_s.arg(huge.size()).arg(huge)) }));
        importInto(path, inboxLog({ rec(u"UA3A"_s) }));
        const ConfirmationArchive a = readArchive(path).archive;
        QCOMPARE(values(a, "CALL"), (QStringList { u"DL1AB"_s, u"UA3A"_s }));
        QCOMPARE(a.value(0, "QSLMSG").size(), huge.size());
    }

    // Two accounts that share a card folder share its archive: each keeps its confirmations,
    // also a QSO both made with one station; a file written before names one account in its
    // header, and its records stay that account's.
    void sharedFolder_keepsAccountsApart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Cards.adi"_s);
        const QString same = rec(u"DL1AB"_s), onlyFirst = rec(u"UA3A"_s);
        importInto(path, inboxLog({ same, onlyFirst })); // K1ABC
        const QByteArray before = readAll(path);
        QVERIFY(!before.contains("APP_QUORVANE_ACCOUNT")); // one account: the file as it was

        ConfirmationArchive other(u"W1AW"_s);
        other.addInboxLine(same, ImportDay);
        other.addInboxLine(rec(u"R1AA"_s), ImportDay);
        QVERIFY(!mergeIntoArchive(path, u"W1AW"_s, other));
        // And the first account again: nothing of the other's is taken for its own.
        importInto(path, inboxLog({ same, onlyFirst }));

        const ArchiveFile f = readArchive(path);
        QCOMPARE(int(f.state), int(ArchiveFile::State::Read));
        QCOMPARE(f.archive.account(), u"K1ABC"_s);
        QCOMPARE(values(f.archive, "CALL"), (QStringList { u"DL1AB"_s, u"UA3A"_s, u"DL1AB"_s, u"R1AA"_s }));
        QCOMPARE(values(f.archive, "APP_QUORVANE_ACCOUNT"), (QStringList { {}, {}, u"W1AW"_s, u"W1AW"_s }));
        const QDate day(2010, 3, 7);
        const QTime time(9, 5);
        QCOMPARE(f.archive.find(u"DL1AB", day, time, u"20M", u"SSB", u"", u"K1ABC"), 0);
        QCOMPARE(f.archive.find(u"DL1AB", day, time, u"20M", u"SSB", u"", u"w1aw"), 2);
        QCOMPARE(f.archive.find(u"UA3A", day, time, u"20M", u"SSB", u"", u"W1AW"), -1);
        QCOMPARE(f.archive.find(u"R1AA", day, time, u"20M", u"SSB", u"", u"K1ABC"), -1);
        QCOMPARE(f.archive.find(u"R1AA", day, time, u"20M", u"SSB", u"", u"W1AW"), 3);
        // The records as before, the other account's after them.
        const auto body = [](const QByteArray &bytes) { return bytes.mid(bytes.indexOf("<EOH>")); };
        QVERIFY(body(readAll(path)).startsWith(body(before)));
    }

    // "Сохранить в формате ADIF" from a table that shows minutes: two QSOs of one minute with one
    // station are two rows, each written with its own record; another account's records in the
    // shared archive are not this account's rows.
    void export_takesEachRowsOwnRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Cards.adi"_s);
        const QString tail = u"<QSO_DATE:8>20100307<BAND:3>20M<MODE:3>SSB"_s;
        const QString early = u"<CALL:4>W1AW<TIME_ON:6>090510<QSLMSG:5>early"_s + tail + u"<EOR>"_s;
        const QString late = u"<CALL:4>W1AW<TIME_ON:6>090550<QSLMSG:4>late"_s + tail + u"<EOR>"_s;
        ConfirmationArchive other(u"R1AA"_s);
        other.addInboxLine(early, ImportDay);
        QVERIFY(!mergeIntoArchive(path, u"R1AA"_s, other));
        importInto(path, inboxLog({ early, late })); // K1ABC
        QCOMPARE(readArchive(path).archive.size(), 3);

        const ShownRowKey row { u"W1AW"_s, u"07.03.2010 09:05"_s, u"20M"_s, u"SSB"_s, {} };
        const QString target = dir.filePath(u"for the logger.adi"_s);
        const AdifExportResult r = exportShownRows(path, u"K1ABC"_s, { row, row }, target);
        QCOMPARE(r.written, 2);
        QCOMPARE(r.missing, 0);
        const ArchiveFile written = readArchive(target);
        QCOMPARE(values(written.archive, "QSLMSG"), (QStringList { u"early"_s, u"late"_s }));
        // The shared file began with the other account: this one's records name theirs.
        QCOMPARE(values(written.archive, "APP_QUORVANE_ACCOUNT"), QStringList(2, u"K1ABC"_s));
        const QDate day(2010, 3, 7);
        QCOMPARE(written.archive.find(u"W1AW", day, QTime(9, 5), u"20M", u"SSB", {}, u"R1AA"), -1);
        QCOMPARE(written.archive.findAll(u"W1AW", day, QTime(9, 5), u"20M", u"SSB", {}, u"K1ABC"),
            (std::vector<int> { 0, 1 }));
    }

    // Merges into one archive wait for each other, in threads of one process and across
    // processes: every record of every merge is kept.
    void concurrentMerges_loseNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Cards.adi"_s);
        constexpr int Rounds = 30;
        QProcess other;
        other.start(QStringLiteral(QUORVANE_ARCHIVEMERGER),
            { u"merge"_s, path, u"W1AW"_s, u"P"_s, QString::number(Rounds) });
        QVERIFY(other.waitForStarted());
        const auto merges = [&path](const QString &account, const QString &prefix) {
            for (int k = 0; k < Rounds; ++k) {
                ConfirmationArchive a(account);
                a.addInboxLine(rec(prefix + QString::number(k)), ImportDay);
                if (const auto note = mergeIntoArchive(path, account, a))
                    qWarning("%s", qPrintable(*note));
            }
        };
        std::thread first(merges, u"K1ABC"_s, u"T"_s), second(merges, u"K1ABC"_s, u"U"_s);
        merges(u"W1AW"_s, u"M"_s);
        first.join();
        second.join();
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);
        QCOMPARE(other.readAllStandardError(), QByteArray());
        const ArchiveFile f = readArchive(path);
        QCOMPARE(int(f.state), int(ArchiveFile::State::Read));
        QCOMPARE(f.archive.size(), 4 * Rounds);
        QVERIFY(!QFileInfo::exists(archiveLockPath(path)));
    }

    // A merge while another process holds the lock waits for it, then reads the file again: what
    // the other wrote under the lock is kept.
    void mergeWaitsForAnotherProcess_andReadsAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"Cards.adi"_s);
        importInto(path, inboxLog({ rec(u"DL1AB"_s) }));
        QProcess holder;
        holder.start(QStringLiteral(QUORVANE_ARCHIVEMERGER), { u"hold"_s, path, u"K1ABC"_s, u"R1AA"_s });
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        std::optional<QString> note;
        std::thread merge([&] {
            ConfirmationArchive a(u"K1ABC"_s);
            a.addInboxLine(rec(u"UA3A"_s), ImportDay);
            note = mergeIntoArchive(path, u"K1ABC"_s, a);
        });
        holder.write("go\n");
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        merge.join();
        QCOMPARE(holder.readAll().trimmed(), QByteArray("written"));
        QVERIFY(!note);
        QCOMPARE(
            values(readArchive(path).archive, "CALL"), (QStringList { u"DL1AB"_s, u"R1AA"_s, u"UA3A"_s }));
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
