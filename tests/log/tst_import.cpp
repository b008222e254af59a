// SPDX-License-Identifier: GPL-3.0-or-later
// The log import end to end over a real loopback socket: inbox page, inbox file, rows.
#include "DemoData.h"
#include "FakeService.h"
#include "TestSupport.h"
#include "common/DateText.h"
#include "log/AdifImport.h"
#include "log/ImportOperation.h"
#include "service/Requests.h"
#include "service/ServiceClient.h"

#include <QDir>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <numeric>

using namespace Qt::StringLiterals;

// Runs the log import against a fake service on the loopback interface and checks what comes out:
// rows, counts, events, error texts and the requests sent. Most tests set the answers for the
// inbox page and the log file, call runAgainst(), which collects the events of runImport() in a
// Recorded, and compare that with the table row. The last tests call readLogFile() directly, with
// bytes and no network. One service object is shared by the tests, so init() clears its answers
// and its record of requests before each run.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {
// For tests in which the service stalls or drops the connection, so that they need not sit out the
// ten seconds runAgainst() allows by default.
constexpr int ShortTimeoutMs = 300;
const QByteArray InboxPath = "/qslcard/DownloadInbox.cfm";
const QByteArray FilePath = DemoData::inboxFilePath(u"K1ABC_inbox.adi"_s);

using testsupport::inboxLog;

// A record of `call` on 7 March 2010 at 09:05 with further fields.
QString rec(const QString &call, const QString &more = {})
{
    // The length in the tag is worked out from the call, so rec("UA3A") begins "<CALL:4>UA3A ".
    // Text in more should end with a blank, since <EOR> follows directly.
    return u"<CALL:"_s + QString::number(call.size()) + u'>' + call
        + u" <QSO_DATE:8:D>20100307 <TIME_ON:4>0905 <BAND:3>20M <MODE:3>SSB "_s + more + u"<EOR>"_s;
}

// What one import reported, each list in the order of its events, so that tests can check
// sequences as well as totals.
struct Recorded
{
    ImportOutcome outcome;
    std::vector<LogRow> rows;
    QList<int> meter, progress, batches;
    QList<QPair<int, int>> counters;
};

// Runs one import to its end and returns what it reported. The parameters are taken by value so
// that a login can be filled in without touching the caller's copy. An exception from runImport()
// passes through, which the test of an unsafe file name relies on.
Recorded runAgainst(
    const FakeService &service, ImportParams params, int timeoutMs = 10000, int batchSize = 2000)
{
    Recorded r;
    ImportEvents ev;
    ev.meter = [&](int v) { r.meter << v; };
    ev.progress = [&](int v) { r.progress << v; };
    ev.rows = [&](LogRows &&batch) {
        // The size is noted before the rows are moved out, so batches shows how the rows were
        // split while rows joins them again.
        r.batches << batch.size();
        for (LogRow &row : batch.toVector())
            r.rows.push_back(std::move(row));
    };
    ev.counters = [&](int read, int load) { r.counters << qMakePair(read, load); };
    ServiceClient client(service.baseUrl(), timeoutMs);
    // The defaults are put in when the login is empty, so most tests can pass {}. The expected
    // request lines contain these two values.
    if (params.login.isEmpty()) {
        params.login = u"K1ABC"_s;
        params.password = u"pw"_s;
    }
    r.outcome = runImport(client, params, ev, batchSize);
    return r;
}

QStringList calls(const std::vector<LogRow> &rows)
{
    QStringList out;
    for (const LogRow &row : rows)
        out << row.cells[LogCol::Call];
    return out;
}
} // namespace

class TestImport : public QObject
{
    Q_OBJECT

    FakeService m_service;

    // Gives the page and the file it links to together: the name on the page must match FilePath,
    // or the import would ask for a path with no answer set. Later calls replace the answers.
    void serve(const QByteArray &file)
    {
        m_service.setAnswer(InboxPath, FakeAnswer::ok(DemoData::inboxPage(u"K1ABC_inbox.adi"_s)));
        m_service.setAnswer(FilePath, FakeAnswer::ok(file));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected dates, such as 07.03.2010, and the digit grouping in messages are in
        // Russian form, so the locale must not come from the machine.
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // Log times are UTC; a local zone with daylight saving must not shift or drop any of them.
        qputenv("TZ", "Europe/Berlin");
        // The C library may go on using the zone it read before, so it has to be told of the
        // changed variable.
        tzset();
    }
    // Qt Test calls this before each test function and each of its table rows, so the request
    // counts below start from zero.
    void init()
    {
        m_service.clearAnswers();
        m_service.clearRecord();
    }

    void rows_data()
    {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<bool>("bom");
        QTest::addColumn<bool>("unique");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("recordsRead");
        QTest::newRow("header lines only") << QStringList() << false << true << QStringList() << 0;
        // A record without CALL makes no row but is still counted as read: three read, two rows.
        QTest::newRow("one of three without CALL")
            << QStringList { rec(u"DL1AB"_s), u"<QSO_DATE:8:D>20100307 <TIME_ON:4>0905 <EOR>"_s,
                   rec(u"UA3A"_s) }
            << false << true << QStringList { u"DL1AB"_s, u"UA3A"_s } << 3;
        // The call here is three blanks, which is as good as none. With the empty line that gives
        // three records read and one row.
        QTest::newRow("blank CALL and an empty line count as read")
            << QStringList { rec(u"DL1AB"_s), u"<CALL:3>    <QSO_DATE:8>20100307 <EOR>"_s, QString() }
            << false << true << QStringList { u"DL1AB"_s } << 3;
        // The third record repeats the first in other letter case. With unique on, the row that
        // stays shows the call as first written, dl1ab, and the dropped repeat still counts as
        // read.
        const QStringList repeats { rec(u"dl1ab"_s), rec(u"UA3A"_s), rec(u"DL1AB"_s) };
        QTest::newRow("unique on: the first of a call in any case")
            << repeats << false << true << QStringList { u"dl1ab"_s, u"UA3A"_s } << 3;
        QTest::newRow("unique off: every record")
            << repeats << false << false << QStringList { u"dl1ab"_s, u"UA3A"_s, u"DL1AB"_s } << 3;
        QTest::newRow("UTF-8 byte-order mark before the header")
            << QStringList { rec(u"DL1AB"_s) } << true << true << QStringList { u"DL1AB"_s } << 1;
    }
    void rows()
    {
        QFETCH(QStringList, records);
        QFETCH(bool, bom);
        QFETCH(bool, unique);
        QFETCH(QStringList, calls);
        QFETCH(int, recordsRead);
        serve(inboxLog(records, bom));
        ImportParams p;
        p.unique = unique;
        const Recorded r = runAgainst(m_service, p);
        // The local variable calls hides the helper of that name, hence the leading colons.
        QCOMPARE(::calls(r.rows), calls);
        QCOMPARE(r.outcome.recordsRead, recordsRead);
        QCOMPARE(r.outcome.rowsMade, int(calls.size()));
        QVERIFY(!r.outcome.error);
    }

    // The header ends at <EOH> within the first seven lines, else it is those seven lines; no
    // record after it is lost, and only the lines after it are counted.
    void header_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("recordsRead");
        QTest::addColumn<int>("numReadOfHead"); // of the head alone
        const QStringList two { u"DL1AB"_s, u"UA3A"_s };
        QTest::newRow("seven lines (2020)") << QByteArray(
            "ADIF 3 Export from eQSL.cc\r\nReceived eQSLs for K1ABC\r\nfor QSOs between 01-Jan-1900 and "
            "31-Dec-2100\r\nGenerated on Friday, May 1, 2020\r\n<PROGRAMID:21>eQSL.cc DownloadInBox\r\n"
            "<ADIF_Ver:5>3.1.0\r\n<EOH>\r\n")
                                            << two << 2 << 0;
        // With <EOH> on the sixth line, the seventh is already a record. Skipping a fixed seven
        // lines would lose DL1AB.
        QTest::newRow("six lines (2024): the first record on the seventh line") << QByteArray(
            "Received eQSLs for K1ABC\r\nfor QSOs between 01-Jan-1900 and 31-Dec-2100\r\n"
            "Generated on Monday, May 6, 2024\r\n<PROGRAMID:21>eQSL.cc DownloadInBox\r\n"
            "<ADIF_Ver:5>3.1.0\r\n<EOH>\r\n") << two << 2 << 0;
        QTest::newRow("<eoh> in small letters on the second line")
            << QByteArray("Received eQSLs\n<eoh>\n") << two << 2 << 0;
        QTest::newRow("without <EOH>: seven lines")
            << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n") << two << 2 << 0;
        // No <EOH> turns up, so seven lines are skipped: the six here and the record of DL1AB. One
        // record, UA3A, is left to read.
        QTest::newRow("without <EOH>: a record on the seventh line is header")
            << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n") << QStringList { u"UA3A"_s } << 1 << 0;
        // The search for <EOH> stops after seven lines, so the eighth is counted as a record
        // without a call: three read with the two real ones, and one when the head is served
        // alone.
        QTest::newRow("<EOH> on the eighth line is read as a record")
            << QByteArray("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n<EOH>\r\n") << two << 3 << 1;
    }
    void header()
    {
        QFETCH(QByteArray, head);
        QFETCH(QStringList, calls);
        QFETCH(int, recordsRead);
        QFETCH(int, numReadOfHead);
        serve(head + rec(u"DL1AB"_s).toUtf8() + "\r\n" + rec(u"UA3A"_s).toUtf8() + "\r\n");
        const Recorded r = runAgainst(m_service, {});
        QCOMPARE(::calls(r.rows), calls);
        QCOMPARE(r.outcome.recordsRead, recordsRead);
        QVERIFY(!r.outcome.error);

        // The same head with no records behind it, which shows that header lines are not counted.
        // The inbox page set by serve() is still in place.
        m_service.setAnswer(FilePath, FakeAnswer::ok(head));
        QCOMPARE(runAgainst(m_service, {}).outcome.recordsRead, numReadOfHead);
    }

    void cells_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        // The blanks are part of the expected text: 70CM in capitals gets one on either side,
        // while 70cm in the next row is turned into capitals without them.
        QTest::newRow("band 70CM as received: blanks around")
            << u"<CALL:4>UA3A <QSO_DATE:8>20100307 <TIME_ON:4>0905 <BAND:4>70CM <EOR>"_s << int(LogCol::Band)
            << u" 70CM "_s;
        QTest::newRow("band 70cm: capitals, no blanks")
            << u"<CALL:4>UA3A <QSO_DATE:8>20100307 <TIME_ON:4>0905 <BAND:4>70cm <EOR>"_s << int(LogCol::Band)
            << u"70CM"_s;
        QTest::newRow("band 20m") << u"<CALL:4>UA3A <QSO_DATE:8>20100307 <TIME_ON:4>0905 <BAND:3>20m <EOR>"_s
                                  << int(LogCol::Band) << u"20M"_s;
        QTest::newRow("four-digit TIME_ON")
            << rec(u"UA3A"_s) << int(LogCol::DateTime) << u"07.03.2010   09:05"_s;
        QTest::newRow("six-digit TIME_ON: seconds ignored")
            << u"<CALL:4>UA3A <QSO_DATE:8:D>20100307 <TIME_ON:6>090559 <EOR>"_s << int(LogCol::DateTime)
            << u"07.03.2010   09:05"_s;
        // On 28 March 2010 clocks in Berlin went from 02:00 to 03:00, so 02:30 did not exist
        // there. Reading the time as local would shift it or make it invalid.
        QTest::newRow("hour missing in local time, kept as UTC")
            << u"<CALL:4>UA3A <QSO_DATE:8:D>20100328 <TIME_ON:6>023000 <EOR>"_s << int(LogCol::DateTime)
            << u"28.03.2010   02:30"_s;
        // The tag is matched by the start of its name, and the first match wins: CALL_ALT comes
        // first, so the cell shows R1AA and not DL1AB.
        QTest::newRow("longer tag before CALL")
            << u"<CALL_ALT:4>R1AA <CALL:5>DL1AB <QSO_DATE:8>20100307 <TIME_ON:4>0905 <EOR>"_s
            << int(LogCol::Call) << u"R1AA"_s;
        // A value ends at the next '<' whatever length its tag gives: of the message "73 <3 GL
        // OM", "73" is left once the blank is trimmed.
        QTest::newRow("'<' inside QSLMSG cuts it")
            << rec(u"UA3A"_s, u"<QSLMSG:12>73 <3 GL OM <GRIDSQUARE:4>KO85 "_s) << int(LogCol::Comment)
            << u"73"_s;
        QTest::newRow("QSLMSG keeps case, ';' and quotes")
            << rec(u"UA3A"_s, u"<QSLMSG:24>Tnx \"FB\" QSO; Спасибо! "_s) << int(LogCol::Comment)
            << u"Tnx \"FB\" QSO; Спасибо!"_s;
        QTest::newRow("GRIDSQUARE in capitals")
            << rec(u"UA3A"_s, u"<GRIDSQUARE:6>ko85Ab "_s) << int(LogCol::Locator) << u"KO85AB"_s;
        QTest::newRow("MODE keeps case")
            << u"<CALL:4>UA3A <QSO_DATE:8>20100307 <TIME_ON:4>0905 <MODE:3>Ssb <EOR>"_s << int(LogCol::Mode)
            << u"Ssb"_s;
        QTest::newRow("SUBMODE keeps case")
            << rec(u"UA3A"_s, u"<SUBMODE:3>usb "_s) << int(LogCol::Submode) << u"usb"_s;
        QTest::newRow("RST_SENT") << rec(u"UA3A"_s, u"<RST_SENT:3>599 "_s) << int(LogCol::Rst) << u"599"_s;
        QTest::newRow("CALL keeps case and slash") << rec(u"ua3a/p"_s) << int(LogCol::Call) << u"ua3a/p"_s;
    }
    void cells()
    {
        QFETCH(QString, record);
        QFETCH(int, column);
        QFETCH(QString, text);
        serve(inboxLog({ record }));
        const Recorded r = runAgainst(m_service, {});
        // Checked before rows[0] is used: a record that made no row would otherwise lead to a read
        // past the end.
        QCOMPARE(r.rows.size(), size_t(1));
        QCOMPARE(r.rows[0].cells[size_t(column)], text);
    }

    void colours_uniqueOff()
    {
        // The four records cover the cases in turn: a first call, a first call with a submode, a
        // repeat with a submode, and a plain repeat. The repeat is found although dl1ab differs in
        // case from DL1AB.
        serve(inboxLog({ rec(u"DL1AB"_s), rec(u"UA3A"_s, u"<SUBMODE:3>USB "_s),
            rec(u"dl1ab"_s, u"<SUBMODE:3>FT4 "_s), rec(u"DL1AB"_s) }));
        ImportParams p;
        p.unique = false;
        const Recorded r = runAgainst(m_service, p);
        QCOMPARE(r.rows.size(), size_t(4));
        const QColor window; // invalid: the window colour
        const QList<QColor> rowColors { window, window, AdifRowBuilder::repeatColor(),
            AdifRowBuilder::repeatColor() };
        // The mode cell has a colour of its own when there is a submode, and another one when that
        // row is also a repeat. The last row is a repeat without a submode, so its mode colour
        // stays unset. Bold goes with the submode alone.
        const QList<QColor> modeColors { window, AdifRowBuilder::submodeColor(),
            AdifRowBuilder::repeatSubmodeColor(), window };
        const QList<bool> bold { false, true, true, false };
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(r.rows[size_t(i)].rowColor, rowColors[i]);
            QCOMPARE(r.rows[size_t(i)].modeColor, modeColors[i]);
            QCOMPARE(r.rows[size_t(i)].modeBold, bold[i]);
        }
    }

    void marks_fromCardFilesOnDisk()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // "/" in a call sign is "-" in its file name; a folder of a card's name is no card.
        QVERIFY(testsupport::writeAll(dir.filePath(u"R2-DL1AB_201003070905.jpg"_s), "jpeg"));
        QVERIFY(QDir(dir.path()).mkdir(u"UA3A_201003070905.jpg"_s));
        // One minute later than the QSO in the log, so this card belongs to another contact and
        // must not count for K1ABC.
        QVERIFY(testsupport::writeAll(dir.filePath(u"K1ABC_201003070906.jpg"_s), "other minute"));
        // An hour that the local zone skips (UTC in the log) still names its card.
        QVERIFY(testsupport::writeAll(dir.filePath(u"R1AA_201003280230.jpg"_s), "jpeg"));
        serve(inboxLog({ rec(u"R2/DL1AB"_s), rec(u"UA3A"_s), rec(u"K1ABC"_s),
            u"<CALL:4>R1AA <QSO_DATE:8>20100328 <TIME_ON:4>0230 <EOR>"_s }));
        ImportParams p;
        p.cardFolder = dir.path();
        const Recorded r = runAgainst(m_service, p);
        QStringList marks;
        for (const LogRow &row : r.rows) {
            QVERIFY(row.checkBox);
            marks << row.cells[LogCol::Mark];
        }
        // N means that the card is on disk already, Y that it is still to be fetched. UA3A has
        // just a folder of that name and K1ABC a card of another minute, so both are Y.
        QCOMPARE(marks, (QStringList { u"N"_s, u"Y"_s, u"Y"_s, u"N"_s }));
    }

    // A long log has its card folder listed while its rows are made: every mark is as the
    // folder has it, and the batches bring every row once, in order.
    void marks_ofALongLog_asTheFolderHasThem()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Other files, so that the listing is still under way while the first rows are made.
        for (int i = 0; i < 3000; ++i)
            QVERIFY(testsupport::writeAll(dir.filePath(u"ZZ%1_201001010000.jpg"_s.arg(i)), ""));
        QStringList records, expectedCalls, expectedMarks;
        for (int i = 0; i < 3000; ++i) {
            const QString call = u"K%1AB"_s.arg(i);
            // Every seventh call has a card, so a mark put on a neighbouring row shows up in the
            // comparison below.
            const bool card = i % 7 == 0;
            if (card)
                QVERIFY(testsupport::writeAll(dir.filePath(call + u"_201003070905.jpg"_s), "jpeg"));
            records << rec(call);
            expectedCalls << call;
            expectedMarks << (card ? u"N"_s : u"Y"_s);
        }
        serve(inboxLog(records));
        ImportParams p;
        p.cardFolder = dir.path();
        const Recorded r = runAgainst(m_service, p, 10000, 500);
        QCOMPARE(r.outcome.rowsMade, 3000);
        QCOMPARE(::calls(r.rows), expectedCalls);
        QStringList marks;
        for (const LogRow &row : r.rows)
            marks << row.cells[LogCol::Mark];
        QCOMPARE(marks, expectedMarks);
        // The total is checked and not the split, as the calls compared above already show that no
        // row is missing, doubled or out of place.
        QCOMPARE(std::accumulate(r.batches.begin(), r.batches.end(), 0), 3000);
        QCOMPARE(r.counters.last(), qMakePair(3000, 3000));
    }

    void requests_data()
    {
        QTest::addColumn<QDate>("rcvdSince");
        QTest::addColumn<QByteArray>("inboxLine");
        QTest::newRow("all") << QDate()
                             << QByteArray(
                                    "GET /qslcard/DownloadInbox.cfm?Username=K1ABC&Password=pw HTTP/1.1");
        QTest::newRow("new only")
            << QDate(2015, 1, 1)
            << QByteArray(
                   "GET /qslcard/DownloadInbox.cfm?Username=K1ABC&Password=pw&RcvdSince=20150101 HTTP/1.1");
    }
    void requests()
    {
        QFETCH(QDate, rcvdSince);
        QFETCH(QByteArray, inboxLine);
        serve(inboxLog({ rec(u"DL1AB"_s) }));
        ImportParams p;
        // An invalid date in the table stands for "all": rcvdSince is left unset and the parameter
        // must then be absent from the request.
        if (rcvdSince.isValid())
            p.rcvdSince = rcvdSince;
        runAgainst(m_service, p);
        const QList<FakeRequest> sent = m_service.requests();
        QCOMPARE(sent.size(), 2);
        // The raw request up to its first line break is the request line, so the order and the
        // spelling of the parameters are checked as sent.
        QCOMPARE(sent[0].raw.left(sent[0].raw.indexOf("\r\n")), inboxLine);
        QCOMPARE(sent[1].target, FilePath);
    }

    // No answer at all, or a page that says there is nothing new: no rows, no error.
    void nothingToRead_data()
    {
        // A column of this type needs the metatype declaration at the top, as QFETCH looks types
        // up by it.
        QTest::addColumn<FakeAnswer>("inbox");
        QTest::addColumn<FakeAnswer>("file");
        const FakeAnswer page = FakeAnswer::ok(DemoData::inboxPage(u"K1ABC_inbox.adi"_s));
        const FakeAnswer file = FakeAnswer::ok(inboxLog({ rec(u"DL1AB"_s), rec(u"UA3A"_s) }));
        QTest::newRow("inbox: connection dropped") << FakeAnswer::drop() << file;
        QTest::newRow("inbox: stall") << FakeAnswer::stall() << file;
        QTest::newRow("nothing new") << FakeAnswer::ok(DemoData::noLogEntriesPage()) << file;
        QTest::newRow("nothing new, status 404")
            << FakeAnswer::withStatus(404, "Not Found", DemoData::noLogEntriesPage()) << file;
        // The fault is set on a copy, so the good answer used by the other rows stays as it is.
        // The part of the log that did arrive must not be turned into rows.
        QTest::newRow("file: dropped in the body")
            << page << FakeAnswer(file).failing(FakeAnswer::Fault::DropInBody);
        QTest::newRow("file: stall") << page << FakeAnswer::stall();
    }
    void nothingToRead()
    {
        QFETCH(FakeAnswer, inbox);
        QFETCH(FakeAnswer, file);
        m_service.setAnswer(InboxPath, inbox);
        m_service.setAnswer(FilePath, file);
        const Recorded r = runAgainst(m_service, {}, ShortTimeoutMs);
        QVERIFY(r.rows.empty());
        // Stricter than having no rows: the rows event must not be sent at all, not even with an
        // empty batch.
        QVERIFY(r.batches.isEmpty());
        QCOMPARE(r.outcome.recordsRead, 0);
        QCOMPARE(r.outcome.rowsMade, 0);
        QVERIFY(!r.outcome.error);
    }

    // Every other answer without a log is said, never taken for "nothing new"; an error page in
    // place of the log is not read as one.
    void answerWithoutLog_isSaid_data()
    {
        QTest::addColumn<FakeAnswer>("inbox");
        QTest::addColumn<FakeAnswer>("file");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("serviceError");
        const FakeAnswer page = FakeAnswer::ok(DemoData::inboxPage(u"K1ABC_inbox.adi"_s));
        const FakeAnswer file = FakeAnswer::ok(inboxLog({ rec(u"DL1AB"_s) }));
        // The service's own words appear twice: quoted inside the message for the user, and alone
        // in serviceError. For HTTP errors and unknown pages the second stays empty.
        QTest::newRow("wrong password")
            << FakeAnswer::ok(DemoData::refusedPage()) << file
            << u"Журнал не загружен: сервер ответил \"Error: No such Username/Password found\"."_s
            << u"Error: No such Username/Password found"_s;
        QTest::newRow("no such call sign")
            << FakeAnswer::ok("<HTML><BODY>\r\nError: No such Callsign found\r\n</BODY></HTML>") << file
            << u"Журнал не загружен: сервер ответил \"Error: No such Callsign found\"."_s
            << u"Error: No such Callsign found"_s;
        QTest::newRow("inbox: 502 page")
            << FakeAnswer::withStatus(
                   502, "Bad Gateway", "<html><body><h1>502 Bad Gateway</h1></body></html>")
            << file
            << u"Журнал не загружен: сервер ответил на запрос журнала ошибкой HTTP 502 (ошибка шлюза)."_s
            << QString();
        // The page has neither a link nor a known error text, so the message quotes its beginning,
        // here the text of the title.
        QTest::newRow("unknown page")
            << FakeAnswer::ok(
                   "<HTML><HEAD><TITLE>eQSL.cc is being upgraded</TITLE></HEAD>\r\n<BODY>Back soon</BODY>")
            << file
            << u"Ответ сервера не удалось разобрать: в нем нет ссылки на файл журнала. "
               u"Начало ответа: \"eQSL.cc is being upgraded\"."_s
            << QString();
        QTest::newRow("file: error page")
            << page << FakeAnswer::withStatus(500, "Internal Server Error", "<html><body>Error</body></html>")
            << u"Журнал не загружен: сервер ответил на запрос файла журнала ошибкой HTTP 500 (внутренняя ошибка сервера)."_s
            << QString();
    }
    void answerWithoutLog_isSaid()
    {
        QFETCH(FakeAnswer, inbox);
        QFETCH(FakeAnswer, file);
        QFETCH(QString, error);
        QFETCH(QString, serviceError);
        m_service.setAnswer(InboxPath, inbox);
        m_service.setAnswer(FilePath, file);
        const Recorded r = runAgainst(m_service, {}, ShortTimeoutMs);
        QVERIFY(r.rows.empty());
        QCOMPARE(r.outcome.recordsRead, 0);
        // A missing error reads as an empty string here and fails, as each expected message has
        // text. For serviceError below, unset and empty are taken as the same.
        QCOMPARE(r.outcome.error.value_or(QString()), error);
        QCOMPARE(r.outcome.serviceError.value_or(QString()), serviceError);
    }

    // The log asked for where each form of the inbox page puts it, with the same rows.
    void logFile_whereThePageLinksIt_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("today") << int(DemoData::ServiceForm::Today)
                               << QByteArray("/downloadedfiles/K1ABC_inbox.adi");
        QTest::newRow("earlier years")
            << int(DemoData::ServiceForm::Earlier) << QByteArray("/qslcard/downloadedfiles/K1ABC_inbox.adi");
    }
    void logFile_whereThePageLinksIt()
    {
        QFETCH(int, form);
        QFETCH(QByteArray, path);
        const auto f = DemoData::ServiceForm(form);
        const std::vector<DemoData::Qso> qsos = DemoData::generate(3);
        m_service.setAnswer(InboxPath, FakeAnswer::ok(DemoData::inboxPage(u"K1ABC_inbox.adi"_s, f)));
        // The log is set at this one path, so the three rows can come in only if the import
        // followed the link on the page and did not build a fixed path.
        m_service.setAnswer(path, FakeAnswer::ok(DemoData::inboxAdif(qsos, f)));
        const Recorded r = runAgainst(m_service, {});
        QCOMPARE(m_service.requests().size(), 2);
        QCOMPARE(m_service.requests().at(1).target, path);
        QCOMPARE(r.rows.size(), size_t(3));
        QCOMPARE(r.outcome.recordsRead, 3);
        QCOMPARE(r.rows.front().cells[LogCol::Call], qsos.front().call);
    }

    void badDate_stopsWithTheRowsBefore()
    {
        // 2017 was no leap year, so 29 February does not exist. The fourth record is sound and
        // shows that reading does not go on behind the bad one.
        serve(inboxLog({ rec(u"DL1AB"_s), rec(u"UA3A"_s),
            u"<CALL:4>R1AA <QSO_DATE:8>20170229 <TIME_ON:4>1200 <EOR>"_s, rec(u"K1ABC"_s) }));
        const Recorded r = runAgainst(m_service, {});
        QVERIFY(r.outcome.error);
        QVERIFY2(r.outcome.error->contains(u"20170229"), qPrintable(*r.outcome.error));
        QCOMPARE(::calls(r.rows), (QStringList { u"DL1AB"_s, u"UA3A"_s }));
        QCOMPARE(r.outcome.recordsRead, 3);
        QCOMPARE(r.outcome.rowsMade, 2);
        // The bad record counts as read but makes no row, and the last counters must say so even
        // though the import ended with an error.
        QCOMPARE(r.counters.last(), qMakePair(3, 2));
    }

    // The user's stop (Ctrl+C) is asked between records: the rows made so far stay, as after an
    // error at a record.
    void stop_keepsTheRowsMadeSoFar()
    {
        QStringList records;
        for (const char *call : { "DL1AB", "UA3A", "R1AA", "K1ABC", "OK1XY" })
            records << rec(QString::fromLatin1(call));
        serve(inboxLog(records));
        ImportEvents ev;
        std::vector<LogRow> rows;
        int asked = 0;
        ev.rows = [&](LogRows &&batch) {
            for (LogRow &row : batch.toVector())
                rows.push_back(std::move(row));
        };
        // Answers no twice and yes the third time. As it is asked before a record is read, two
        // records are done by then.
        ev.stopped = [&] { return ++asked > 2; };
        ServiceClient client(m_service.baseUrl(), 10000);
        ImportParams params;
        params.login = u"K1ABC"_s;
        params.password = u"pw"_s;
        // Called directly, because runAgainst() sets no stop function. Batches of one row hand
        // over each row as it is made.
        const ImportOutcome out = runImport(client, params, ev, 1);
        QCOMPARE(::calls(rows), (QStringList { u"DL1AB"_s, u"UA3A"_s }));
        QCOMPARE(out.recordsRead, 2);
        QCOMPARE(out.rowsMade, 2);
        QVERIFY(!out.error);
    }

    void fileNameLeavingTheFolder_isNotRequested()
    {
        m_service.setAnswer(InboxPath, FakeAnswer::ok(DemoData::inboxPage(u"../../x.adi"_s)));
        // Any path would be answered with a log, so a request for the unsafe name would succeed
        // and show up in the count below.
        m_service.setAnswer(FakeRoute::any(), FakeAnswer::ok(inboxLog({ rec(u"DL1AB"_s) })));
        QVERIFY_THROWS_EXCEPTION(Requests::UnsafeFileName, runAgainst(m_service, {}));
        QCOMPARE(m_service.requests().size(), 1); // the inbox page only
    }

    void fileNameWithBlankAndHash_requestedAsNamed()
    {
        const QString name = u"K1ABC inbox#1.adi"_s;
        m_service.setAnswer(InboxPath, FakeAnswer::ok(DemoData::inboxPage(name)));
        // The blank must go out as %20 and the hash as %23. A bare '#' begins the fragment of a
        // URL, so the service would be asked for a shorter name.
        m_service.setAnswer(DemoData::inboxFilePath(u"K1ABC%20inbox%231.adi"_s),
            FakeAnswer::ok(inboxLog({ rec(u"DL1AB"_s) })));
        const Recorded r = runAgainst(m_service, {});
        QCOMPARE(::calls(r.rows), QStringList { u"DL1AB"_s });
    }

    void events_meterProgressBatches()
    {
        QStringList records;
        for (const char *call : { "DL1AB", "UA3A", "R1AA", "K1ABC", "OK1XY" })
            records << rec(QString::fromLatin1(call));
        serve(inboxLog(records));
        const Recorded r = runAgainst(m_service, {}, 10000, 2);
        // Each request moves the meter to 3 and back to 2, and an import makes two requests. With
        // nothing new there is no request for the file, so one pair is left, as checked at the
        // end.
        QCOMPARE(r.meter, (QList<int> { 3, 2, 3, 2 }));
        // Twelve lines: record k of lines 7..11 reports k * 100 div 11.
        QCOMPARE(r.progress, (QList<int> { 63, 72, 81, 90, 100 }));
        QCOMPARE(r.batches, (QList<int> { 2, 2, 1 }));
        // The counters come with each batch, after its rows: with five rows in batches of two, the
        // last batch holds one row and brings them to 5.
        QCOMPARE(r.counters, (QList<QPair<int, int>> { { 2, 2 }, { 4, 4 }, { 5, 5 } }));
        QCOMPARE(r.rows.size(), size_t(5));

        m_service.setAnswer(InboxPath, FakeAnswer::ok(DemoData::noLogEntriesPage()));
        const Recorded none = runAgainst(m_service, {});
        QCOMPARE(none.meter, (QList<int> { 3, 2 }));
        QVERIFY(none.progress.isEmpty());
    }

    // The rows are read from the file's bytes as received: every kind of line end, a last line
    // without one, comments in UTF-8 and in Latin-1 (not UTF-8: each such byte reads as U+FFFD,
    // as the answer text reads it), and a folder named like a card file, which is no card.
    void bytesToRows_lineEndsTextAndCards()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(u"UA3A_201003070905.jpg"_s));
        QVERIFY(testsupport::writeAll(dir.filePath(u"DL1AB_201003070905.jpg"_s), "jpeg"));
        QByteArray file = inboxLog({});
        // Without a byte-order mark the text is in the system's code page (UTF-8 on Linux).
        const auto inCodePage
            = [](const QString &text) { return testsupport::inSystemCodePage(text).value_or(""); };
        file += inCodePage(rec(u"DL1AB"_s, u"<QSLMSG:9>Привет "_s)) + "\n";
        // The byte is put in after the conversion to the code page, so that it reaches the import
        // as it is. This line ends in a lone carriage return, which must part it from the next
        // record.
        file += inCodePage(rec(u"UA3A"_s)).replace("<EOR>", "<QSLMSG:6>Caf\xE9 73 <EOR>") + "\r";
        file += inCodePage(rec(u"R1AA"_s)) + "\r\n";
        file += inCodePage(rec(u"K1ABC"_s, u"<QSLMSG:3>end "_s)); // no line end
        serve(file);
        ImportParams p;
        p.cardFolder = dir.path();
        const Recorded r = runAgainst(m_service, p);
        QVERIFY(!r.outcome.error);
        QCOMPARE(r.outcome.recordsRead, 4);
        QCOMPARE(::calls(r.rows), (QStringList { u"DL1AB"_s, u"UA3A"_s, u"R1AA"_s, u"K1ABC"_s }));
        QStringList comments, marks;
        for (const LogRow &row : r.rows) {
            comments << row.cells[LogCol::Comment];
            marks << row.cells[LogCol::Mark];
        }
        // A byte that is no UTF-8 reads as U+FFFD; a single-byte code page has a letter for it.
        const QString cafe = QStringDecoder(QStringDecoder::System).decode(QByteArrayView("Caf\xE9 73"));
        QCOMPARE(comments, (QStringList { u"Привет"_s, cafe, QString(), u"end"_s }));
        QCOMPARE(marks, (QStringList { u"N"_s, u"Y"_s, u"Y"_s, u"Y"_s }));
        // The last line has no line end, yet its fields must be read as fully as those of the
        // first record, which has the same date and time.
        QCOMPARE(r.rows[0].cells[LogCol::DateTime], r.rows[3].cells[LogCol::DateTime]);
    }

    // A log larger than the bound is not read in part: no rows, and a message that names the
    // bound. One at the bound is read whole. Known length and chunked bodies alike.
    void logLimit_saysSoAndKeepsNothing_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("known length") << false;
        QTest::newRow("chunked") << true;
    }
    void logLimit_saysSoAndKeepsNothing()
    {
        QFETCH(bool, chunked);
        QStringList records;
        for (int i = 0; i < 100; ++i)
            records << rec(u"DL%1AB"_s.arg(i));
        const QByteArray file = inboxLog(records);
        auto serveAs = [&](const QByteArray &bytes) {
            m_service.setAnswer(InboxPath, FakeAnswer::ok(DemoData::inboxPage(u"K1ABC_inbox.adi"_s)));
            FakeAnswer answer = FakeAnswer::ok(bytes);
            // A chunked body does not tell its length beforehand, so the bound has to be noticed
            // while the pieces arrive.
            if (chunked)
                answer.chunked().pieces = 7;
            m_service.setAnswer(FilePath, answer);
        };
        serveAs(file);
        ImportParams p;
        // One byte below the size of the file, the smallest excess there can be. Together with the
        // run at the exact size below, this fixes the bound as inclusive.
        p.maxLogBytes = file.size() - 1;
        const Recorded over = runAgainst(m_service, p);
        QVERIFY(over.rows.empty());
        QCOMPARE(over.outcome.recordsRead, 0);
        QVERIFY(over.outcome.error);
        // The number must be grouped as in Russian text, so the expected part is made with that
        // locale and not written out.
        QVERIFY2(over.outcome.error->contains(
                     u"%1 байт"_s.arg(QLocale(QLocale::Russian).toString(file.size() - 1))),
            qPrintable(*over.outcome.error));

        p.maxLogBytes = file.size();
        const Recorded at = runAgainst(m_service, p);
        QVERIFY(!at.outcome.error);
        QCOMPARE(at.outcome.rowsMade, 100);
        QVERIFY(byteSizeText(ImportParams::DefaultMaxLogBytes).startsWith(u"1 ГиБ ("));
    }

    // The inbox page's own bound is the client's: an answer beyond it names that bound too,
    // instead of looking like "nothing new".
    void inboxPageOverTheBound_saysSo()
    {
        // Only the header is sent, with a length beyond the client's bound, so the import has to
        // refuse on the announced length without a body to read.
        m_service.setAnswer(
            InboxPath, FakeAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n"));
        const Recorded r = runAgainst(m_service, ImportParams());
        QVERIFY(r.rows.empty());
        QVERIFY(r.outcome.error);
        QCOMPARE(*r.outcome.error,
            u"Журнал не загружен: ответ сервера на запрос журнала больше %1 — это предел программы."_s.arg(
                byteSizeText(ServiceClient::DefaultMaxBodyBytes)));
    }

    // A stop between lines ends the reading there (closing the window does not wait for the
    // rest of a large log); a log of bare line breaks makes no row and holds no row store.
    void readLogFile_stopsBetweenLines()
    {
        QStringList records;
        for (int i = 0; i < 10; ++i)
            records << rec(u"DL%1AB"_s.arg(i));
        int asked = 0;
        // Says no four times, then yes, which leaves four records read. Header lines therefore do
        // not ask, or the count would be lower.
        const ImportOutcome stopped
            = readLogFile(inboxLog(records), {}, {}, [&asked] { return ++asked > 4; });
        QCOMPARE(stopped.recordsRead, 4);
        QCOMPARE(stopped.rowsMade, 4);

        // The first seven line breaks pass as the header without <EOH>. The other 99993 empty
        // lines count as read, and nothing is added after the last break.
        const ImportOutcome breaks = readLogFile(QByteArray(100000, '\n'), {}, {});
        QCOMPARE(breaks.recordsRead, 100000 - 7);
        QCOMPARE(breaks.rowsMade, 0);
    }
    // The log as the download leaves it is read as its bytes are: its part already read goes
    // back to the system on the way, and no row made after that misses a byte. Logs of several
    // huge pages, with short records, long ones and lines in other scripts.
    void readLogFile_downloadedLogReadsAsItsBytes()
    {
        QStringList records;
        for (int i = 0; i < 60000; ++i) {
            // A long message in every seventh record and Cyrillic in every eleventh of the rest
            // vary the line lengths and the bytes per character. The letter changes with i, so
            // text taken from a wrong place is noticed.
            const QString more = i % 7 == 0 ? u"<QSLMSG:200>"_s + QString(200, QChar(u'a' + i % 26)) + u' '
                : i % 11 == 0               ? u"<QSLMSG:12>Спасибо %1 "_s.arg(i)
                                            : QString();
            records << rec(u"R%1AB"_s.arg(i), more);
        }
        const QByteArray file = inboxLog(records);
        // Guards the premise: the log must be larger than three pages of 2 MiB, or there would be
        // little to hand back on the way.
        QVERIFY(file.size() > 3 * 2 * 1024 * 1024);
        // Takes either kind of buffer, so both logs go through the same steps and settings. The
        // rows are returned after the reading has ended, so they must hold their text without the
        // caller's buffer.
        const auto read = [](auto bytes) {
            LogRows rows;
            ImportEvents ev;
            ev.rows = [&rows](LogRows &&batch) { rows.append(std::move(batch)); };
            ImportParams p;
            p.unique = false;
            const ImportOutcome out = readLogFile(std::move(bytes), p, ev, {}, 500);
            return std::make_pair(out.rowsMade, std::move(rows));
        };
        LargeBuffer downloaded;
        downloaded.append(file.constData(), file.size());
        // The buffer is given away here, which lets the reader release parts of it. The plain byte
        // array is read next as the measure.
        const auto [loaded, rows] = read(std::move(downloaded));
        const auto [expectedLoaded, expected] = read(file);
        QCOMPARE(loaded, 60000);
        QCOMPARE(expectedLoaded, loaded);
        // Compared once both readings are over, so a cell that relied on bytes already given back
        // would differ from its counterpart.
        for (int i = 0; i < loaded; ++i) {
            for (int c = 0; c < LogCol::Count; ++c)
                QCOMPARE(rows.cell(i, c), expected.cell(i, c));
        }
    }
};

// Runs without a GUI application object. The colours compared above are plain values and do not
// need one.
QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
