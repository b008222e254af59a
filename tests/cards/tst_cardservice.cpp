// SPDX-License-Identifier: GPL-3.0-or-later
// The card run over the real client and a scripted service on loopback: the requests as they
// go out on the wire, and the faults a run must survive.
#include "cards/CardImage.h"
#include "cards/CardRun.h"
#include "cards/ServiceCardSource.h"
#include "service/ServiceClient.h"

#include "DemoData.h"
#include "FakeRows.h"
#include "FakeService.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using cardtest::FakeRows;

// Lets a test table column hold a FakeAnswer. The macro has to stand outside the unnamed namespace
// and before the first use of the type in a table.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {

constexpr int ShortTimeoutMs = 300; // the client's stall limit; a stalled answer costs this much

// The whole request head, byte for byte. Tests compare it with the raw request, so the order of
// the headers, their spelling and the closing empty line all count.
QByteArray requestHead(const QByteArray &target, quint16 port)
{
    return "GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; "
          "Synapse)\r\n\r\n";
}

// Matches card page requests for one call sign. The '&' ends the value, so that a route for DL1A
// would not also catch DL1ABC.
FakeRoute pageRoute(const QString &call)
{
    return FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=" + call.toUtf8() + '&');
}

// Path under which the scripted card page offers the image. The extension matters: it decides
// whether the run expects a PNG or a JPEG.
QString imagePath(const QString &call, const QString &extension)
{
    return u"/CFFileServlet/_cf_image/"_s + call + u'.' + extension;
}

// The contact drawn on the scripted card, with the same time, band and mode as a row from FakeRows
// has by default.
DemoData::Qso demoQso(const QString &call)
{
    DemoData::Qso qso;
    qso.call = call;
    qso.qso = cardtest::Qso;
    qso.band = u"20M"_s;
    qso.mode = u"MFSK"_s;
    return qso;
}

// File name of a card for the contact time cardtest::Qso, 7 March 2015 at 14:05. It does not serve
// for a call sign with a slash, which is written differently in a file name.
QString cardName(const QString &call)
{
    return call + u"_201503071405.jpg"_s;
}

} // namespace

class TestCardService : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Only the pauses of the run are on this clock. The client's time limit runs in real time, so
    // a stalled answer really makes the test wait.
    FakeClock m_clock { 1000 };

    // Runs the card run over a real client. Client, source and run are made anew for each call, so
    // a second run inherits no connection or delay from the first; what carries over is in the
    // rows, the folder and the service. The counter for password reads may be null.
    CardRunResult run(
        FakeRows &rows, FakeService &service, const QString &folder, int *passwordReads = nullptr)
    {
        ServiceClient client(service.baseUrl(), ShortTimeoutMs);
        ServiceCardSource source(client, u"K1ABC"_s, [passwordReads] {
            if (passwordReads)
                ++*passwordReads;
            // The '&' is there on purpose: sent unescaped, it would end the password and begin a
            // new parameter.
            return u"p&ss"_s;
        });
        CardRunSettings settings;
        settings.folder = folder;
        settings.timeout = 100;
        CardRun run(rows, source, m_clock, settings, rows.stopFlag);
        rows.attach(run, &run);
        return run.run();
    }

    // Every entry of the folder, sorted by name. Hidden ones and subfolders are included, so a
    // leftover temporary shows up in a comparison.
    static QStringList entries(const QString &folder)
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Tells whether a card page was asked for this call sign since the record was last cleared.
    // Image requests do not count, as their address has no such parameter.
    static bool requested(const FakeService &service, const QString &call)
    {
        for (const FakeRequest &r : service.requests())
            if (r.query.contains(QByteArray("CallsignFrom=" + call.toUtf8() + '&')))
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void requestsOnTheWire_pageThenRepeatedWithSubmodeThenImage()
    {
        FakeService service;
        const QByteArray jpeg = DemoData::cardJpeg(demoQso(u"R2/DL1ABC"_s));
        // The answer depends on the mode alone: FM is not found and C4FM is, so the card can only
        // be reached through the repeated request with the submode.
        service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("QSOMode=FM&"),
            FakeAnswer::ok(DemoData::cardNotFoundPage()));
        service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("QSOMode=C4FM&"),
            FakeAnswer::ok(DemoData::cardPage(u"/CFFileServlet/_cf_image/x_R2-DL1ABC.jpg"_s)));
        service.setAnswer("/CFFileServlet/_cf_image/x_R2-DL1ABC.jpg", FakeAnswer::ok(jpeg));

        FakeRows rows;
        // Month, day, hour and minute are all below ten here, which shows that each is sent with a
        // leading zero. The spaces around the band must be gone from the request.
        rows.add(u"R2/DL1ABC"_s, true, DateText::dateTimeText(QDateTime(QDate(2010, 3, 7), QTime(9, 5))));
        rows.rows[0].band = u" 70CM "_s;
        rows.rows[0].mode = u"FM"_s;
        rows.rows[0].submode = u"C4FM"_s;
        int passwordReads = 0;
        const CardRunResult result = run(rows, service, m_dir.path(), &passwordReads);

        const QByteArray query
            = "CallsignFrom=R2/DL1ABC&QSOBand=70CM&QSOMode=%1&QSOYear=2010&QSOMonth=03&QSODay=07"
              "&QSOHour=09&QSOMinute=05";
        const QByteArray page = "/qslcard/GeteQSL.cfm?Username=K1ABC&Password=p%26ss&" + query;
        const QList<FakeRequest> sent = service.requests();
        QCOMPARE(sent.size(), 3);
        // The "%1" in the page address stands for the mode, the one thing in which the first two
        // requests differ. The password appears as p%26ss, its '&' escaped.
        QCOMPARE(sent[0].raw, requestHead(QByteArray(page).replace("%1", "FM"), service.port()));
        QCOMPARE(sent[1].raw, requestHead(QByteArray(page).replace("%1", "C4FM"), service.port()));
        QCOMPARE(sent[2].raw, requestHead("/CFFileServlet/_cf_image/x_R2-DL1ABC.jpg", service.port()));
        // Two page requests give two reads. The image request carries no user name or password and
        // so needs none.
        QCOMPARE(passwordReads, 2); // asked again for every card page request
        QCOMPARE(result.stored, 1);
        QCOMPARE(testsupport::readAll(m_dir.filePath(u"R2-DL1ABC_201003070905.jpg"_s)), jpeg);
    }

    // Three marked rows; the middle one meets the fault in the first run. The next run, with the
    // service and the folder well again, takes up exactly what is left.
    void faultInTheMiddleRow_data()
    {
        QTest::addColumn<QString>("extension"); // of the middle row's image path
        QTest::addColumn<FakeAnswer>("page"); // the middle row's first card page answer
        QTest::addColumn<FakeAnswer>("image"); // and its first image answer
        QTest::addColumn<QString>("folderFault"); // "deleted", "file" (a file in its place)
        QTest::addColumn<QString>("error"); // a part of the text that ends the run; empty: it goes on

        const QByteArray jpeg = DemoData::cardJpeg(demoQso(u"DL2ABC"_s));
        const QByteArray png = DemoData::cardPng(demoQso(u"DL2ABC"_s));
        const QByteArray html = "<html><body><h1>500 Internal Server Error</h1></body></html>";
        const FakeAnswer jpgPage = FakeAnswer::ok(DemoData::cardPage(imagePath(u"DL2ABC"_s, u"jpg"_s)));
        const FakeAnswer pngPage = FakeAnswer::ok(DemoData::cardPage(imagePath(u"DL2ABC"_s, u"png"_s)));
        using Fault = FakeAnswer::Fault;

        // A server error on the card page leaves the row marked and the run goes on. The same
        // answer in place of the image, further down, ends the run.
        QTest::newRow("card page 500 with HTML")
            << u"jpg"_s << FakeAnswer::withStatus(500, "Internal Server Error", html) << FakeAnswer::ok(jpeg)
            << QString() << QString();
        QTest::newRow("card page dropped")
            << u"jpg"_s << FakeAnswer::drop() << FakeAnswer::ok(jpeg) << QString() << QString();
        QTest::newRow("card page stalls")
            << u"jpg"_s << FakeAnswer::stall() << FakeAnswer::ok(jpeg) << QString() << QString();
        QTest::newRow("image dropped in its body")
            << u"jpg"_s << jpgPage << FakeAnswer::ok(jpeg).failing(Fault::DropInBody) << QString()
            << QString();
        QTest::newRow("image stalls in its body")
            << u"jpg"_s << jpgPage << FakeAnswer::ok(jpeg).failing(Fault::StallInBody) << QString()
            << QString();
        // Half of the PNG arrives as a complete answer, so the transfer itself looks right and
        // only decoding can find the damage.
        QTest::newRow("PNG truncated")
            << u"png"_s << pngPage << FakeAnswer::ok(png.left(png.size() / 2)) << QString() << u"PNG"_s;
        QTest::newRow("HTML at a JPG address")
            << u"jpg"_s << jpgPage << FakeAnswer::withStatus(500, "Internal Server Error", html) << QString()
            << u"это не JPEG-изображение"_s;
        // Without a length the close looks like the end of the body: only the image tells.
        QTest::newRow("JPEG cut by a close, no length")
            << u"jpg"_s << jpgPage << FakeAnswer::ok(jpeg).untilClose().failing(Fault::DropInBody)
            << QString() << u"изображение обрывается"_s;
        // An answer over the client's bound (announced beyond it: refused before any byte) is
        // never dropped in silence: the run ends and names the bound.
        const FakeAnswer overBound = FakeAnswer::raw("HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n");
        const QString bound = byteSizeText(ServiceClient::DefaultMaxBodyBytes);
        QTest::newRow("card page over the bound")
            << u"jpg"_s << overBound << FakeAnswer::ok(jpeg) << QString()
            << u"Страница карточки не загружена: ответ сервера больше "_s + bound;
        QTest::newRow("image over the bound")
            << u"jpg"_s << jpgPage << overBound << QString()
            << u"Изображение карточки не загружено: ответ сервера больше "_s + bound;
        // For both folder faults the expected text is the name of the card file: the message must
        // say which file could not be written.
        QTest::newRow("card folder deleted")
            << u"jpg"_s << jpgPage << FakeAnswer::ok(jpeg) << u"deleted"_s << cardName(u"DL2ABC"_s);
        QTest::newRow("a file in place of the card folder")
            << u"png"_s << pngPage << FakeAnswer::ok(png) << u"file"_s << cardName(u"DL2ABC"_s);
    }
    void faultInTheMiddleRow()
    {
        QFETCH(QString, extension);
        QFETCH(FakeAnswer, page);
        QFETCH(FakeAnswer, image);
        QFETCH(QString, folderFault);
        QFETCH(QString, error);

        const QStringList calls { u"DL1ABC"_s, u"DL2ABC"_s, u"DL3ABC"_s };
        FakeService service;
        // A JPEG is stored as it came, so its bytes can be compared. A PNG is converted on the
        // way, so its entry is left empty and the file is only checked for being a readable JPEG.
        QHash<QString, QByteArray> expected; // card file name -> bytes (empty: any valid JPEG)
        for (const QString &call : calls) {
            const QString ext = call == u"DL2ABC" ? extension : u"jpg"_s;
            const QByteArray bytes
                = ext == u"png" ? DemoData::cardPng(demoQso(call)) : DemoData::cardJpeg(demoQso(call));
            expected[cardName(call)] = ext == u"png" ? QByteArray() : bytes;
            service.setAnswer(pageRoute(call), FakeAnswer::ok(DemoData::cardPage(imagePath(call, ext))));
            service.setAnswer(imagePath(call, ext).toUtf8(), FakeAnswer::ok(bytes));
        }
        // The queued answer is used up by the first request, and the standing answer set above
        // serves later ones. A silent second try within the first run would therefore succeed and
        // store the row, which the check on its mark would reveal.
        service.queueAnswer(pageRoute(u"DL2ABC"_s), page);
        service.queueAnswer(imagePath(u"DL2ABC"_s, extension).toUtf8(), image);

        QTemporaryDir dir;
        const QString folder = dir.filePath(u"cards"_s);
        const QString aside = dir.filePath(u"cards-aside"_s);
        QVERIFY(QDir().mkpath(folder));
        FakeRows rows;
        for (const QString &call : calls)
            rows.add(call);
        // Breaks the folder as the run reaches the second row, when the first card is already
        // stored. Renaming it keeps that card for later; deleting it loses the card.
        rows.onReach = [&](int s) {
            if (s != 2)
                return;
            if (folderFault == u"deleted")
                QDir(folder).removeRecursively();
            if (folderFault == u"file")
                QVERIFY(QDir().rename(folder, aside) && testsupport::writeAll(folder, "not a folder"));
        };

        // The first run.
        const CardRunResult first = run(rows, service, folder);
        // The next run passes the second row too and would break the folder again.
        rows.onReach = nullptr;
        QVERIFY(!rows.rows[0].checked);
        QVERIFY(rows.rows[1].checked);
        if (error.isEmpty()) {
            QVERIFY2(!first.error, qPrintable(first.error.value_or(QString())));
            QCOMPARE(first.stored, 2);
            QVERIFY(!rows.rows[2].checked);
            QCOMPARE(entries(folder), (QStringList { cardName(u"DL1ABC"_s), cardName(u"DL3ABC"_s) }));
        } else {
            QVERIFY(first.error);
            QVERIFY2(first.error->contains(error), qPrintable(*first.error));
            QCOMPARE(first.stored, 1);
            QVERIFY(rows.rows[2].checked);
            QVERIFY(!requested(service, u"DL3ABC"_s));
            QCOMPARE(rows.shown.last(), qMakePair(101, false)); // the view rests on the failing row
        }
        if (folderFault == u"deleted")
            QVERIFY(QDir().mkpath(folder));
        // Puts the real folder back with the first card still in it. The comparison below then
        // shows that nothing was added on the way.
        if (folderFault == u"file")
            QVERIFY(QFile::remove(folder) && QDir().rename(aside, folder));
        if (!error.isEmpty()) {
            // Rows before keep their files; nothing partial or temporary is left.
            const QStringList before
                = folderFault == u"deleted" ? QStringList() : QStringList { cardName(u"DL1ABC"_s) };
            QCOMPARE(entries(folder), before);
        }

        // The next run picks up where this one stopped.
        service.clearRecord();
        const CardRunResult next = run(rows, service, folder);
        QVERIFY2(!next.error, qPrintable(next.error.value_or(QString())));
        QVERIFY(!requested(service, u"DL1ABC"_s));
        // After a fault that cost one row only DL2ABC is left; after one that ended the run DL3ABC
        // is still to be fetched as well.
        QCOMPARE(next.stored, error.isEmpty() ? 1 : 2);
        for (const RunRow &row : rows.rows)
            QVERIFY(!row.checked);
        for (const QString &call : calls.mid(1)) {
            const QString path = QDir(folder).filePath(cardName(call));
            const QByteArray stored = testsupport::readAll(path);
            if (expected[cardName(call)].isEmpty())
                QVERIFY(!QImage::fromData(stored, "JPEG").isNull());
            else
                QCOMPARE(stored, expected[cardName(call)]);
            QCOMPARE(QFileInfo(path).lastModified(), cardtest::Qso);
        }
        // A deleted folder took DL1ABC's card with it. Its row is no longer marked, so the next
        // run does not fetch it again and two files remain instead of three.
        QCOMPARE(entries(folder).size(), folderFault == u"deleted" ? 2 : 3);
    }
};

int runCardServiceTests(int argc, char **argv)
{
    TestCardService test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cardservice.moc"
