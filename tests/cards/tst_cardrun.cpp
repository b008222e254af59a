// SPDX-License-Identifier: GPL-3.0-or-later
// The card image run's rules on a fake grid, a scripted service and a fake clock.
#include "cards/CardImage.h"
#include "cards/CardRun.h"
#include "common/DateText.h"

#include "FakeRows.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using cardtest::FakeRows;
using cardtest::Qso;

// Answers scripted per call sign, one word per card page request, in order; "ok" once the
// script is used up. Words: ok (JPEG image), gif (an image of another kind), badpng (a PNG
// address with bytes that are no PNG), notfound, overload, none (no answer), nopath
// (answered, no image path), refused (the wrong-password error line).
class FakeService : public CardService
{
public:
    // One card page request as it arrived. The tick lets a test compute the pauses between
    // requests, and the repeated flag tells a second request with the submode from a fresh attempt
    // with the mode.
    struct Request
    {
        quint32 tick;
        QString call, band, mode, stamp;
        bool repeated;
    };

    // The clock must be the one the run sleeps on. Requests themselves cost no time on it, so each
    // difference between two recorded ticks is a pause the run made.
    explicit FakeService(Clock &clock, QByteArray jpeg)
        : m_clock(clock)
        , m_jpeg(std::move(jpeg))
    {
    }

    // Each word is taken off its list as it is used, so a script serves one pass. A call sign
    // without an entry gets "ok" for every request.
    QMap<QString, QStringList> script;
    QList<Request> requests;
    QStringList imageRequests;
    // Called after a request is recorded and before its answer is picked, so a test can raise the
    // stop flag or remove the folder while a row is under way.
    std::function<void(const Request &)> onRequest;

    // Ticks of the card page requests for one call sign, in the order sent. The list is empty when
    // the run never reached that row, which is how tests prove that it ended earlier.
    QList<quint32> ticksOf(const QString &call) const
    {
        QList<quint32> ticks;
        for (const Request &r : requests)
            if (r.call == call)
                ticks << r.tick;
        return ticks;
    }

    std::optional<Answers::CardPageVerdict> cardPage(const QString &call, const QString &band,
        const QString &mode, const QString &stamp, bool repeated) override
    {
        requests << Request { m_clock.tickCount(), call, band, mode, stamp, repeated };
        if (onRequest)
            onRequest(requests.last());
        // The operator[] adds an empty list for an unknown call sign, so the isEmpty() test also
        // covers rows that have no script.
        const QString word = script[call].isEmpty() ? u"ok"_s : script[call].takeFirst();
        // A verdict with no field set stands for "nopath": the service answered, but named no
        // image. Only "none" returns nullopt, and the run has to tell the two apart from
        // "notfound" and "overload".
        Answers::CardPageVerdict verdict;
        if (word == u"none")
            return std::nullopt;
        if (word == u"notfound")
            verdict.notFound = true;
        else if (word == u"overload")
            verdict.overloaded = true;
        else if (word == u"ok")
            verdict.imagePath = u"/pics/card.jpg"_s;
        else if (word == u"gif")
            verdict.imagePath = u"/pics/card.gif"_s;
        else if (word == u"badpng")
            verdict.imagePath = u"/pics/card.png"_s;
        else if (word == u"refused")
            verdict.refusal = u"Error: No such Username/Password found"_s;
        return verdict;
    }
    QString imageUrl(const QString &imagePath) override { return u"http://service"_s + imagePath; }
    // Only a .jpg path yields a real image. The .png path gets bytes that do not decode, which
    // drives the error branch of a row whose address promises a PNG.
    std::optional<QByteArray> cardImage(const QString &imagePath) override
    {
        imageRequests << imagePath;
        if (imagePath.endsWith(u".jpg"))
            return m_jpeg;
        return QByteArray("not an image");
    }

private:
    Clock &m_clock;
    QByteArray m_jpeg;
};

// Differences between neighbouring ticks: n ticks give n - 1 gaps, and an empty or single-entry
// list gives none. Tests put the start tick in front when the pause before the first request
// matters too.
QList<quint32> gaps(const QList<quint32> &ticks)
{
    QList<quint32> out;
    for (qsizetype i = 1; i < ticks.size(); ++i)
        out << ticks[i] - ticks[i - 1];
    return out;
}

} // namespace

// Each test builds its own rows and service, then checks what the rows recorded and when the
// requests came. The folder, the JPEG and the clock are shared by all of them.
class TestCardRun : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QByteArray m_jpeg;
    // The clock is never set back between tests, so a test that measures from the start of a run
    // reads tickCount() first instead of counting from 1000.
    FakeClock m_clock { 1000 };

    // Builds a run, lets the rows listen to it and runs it to its end. The rows are attached
    // before run.run(), so that what the run reports at its very start is recorded as well. The
    // default timeout of 100 is the T behind the tick numbers in most tests; an empty folder means
    // the shared temporary one.
    CardRunResult run(FakeRows &rows, FakeService &service, int timeout = 100, const QString &folder = {})
    {
        CardRunSettings settings;
        settings.folder = folder.isEmpty() ? m_dir.path() : folder;
        settings.timeout = timeout;
        CardRun run(rows, service, m_clock, settings, rows.stopFlag);
        rows.attach(run, &run);
        return run.run();
    }
    // Path of the card file for a contact at cardtest::Qso. The argument is the call sign as it
    // appears in a file name, so R2/DL1ABC has to be passed as R2-DL1ABC.
    QString cardPath(const QString &fileCall) const
    {
        return m_dir.filePath(fileCall + u"_201503071405.jpg"_s);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The expected texts use Russian date forms and decimal commas, so the locale is fixed
        // here and does not depend on the machine.
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(qRgb(0, 90, 200));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        const QString path = m_dir.filePath(u"fixture.jpg"_s);
        // The JPEG fixture comes from the storing code itself, which turns a PNG into a JPEG file.
        // The file is read back and removed, because later tests count the files in this folder.
        storeCardImage(u"http://service/x.png"_s, png, path, 75);
        m_jpeg = testsupport::readAll(path);
        QVERIFY(QFile::remove(path));
    }
    // Runs after each test and empties the shared folder, so that a card from one test is not
    // taken for an earlier card file in the next. Hidden files are not listed here; a test that
    // leaves one has to remove it.
    void cleanup()
    {
        const QStringList left = QDir(m_dir.path()).entryList(QDir::Files);
        for (const QString &name : left)
            QFile::remove(m_dir.filePath(name));
    }

    // With nothing marked the run must leave no trace: no request, hint, meter or percentage, only
    // the single call that shows all rows again.
    void noMarkedRow_onlyShowsAllRows()
    {
        FakeRows rows;
        rows.add(u"DL1ABC"_s, false);
        rows.add(u"R2ABC"_s, false); // a "?" row: no check box, read as not set
        FakeService service(m_clock, m_jpeg);
        const CardRunResult result = run(rows, service);
        QVERIFY(result.noMarkedRows);
        QCOMPARE(rows.showAllCalls, 1);
        QVERIFY(service.requests.isEmpty());
        QVERIFY(rows.hints.isEmpty() && rows.meters.isEmpty() && rows.percents.isEmpty());
        QCOMPARE(CardRun::noMarkedRowsText(), u"Не отмечено eQSL-карточек для загрузки изображений."_s);
    }

    void storedRow_requestFileStampAndStatus()
    {
        FakeRows rows;
        rows.add(u"R2/DL1ABC"_s);
        FakeService service(m_clock, m_jpeg);
        const CardRunResult result = run(rows, service);
        QCOMPARE(result.stored, 1);
        QCOMPARE(service.requests.size(), 1);
        const FakeService::Request &r = service.requests.first();
        QCOMPARE(r.call, u"R2/DL1ABC"_s);
        QCOMPARE(r.band, u"20M"_s);
        QCOMPARE(r.mode, u"MFSK"_s);
        QCOMPARE(r.stamp, u"201503071405"_s);
        QCOMPARE(testsupport::readAll(cardPath(u"R2-DL1ABC"_s)), m_jpeg);
        // The file carries the time of the contact, not the time of the download, so its
        // modification time must equal the same moment that is in its name.
        QCOMPARE(QFileInfo(cardPath(u"R2-DL1ABC"_s)).lastModified(), Qso);
        QCOMPARE(rows.stored, QList<int> { 100 });
        // The list holds every meter change in order, so an extra or a missing step fails the
        // test. The value 1 comes last, at the end of the run.
        QCOMPARE(rows.meters, (QList<int> { 2, 3, 2, 3, 1 }));
        QCOMPARE(rows.hints, (QStringList { CardRun::stopHintText(), QString() }));
        QCOMPARE(rows.shown, (QList<QPair<int, bool>> { { 100, true } })); // a full pass: the view stays
        // 100 is one stored card out of one marked row; the 0 after it is the reset at the end of
        // the run.
        QCOMPARE(rows.percents, (QList<int> { 100, 0 }));
    }

    // A card being written when an earlier run was killed: its hidden temporary goes when the
    // next run starts; one another copy may be writing now stays.
    void staleTemporary_removedWhenTheRunStarts()
    {
        const QString stale = m_dir.filePath(u".quorvane-0k1abc2def.tmp"_s);
        const QString fresh = m_dir.filePath(u".quorvane-9zzzz8yyyy.tmp"_s);
        {
            QFile file(stale);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(m_jpeg) == m_jpeg.size() && file.flush());
            // The time is set after the flush, since a later write would renew it. One day back
            // makes this file old enough to be removed, while the other temporary keeps its
            // present time.
            QVERIFY(file.setFileTime(
                QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
        }
        QVERIFY(testsupport::writeAll(fresh, m_jpeg));
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        FakeService service(m_clock, m_jpeg);
        QCOMPARE(run(rows, service).stored, 1);
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(fresh));
        // Removed by hand because cleanup() does not list hidden files, and a name with a leading
        // dot is hidden on Unix. Left behind, it would be counted by the test that lists hidden
        // files in this folder.
        QVERIFY(QFile::remove(fresh));
    }

    // Each row gives the service's answers, the requests they must lead to and how the row ends.
    // "stored" and "failed" both take the check mark away; "marked" leaves it, so that a later run
    // tries the row again.
    void attempts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("modes"); // of the card page requests, "+" for the repeated one
        QTest::addColumn<QString>("outcome");
        QTest::newRow("not found, then found with the submode")
            << QStringList { u"notfound"_s, u"ok"_s } << u"MFSK FT4+"_s << u"stored"_s;
        QTest::newRow("not found twice")
            << QStringList { u"notfound"_s, u"notfound"_s } << u"MFSK FT4+"_s << u"failed"_s;
        QTest::newRow("not found, then no answer")
            << QStringList { u"notfound"_s, u"none"_s } << u"MFSK FT4+"_s << u"failed"_s;
        // An overload answer to the repeated request drops the pair as a whole: the next attempt
        // starts over with the mode MFSK and not with the submode FT4.
        QTest::newRow("not found, then overloaded: a new attempt")
            << QStringList { u"notfound"_s, u"overload"_s, u"ok"_s } << u"MFSK FT4+ MFSK"_s << u"stored"_s;
        QTest::newRow("overloaded, then found")
            << QStringList { u"overload"_s, u"ok"_s } << u"MFSK MFSK"_s << u"stored"_s;
        // The missing answer would end the row if it came first, as the next case shows. After an
        // overload it counts as one more overloaded attempt, so a third request follows and gets
        // the card.
        QTest::newRow("overloaded, then no answer: the overload still stands")
            << QStringList { u"overload"_s, u"none"_s, u"ok"_s } << u"MFSK MFSK MFSK"_s << u"stored"_s;
        QTest::newRow("no answer") << QStringList { u"none"_s } << u"MFSK"_s << u"marked"_s;
        QTest::newRow("no image path") << QStringList { u"nopath"_s } << u"MFSK"_s << u"marked"_s;
        QTest::newRow("neither PNG nor JPEG") << QStringList { u"gif"_s } << u"MFSK"_s << u"marked"_s;
    }
    void attempts()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, modes);
        QFETCH(QString, outcome);
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        FakeService service(m_clock, m_jpeg);
        service.script[u"DL1ABC"_s] = script;
        const CardRunResult result = run(rows, service);
        QStringList sent;
        // Turns the requests into one line such as "MFSK FT4+ MFSK", so that their number, order,
        // mode and repeated flag are compared at once.
        for (const FakeService::Request &r : service.requests)
            sent << r.mode + (r.repeated ? u"+"_s : QString());
        QCOMPARE(sent.join(u' '), modes);
        QCOMPARE(result.stored, outcome == u"stored" ? 1 : 0);
        QCOMPARE(rows.stored.size(), outcome == u"stored" ? 1 : 0);
        QCOMPARE(rows.failed.size(), outcome == u"failed" ? 1 : 0);
        QCOMPARE(rows.rows[0].checked, outcome == u"marked");
        // The repeated request follows its first one without a pause.
        for (qsizetype i = 1; i < service.requests.size(); ++i)
            if (service.requests[i].repeated)
                QCOMPARE(service.requests[i].tick, service.requests[i - 1].tick);
    }

    // A card file of the same name already lies in the folder. The cases differ in whether it is
    // replaced, kept and counted as stored, or kept with its row still marked.
    void earlierCardFile_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("stored");
        QTest::newRow("marked by hand: fetched and rewritten") << u"ok"_s << true;
        QTest::newRow("an image of another kind: the earlier file counts") << u"gif"_s << true;
        QTest::newRow("no image path: stays marked") << u"nopath"_s << false;
    }
    void earlierCardFile()
    {
        QFETCH(QString, script);
        QFETCH(bool, stored);
        const QString path = cardPath(u"DL1ABC"_s);
        // Written now, so its modification time differs from the contact's time until the run
        // stamps it.
        QVERIFY(testsupport::writeAll(path, "earlier card"));
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        FakeService service(m_clock, m_jpeg);
        service.script[u"DL1ABC"_s] = QStringList { script };
        const CardRunResult result = run(rows, service);
        QCOMPARE(result.stored, stored ? 1 : 0);
        QCOMPARE(testsupport::readAll(path), script == u"ok" ? m_jpeg : QByteArray("earlier card"));
        // Compares two truths: the file bears the contact's time exactly when the row counts as
        // stored. In the "gif" case the old bytes stay and still get the stamp; with "nopath" the
        // file is not touched at all.
        QCOMPARE(QFileInfo(path).lastModified() == Qso, stored);
    }

    void sevenOverloads_rowStaysMarkedAndDelayStaysRaised()
    {
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        rows.add(u"DL2ABC"_s);
        FakeService service(m_clock, m_jpeg);
        // Eight words for a limit of seven attempts: an eighth request would be answered and
        // recorded, so the count of seven shows that the run stopped asking by itself.
        service.script[u"DL1ABC"_s] = QStringList(8, u"overload"_s);
        const CardRunResult result = run(rows, service, 100);
        const QList<quint32> first = service.ticksOf(u"DL1ABC"_s);
        QCOMPARE(first.size(), 7);
        // Each overload adds 2 × T to the delay, which starts at 100: after the first it is 300,
        // after the second 500, and 1300 before the seventh attempt.
        QCOMPARE(gaps(first), (QList<quint32> { 300, 500, 700, 900, 1100, 1300 }));
        QVERIFY(rows.rows[0].checked);
        QVERIFY(rows.failed.isEmpty());
        // The next row begins where the first ended and waits T + 14 × T.
        QCOMPARE(service.ticksOf(u"DL2ABC"_s).first() - first.last(), 1500u);
        QCOMPARE(result.stored, 1);
    }

    void pacing_T250()
    {
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        rows.add(u"DL2ABC"_s);
        FakeService service(m_clock, m_jpeg);
        service.script[u"DL2ABC"_s] = QStringList { u"overload"_s, u"ok"_s };
        const quint32 start = m_clock.tickCount();
        run(rows, service, 250);
        QList<quint32> ticks { start };
        for (const FakeService::Request &r : service.requests)
            ticks << r.tick;
        // The first request waits T = 250. The stored card takes a fifth of T off, which leaves
        // 200 before DL2ABC, and its overload adds 500, which gives 700 before the second attempt.
        QCOMPARE(gaps(ticks), (QList<quint32> { 250, 200, 700 }));
    }

    void firstStoredAfterFailures_noLongPause()
    {
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        rows.add(u"DL2ABC"_s);
        rows.add(u"DL3ABC"_s);
        FakeService service(m_clock, m_jpeg);
        service.script[u"DL1ABC"_s] = QStringList { u"none"_s };
        service.script[u"DL2ABC"_s] = QStringList { u"nopath"_s };
        const quint32 start = m_clock.tickCount();
        // DL1ABC takes the run to 1000 and DL2ABC to 2000, however short their own requests were.
        // DL3ABC then waits the unchanged delay of 100, which gives 2100.
        const CardRunResult result = run(rows, service, 100);
        // Failed rows last 10 × T each; the stored one ends the run right after its request.
        QCOMPARE(service.ticksOf(u"DL3ABC"_s).first() - start, 2100u);
        QCOMPARE(result.elapsedMs, 2100u);
        QCOMPARE(rows.timeoutTexts, (QStringList { QString(), u"2,1 (0,1)"_s }));
        // 2100 ms shows as two whole seconds in the time spent, while the mean for one image keeps
        // two decimals: 2100 / 1 gives 2,10.
        QCOMPARE(CardRun::closingMessage(result.stored, result.elapsedMs),
            u"Загружено новых изображений eQSL-карточек: 1,\r\nзатрачено: 00:00:02 "
            "(2,10 сек на изображение)."_s);
    }

    // A base pause below zero (a hand-edited settings file) makes no pause at all, never one
    // of weeks through an unsigned tick count.
    void negativeTimeout_neverPausesLong_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::newRow("-100") << -100;
        // The lowest int is the hard case: two or ten times this value no longer fits an int, so a
        // pause has to be ruled out before such a product is used as a length of time.
        QTest::newRow("most negative") << std::numeric_limits<int>::min();
    }
    void negativeTimeout_neverPausesLong()
    {
        QFETCH(int, timeout);
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        rows.add(u"DL2ABC"_s);
        rows.add(u"DL3ABC"_s);
        FakeService service(m_clock, m_jpeg);
        // The scripts lead through each kind of pause: a failed row that would be filled up to 10
        // × T, an overload that would raise the delay, and stored cards that would lower it.
        service.script[u"DL1ABC"_s] = QStringList { u"none"_s };
        service.script[u"DL2ABC"_s] = QStringList { u"overload"_s, u"ok"_s };
        // Other tests have slept on this clock before, so only the growth of the total counts.
        const quint64 sleptBefore = m_clock.totalSlept();
        const CardRunResult result = run(rows, service, timeout);
        QCOMPARE(result.stored, 2);
        QCOMPARE(m_clock.totalSlept() - sleptBefore, quint64(0));
    }

    void threeOfTenFailing_progressEndsAt70()
    {
        FakeRows rows;
        FakeService service(m_clock, m_jpeg);
        for (int i = 0; i < 10; ++i) {
            const QString call = u"DL%1ABC"_s.arg(i);
            rows.add(call);
            if (i == 1 || i == 4 || i == 8)
                service.script[call] = QStringList { u"none"_s };
        }
        const CardRunResult result = run(rows, service);
        QCOMPARE(result.marked, 10);
        QCOMPARE(result.stored, 7);
        // Progress counts stored cards against marked rows, 7 of 10, and not rows passed, so a run
        // with failures ends below 100. The last entry is the reset to 0.
        QCOMPARE(rows.percents.mid(rows.percents.size() - 2), (QList<int> { 70, 0 }));
        QVERIFY(CardRun::closingMessage(result.stored, result.elapsedMs)
                    .startsWith(u"Загружено новых изображений eQSL-карточек: 7,\r\n"_s));
    }

    void longPauseAfterTenthCard_andDelayHeldAtZero()
    {
        FakeRows rows;
        for (int i = 0; i < 11; ++i)
            rows.add(u"DL%1ABC"_s.arg(i));
        FakeService service(m_clock, m_jpeg);
        const quint32 start = m_clock.tickCount();
        run(rows, service, 100);
        QList<quint32> ticks { start };
        for (const FakeService::Request &r : service.requests)
            ticks << r.tick;
        // Delays 100, 80, ..., 0, then held at zero; after the tenth card the long pause holds
        // the run until 10 × T after the start.
        QCOMPARE(gaps(ticks), (QList<quint32> { 100, 80, 60, 40, 20, 0, 0, 0, 0, 0, 700 }));
        // The list opens with an empty text and gains one entry for each stored card, so index 10
        // is the text after the tenth.
        QCOMPARE(rows.timeoutTexts.at(10), u"0,0 (0,0)"_s);
    }

    void overloadAfterLongStreak_slowsAtOnce()
    {
        // Twelve stored cards bring the delay to zero; an overload answer on the next row
        // must make the very next attempt wait 2 × T.
        FakeRows rows;
        for (int i = 0; i < 14; ++i)
            rows.add(u"DL%1ABC"_s.arg(i));
        FakeService service(m_clock, m_jpeg);
        // DL12ABC is the thirteenth row, so exactly twelve cards are stored before it. Measuring
        // only between its own two requests keeps the long pause after the tenth card out of the
        // result.
        service.script[u"DL12ABC"_s] = QStringList { u"overload"_s, u"ok"_s };
        run(rows, service, 100);
        QList<quint32> ticks;
        for (const FakeService::Request &r : service.requests)
            if (r.call == u"DL12ABC")
                ticks << r.tick;
        QCOMPARE(ticks.size() >= 2, true);
        QCOMPARE(ticks.at(1) - ticks.at(0), quint32(200));
    }

    void stopDuringRow_rowFinishesThenRunEnds()
    {
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        rows.add(u"DL2ABC"_s);
        rows.add(u"DL3ABC"_s);
        FakeService service(m_clock, m_jpeg);
        service.script[u"DL2ABC"_s] = QStringList { u"overload"_s, u"ok"_s };
        // The flag goes up during the first request of DL2ABC, which is answered with an overload.
        // The row must still make its second attempt and store its card before the run looks at
        // the flag.
        service.onRequest = [&](const FakeService::Request &r) {
            if (r.call == u"DL2ABC")
                rows.stopFlag->store(true);
        };
        const CardRunResult result = run(rows, service);
        QVERIFY(result.stopped);
        QCOMPARE(service.ticksOf(u"DL2ABC"_s).size(), 2);
        QVERIFY(service.ticksOf(u"DL3ABC"_s).isEmpty());
        QCOMPARE(result.stored, 2);
        // Row numbers in the fake grid start at 100, so 101 is DL2ABC, the last row worked on. The
        // false marks a pass that did not reach the end of the rows, unlike the true after a full
        // one.
        QCOMPARE(rows.shown.last(), qMakePair(101, false));
        QVERIFY(!result.error);
    }

    // Each case makes the middle of three rows fail in a way that ends the run, and names a part
    // of the text the user must see.
    void rowError_endsRunAtThatRow_data()
    {
        QTest::addColumn<QString>("dateText");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("folder"); // relative to the temporary folder
        QTest::addColumn<QString>("textPart");
        const QString date = DateText::dateTimeText(Qso);
        QTest::newRow("unreadable date")
            << u"31.02.2015 25:61"_s << u"ok"_s << u""_s << u"31.02.2015 25:61"_s;
        QTest::newRow("undecodable image") << date << u"badpng"_s << u""_s << u"PNG"_s;
        QTest::newRow("missing card folder") << date << u"ok"_s << u"gone"_s << u"gone"_s;
        // Every further card would be refused the same way: the run ends in the service's words.
        QTest::newRow("wrong password")
            << date << u"refused"_s << u""_s
            << u"Изображения карточек не загружены: сервер ответил \"Error: No such Username/Password found\"."_s;
    }
    void rowError_endsRunAtThatRow()
    {
        QFETCH(QString, dateText);
        QFETCH(QString, script);
        QFETCH(QString, folder);
        QFETCH(QString, textPart);
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        rows.add(u"DL2ABC"_s, true, dateText);
        rows.add(u"DL3ABC"_s);
        FakeService service(m_clock, m_jpeg);
        service.script[u"DL2ABC"_s] = QStringList { script };
        const QString cardFolder = folder.isEmpty() ? m_dir.path() : m_dir.filePath(folder);
        // The folder exists when the run starts and is removed only while DL2ABC is being asked
        // for, so the failure falls on storing the second card and not on the start of the run.
        if (!folder.isEmpty())
            service.onRequest = [&](const FakeService::Request &r) {
                if (r.call == u"DL2ABC")
                    QDir(cardFolder).removeRecursively(); // the folder vanishes after the first card
            };
        QVERIFY(QDir().mkpath(cardFolder));
        const CardRunResult result = run(rows, service, 100, cardFolder);
        QVERIFY(result.error);
        QVERIFY2(result.error->contains(textPart), qPrintable(*result.error));
        QVERIFY(service.ticksOf(u"DL3ABC"_s).isEmpty());
        // The failing row keeps its check mark, so the next run takes it up again. The meter, the
        // hint and the percentage must be reset just as after a run without an error.
        QVERIFY(rows.rows[1].checked);
        QCOMPARE(rows.percents.last(), 0);
        QCOMPARE(rows.meters.last(), 1);
        QCOMPARE(rows.hints.last(), QString());
        QCOMPARE(rows.shown.last(), qMakePair(101, false));
        const QStringList left = QDir(cardFolder).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.size() <= 1, qPrintable(left.join(u' '))); // DL1ABC's card at most, nothing partial
    }

    // Twelve 5 KB cards into a folder with 24 KB left: the run used to count all twelve and
    // leave nine empty files that read as stored. Now every card file is whole, the run ends
    // at the first card that does not fit, with a message that says why, and that row and the
    // rows after it stay marked.
    void fullDisk_endsRunWithMessage_everyCardWhole()
    {
        // A small file system of its own, so that the disk can really run full. Where it cannot be
        // mounted, the test is skipped with the reason.
        testsupport::SmallDisk disk(512 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        QImage noise(120, 80, QImage::Format_RGB32);
        quint32 seed = 11;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "JPEG", 60);
        // The bounds make the outcome certain: twelve files above 4096 bytes need more than 48 KB
        // and cannot fit into 24 KB, while one below 12000 bytes does.
        QVERIFY2(jpeg.size() > 4096 && jpeg.size() < 12000, QByteArray::number(jpeg.size()));

        FakeRows rows;
        for (int i = 0; i < 12; ++i)
            rows.add(u"DL%1ABC"_s.arg(i));
        FakeService service(m_clock, jpeg);
        QVERIFY(disk.leaveFree(24 * 1024));
        const CardRunResult result = run(rows, service, 100, disk.path());

        QVERIFY(result.error);
        QVERIFY2(result.error->contains(u"недостаточно места на диске"_s), qPrintable(*result.error));
        QVERIFY(result.stored >= 1 && result.stored < 12);
        QCOMPARE(rows.stored.size(), result.stored);
        QStringList cards = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        // The filler file that takes up the rest of the disk is no card. Hidden files are listed
        // too, so a temporary left behind would spoil the count.
        cards.removeOne(u"filler"_s);
        QCOMPARE(cards.size(), result.stored);
        for (const QString &name : cards)
            QCOMPARE(testsupport::readAll(disk.filePath(name)), jpeg);
        // The rows are stored in order, so the number stored is also the index of the first row
        // that did not fit.
        for (size_t i = size_t(result.stored); i < rows.rows.size(); ++i)
            QVERIFY(rows.rows[i].checked);
    }

    // A call sign too long for a file name gave "File name too long", ended every run at that
    // row and so blocked every row after it for ever.
    void nameTooLong_rowGetsFailureMark_runGoesOn()
    {
        FakeRows rows;
        // With "_201503071405.jpg" behind it the name has 240 + 17 = 257 characters, above the 255
        // bytes that common file systems allow for one name.
        const QString longCall = QString(240, u'K');
        rows.add(u"DL1ABC"_s);
        rows.add(longCall);
        rows.add(u"DL3ABC"_s);
        FakeService service(m_clock, m_jpeg);
        const CardRunResult result = run(rows, service);
        QVERIFY(!result.error);
        QCOMPARE(result.stored, 2);
        QCOMPARE(rows.stored, (QList<int> { 100, 102 }));
        // Unlike a full disk, this fault belongs to the row alone: trying again could never help.
        // The row gets the failure mark, its call sign goes into the result, and the rows after it
        // are still fetched.
        QCOMPARE(rows.failed, QList<int> { 101 });
        QCOMPARE(result.unstorable, QStringList { longCall });
        QCOMPARE(service.ticksOf(longCall).size(), 1); // no second request with the submode
        const QString text = CardRun::unstorableMessage(result.unstorable);
        QVERIFY(text.contains(longCall));
        QVERIFY(text.contains(u"(\"?\")"_s));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    void unstorableMessage_namesAtMostTen()
    {
        QStringList calls;
        for (int i = 1; i <= 12; ++i)
            calls << u"C%1"_s.arg(i);
        const QString text = CardRun::unstorableMessage(calls);
        // Twelve call signs: the first ten are named and the other two only counted, so the
        // message stays short however many there are.
        QVERIFY(text.contains(u"C10 и еще 2"_s));
        QVERIFY(!text.contains(u"C11"_s));
    }

    void rowsPastTheGrid_countAsUnmarked()
    {
        FakeRows rows;
        rows.add(u"DL1ABC"_s);
        // The run must not reach for rows the grid does not have: four of the five records have no
        // row, and they neither count as marked nor end the run as stopped.
        rows.recordsRead = 5; // more records read than rows made
        FakeService service(m_clock, m_jpeg);
        const CardRunResult result = run(rows, service);
        QCOMPARE(result.marked, 1);
        QCOMPARE(result.stored, 1);
        QVERIFY(!result.stopped && !result.error);
    }

    void texts_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<quint32>("elapsedMs");
        QTest::addColumn<QString>("message");
        QTest::newRow("none stored") << 0 << 5000u << u"Новых изображений eQSL-карточек не загружено"_s;
        QTest::newRow("rounded half up")
            << 4 << 3'661'020u
            << u"Загружено новых изображений eQSL-карточек: 4,\r\nзатрачено: 01:01:01 (915,26 сек на изображение)."_s;
        QTest::newRow("a day or more shows the part below 24 hours")
            << 1 << 90'000'000u
            << u"Загружено новых изображений eQSL-карточек: 1,\r\nзатрачено: 01:00:00 (90000,00 сек на изображение)."_s;
    }
    void texts()
    {
        QFETCH(int, stored);
        QFETCH(quint32, elapsedMs);
        QFETCH(QString, message);
        QCOMPARE(CardRun::closingMessage(stored, elapsedMs), message);
    }
};

// Called from the program's main(), which has to create the application object first, because this
// function makes none.
int runCardRunTests(int argc, char **argv)
{
    TestCardRun test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cardrun.moc"
