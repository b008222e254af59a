// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoData.h"
#include "FakeService.h"
#include "TestSupport.h"
#include "log/CardFile.h"
#include "service/Answers.h"
#include "service/Requests.h"
#include "service/ServiceClient.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

// Lets the data tables carry whole scripted answers and HTTP versions as column values, which
// addColumn and QFETCH handle through Qt's meta-type system. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(FakeAnswer)
Q_DECLARE_METATYPE(HttpVersion)

namespace {
constexpr int ShortTimeoutMs = 300;
constexpr int PatientTimeoutMs = 60000; // for exchanges that end without the stall limit

QByteArray requestHead(const QByteArray &target, const QByteArray &version, quint16 port)
{
    return "GET " + target + " HTTP/" + version + "\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nKeep-Alive: 300\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/4.0 (compatible; "
          "Synapse)\r\n\r\n";
}

#ifdef Q_OS_LINUX
// The process's address space limited to what it uses now plus `headroom`, while it lives.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(qint64 headroom)
    {
        QFile status(u"/proc/self/status"_s);
        qint64 usedKiB = -1;
        if (status.open(QIODevice::ReadOnly))
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmSize:"))
                    usedKiB = line.mid(7).trimmed().split(' ').value(0).toLongLong();
        if (usedKiB < 0 || getrlimit(RLIMIT_AS, &m_old) != 0)
            return;
        rlimit limited = m_old;
        limited.rlim_cur = rlim_t(usedKiB * 1024 + headroom);
        m_set = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (m_set)
            setrlimit(RLIMIT_AS, &m_old);
    }
    bool isSet() const { return m_set; }

private:
    rlimit m_old {};
    bool m_set = false;
};
#endif

// The client library's English may stand only in parentheses, after the program's words.
bool russianBeforeParentheses(const QString &text)
{
    static const QRegularExpression latin(u"[A-Za-z]{2,}"_s);
    return !latin.match(text.section(u'(', 0, 0)).hasMatch();
}

// Reads the literals as UTF-8, so the expected lines may contain Cyrillic whatever the system code
// page is.
QStringList lines(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}
} // namespace

class TestService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // ---- requests on the wire ----

    void encode_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("unchanged set") << u"aZ09-._~/"_s << u"aZ09-._~/"_s;
        QTest::newRow("query syntax") << u"p&s=s?#+"_s << u"p%26s%3Ds%3F%23%2B"_s;
        QTest::newRow("blank and percent") << u"a b%"_s << u"a%20b%25"_s;
        QTest::newRow("utf-8 bytes, upper hex") << u"пä"_s << u"%D0%BF%C3%A4"_s;
    }
    void encode()
    {
        QFETCH(QString, value);
        QFETCH(QString, encoded);
        QCOMPARE(Requests::encode(value), encoded);
    }

    void request_rawBytes_data()
    {
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<HttpVersion>("version");
        QTest::addColumn<QByteArray>("requestLine"); // target and version as they must arrive
        const QString stamp = CardFile::qsoStamp(QDateTime(QDate(2010, 3, 7), QTime(9, 5, 41)));
        QTest::newRow("member page") << Requests::memberPage(u"K1ABC"_s) << HttpVersion::V1_1
                                     << QByteArray("/Member.cfm?K1ABC 1.1");
        QTest::newRow("inbox check") << Requests::inboxCheck(u"K1ABC"_s, u"s3cret"_s, QDate(2012, 1, 2))
                                     << HttpVersion::V1_1
                                     << QByteArray("/qslcard/DownloadInBox.cfm?UserName=K1ABC&Password=s3cret"
                                                   "&RcvdSince=20120102 1.1");
        QTest::newRow("inbox full, password with &")
            << Requests::inbox(u"K1ABC"_s, u"a&b"_s) << HttpVersion::V1_1
            << QByteArray("/qslcard/DownloadInbox.cfm?Username=K1ABC&Password=a%26b 1.1");
        QTest::newRow("inbox new only")
            << Requests::inbox(u"K1ABC"_s, u"pw"_s, QDate(2010, 3, 7)) << HttpVersion::V1_1
            << QByteArray("/qslcard/DownloadInbox.cfm?Username=K1ABC&Password=pw&RcvdSince=20100307 1.1");
        QTest::newRow("inbox file") << Requests::inboxFile(u"K1ABC_1234.adi"_s) << HttpVersion::V1_1
                                    << QByteArray("/qslcard/downloadedfiles/K1ABC_1234.adi 1.1");
        // The request names exactly the file the answer named.
        QTest::newRow("inbox file with a blank")
            << Requests::inboxFile(u"K1ABC 1234.adi"_s) << HttpVersion::V1_1
            << QByteArray("/qslcard/downloadedfiles/K1ABC%201234.adi 1.1");
        QTest::newRow("inbox file with # and ?") << Requests::inboxFile(u"a#b?c.adi"_s) << HttpVersion::V1_1
                                                 << QByteArray("/qslcard/downloadedfiles/a%23b%3Fc.adi 1.1");
        QTest::newRow("inbox file with % and non-ASCII")
            << Requests::inboxFile(u"a%41ж..adi"_s) << HttpVersion::V1_1
            << QByteArray("/qslcard/downloadedfiles/a%2541%D0%B6..adi 1.1");
        QTest::newRow("card page, 70CM, call with /")
            << Requests::cardPage(u"K1ABC"_s, u"pw"_s, u"UA9/K1ABC/P"_s, u" 70CM "_s, u"FM"_s, stamp)
            << HttpVersion::V1_0
            << QByteArray(
                   "/qslcard/GeteQSL.cfm?Username=K1ABC&Password=pw&CallsignFrom=UA9/K1ABC/P"
                   "&QSOBand=70CM&QSOMode=FM&QSOYear=2010&QSOMonth=03&QSODay=07&QSOHour=09&QSOMinute=05 1.0");
        QTest::newRow("card page, empty submode")
            << Requests::cardPage(u"K1ABC"_s, u"pw"_s, u"K1ABC"_s, u"20M"_s, QString(), u"199912312359"_s)
            << HttpVersion::V1_0
            << QByteArray("/qslcard/GeteQSL.cfm?Username=K1ABC&Password=pw&CallsignFrom=K1ABC&QSOBand=20M"
                          "&QSOMode=&QSOYear=1999&QSOMonth=12&QSODay=31&QSOHour=23&QSOMinute=59 1.0");
        QTest::newRow("card image") << u"/CFFileServlet/_cf_image/_cfimg1.PNG"_s << HttpVersion::V1_0
                                    << QByteArray("/CFFileServlet/_cf_image/_cfimg1.PNG 1.0");
    }
    void request_rawBytes()
    {
        QFETCH(QString, pathAndQuery);
        QFETCH(HttpVersion, version);
        QFETCH(QByteArray, requestLine);
        FakeService service;
        service.setAnswer(FakeRoute::any(), FakeAnswer::ok("fine"));
        ServiceClient client(service.baseUrl(), ShortTimeoutMs);
        QCOMPARE(client.get(pathAndQuery, version), std::optional<QByteArray>("fine"));
        const qsizetype blank = requestLine.lastIndexOf(' ');
        QCOMPARE(service.requests().at(0).raw,
            requestHead(requestLine.left(blank), requestLine.mid(blank + 1), service.port()));
    }

    void inboxFile_leavingTheFolderRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("dot-dot path") << u"../../x.adi"_s;
        QTest::newRow("slash") << u"a/b.adi"_s;
        QTest::newRow("absolute") << u"/etc/x.adi"_s;
        QTest::newRow("backslash") << u"..\\x.adi"_s;
        QTest::newRow("dot-dot") << u".."_s;
        QTest::newRow("dot") << u"."_s;
    }
    void inboxFile_leavingTheFolderRefused()
    {
        QFETCH(QString, name);
        try {
            Requests::inboxFile(name);
            QFAIL("the name was accepted");
        } catch (const Requests::UnsafeFileName &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(name));
        }
    }

    void connection_reuse_data()
    {
        QTest::addColumn<HttpVersion>("version");
        QTest::addColumn<bool>("serverKeepsAlive");
        QTest::addColumn<int>("connections");
        QTest::newRow("1.1 keeps the connection") << HttpVersion::V1_1 << true << 1;
        QTest::newRow("1.1, server closes") << HttpVersion::V1_1 << false << 2;
        QTest::newRow("1.0 closes though the server keeps alive") << HttpVersion::V1_0 << true << 2;
    }
    void connection_reuse()
    {
        QFETCH(HttpVersion, version);
        QFETCH(bool, serverKeepsAlive);
        QFETCH(int, connections);
        FakeService service;
        FakeAnswer answer = FakeAnswer::ok("x");
        answer.keepAlive = serverKeepsAlive;
        service.setAnswer(FakeRoute::any(), answer);
        ServiceClient client(service.baseUrl(), ShortTimeoutMs);
        QVERIFY(client.get(u"/a"_s, version));
        QVERIFY(client.get(u"/b"_s, version));
        QCOMPARE(service.connectionCount(), connections);
        QCOMPARE(service.requests().at(1).connection, connections);
    }

    void answered_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QByteArray>("body");
        const QByteArray text = "You have no log entries\r\nline two\r\n";
        QTest::newRow("content length") << FakeAnswer::ok(text) << text;
        QTest::newRow("chunked") << FakeAnswer::ok(text).trickled(3, 0).chunked() << text;
        QTest::newRow("until close") << FakeAnswer::ok(text).untilClose() << text;
        QTest::newRow("404 with a body") << FakeAnswer::withStatus(404, "Not Found", text) << text;
        QTest::newRow("500 with a body")
            << FakeAnswer::withStatus(500, "Internal Server Error", text) << text;
        QTest::newRow("empty body") << FakeAnswer::ok({}) << QByteArray();
        QTest::newRow("interim 100 skipped")
            << FakeAnswer::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
            << QByteArray("ok");
        QTest::newRow("lines end with LF alone")
            << FakeAnswer::raw("HTTP/1.1 200 OK\nContent-Length: 2\n\nok") << QByteArray("ok");
        // Each gap is well inside the time-out, the whole transfer well beyond it.
        QTest::newRow("slow but steady body")
            << FakeAnswer::ok(text).trickled(6, ShortTimeoutMs * 3 / 4 / 3) << text;
    }
    void answered()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QByteArray, body);
        FakeService service;
        service.setAnswer("/qslcard/DownloadInBox.cfm", answer);
        ServiceClient client(service.baseUrl(), ShortTimeoutMs);
        const auto got = client.get(u"/qslcard/DownloadInBox.cfm?UserName=K1ABC"_s, HttpVersion::V1_1);
        QVERIFY2(got, qPrintable(client.lastError()));
        QCOMPARE(*got, body);
    }

    void answer_with_error_status_is_read()
    {
        FakeService service;
        service.setAnswer("/qslcard/DownloadInBox.cfm",
            FakeAnswer::withStatus(404, "Not Found", "<p>You have no log entries</p>"));
        ServiceClient client(service.baseUrl(), ShortTimeoutMs);
        const auto got
            = client.get(Requests::inboxCheck(u"K1ABC"_s, u"pw"_s, QDate(2030, 1, 1)), HttpVersion::V1_1);
        QVERIFY(got);
        const auto verdict = Answers::credentials(Answers::answerText(*got));
        QVERIFY(verdict.noLogEntries);
        QVERIFY(!verdict.refused);
    }

    // Every failure is told in Russian (the client library's own detail may follow in
    // parentheses), by its class: what the user can act on.
    void noAnswer_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<QString>("reason");
        const QByteArray body(200, 'x');
        const QString silent = u"Сервер не присылает данных дольше 300 мс."_s;
        const QString broken = u"Нет ответа сервера: соединение с сервером прервано ("_s;
        const QString overBound = u"Ответ сервера больше допустимых "_s + byteSizeText(4096) + u'.';
        QTest::newRow("stall") << FakeAnswer::stall() << silent;
        QTest::newRow("answer later than the time-out")
            << FakeAnswer::ok(body).delayed(ShortTimeoutMs * 10) << silent;
        QTest::newRow("stall inside the body")
            << FakeAnswer::ok(body).failing(FakeAnswer::Fault::StallInBody) << silent;
        QTest::newRow("dropped before the body")
            << FakeAnswer::ok(body).failing(FakeAnswer::Fault::DropBeforeBody) << broken;
        QTest::newRow("dropped inside a known-length body")
            << FakeAnswer::ok(body).failing(FakeAnswer::Fault::DropInBody) << broken;
        QTest::newRow("dropped inside a chunked body")
            << FakeAnswer::ok(body).chunked().failing(FakeAnswer::Fault::DropInBody) << broken;
        QTest::newRow("closed without a word") << FakeAnswer::drop() << broken;
        QTest::newRow("body beyond the bound") << FakeAnswer::ok(QByteArray(5000, 'x')) << overBound;
        QTest::newRow("chunked body beyond the bound")
            << FakeAnswer::ok(QByteArray(5000, 'x')).chunked().trickled(5, 0) << overBound;
        QTest::newRow("length announced beyond the bound")
            << FakeAnswer::raw("HTTP/1.0 200 OK\r\nContent-Length: 1000000\r\n\r\nxyz") << overBound;
    }
    void noAnswer()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(QString, reason);
        FakeService service;
        service.queueAnswer("/card", answer);
        service.setAnswer("/next", FakeAnswer::ok("fresh"));
        // Only a stall waits for the stall limit; the rest must not meet it on a loaded machine.
        const bool stalls = reason.startsWith(u"Сервер не присылает");
        ServiceClient client(service.baseUrl(), stalls ? ShortTimeoutMs : PatientTimeoutMs);
        client.setMaxBodyBytes(4096);
        QCOMPARE(client.get(u"/card"_s, HttpVersion::V1_0), std::nullopt);
        QVERIFY2(client.lastError().startsWith(reason), qPrintable(client.lastError()));
        QVERIFY2(russianBeforeParentheses(client.lastError()), qPrintable(client.lastError()));
        QCOMPARE(client.bodyLimitHit(), reason.startsWith(u"Ответ сервера больше"));
        // Nothing of the failed exchange leaks into the next one, neither bytes nor request lines.
        QCOMPARE(client.get(u"/next"_s, HttpVersion::V1_0), std::optional<QByteArray>("fresh"));
        QCOMPARE(service.requests().constLast().raw, requestHead("/next", "1.0", service.port()));
    }

    void noAnswer_withoutService_data()
    {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        QTest::newRow("connection refused") << QString() << u"/Member.cfm?K1ABC"_s
                                            << u"Нет ответа сервера: не удается подключиться к серверу ("_s;
        QTest::newRow("unknown host") << u"http://no-such-host.invalid"_s << u"/Member.cfm?K1ABC"_s
                                      << u"Нет ответа сервера: не удается найти сервер по имени"_s;
        QTest::newRow("control character in the path")
            << u"fake"_s << u"/a\r\nX-Evil: 1"_s << u"Недопустимый адрес запроса."_s;
    }
    void noAnswer_withoutService()
    {
        QFETCH(QString, baseUrl);
        QFETCH(QString, path);
        QFETCH(QString, reason);
        FakeService service;
        service.setAnswer(FakeRoute::any(), FakeAnswer::ok("x"));
        QString base = baseUrl;
        if (base.isEmpty()) {
            FakeService gone; // its port is closed again when it goes
            base = gone.baseUrl();
        } else if (base == u"fake") {
            base = service.baseUrl();
        }
        ServiceClient client(base, PatientTimeoutMs); // a slow name service ends on its own
        QCOMPARE(client.get(path, HttpVersion::V1_1), std::nullopt);
        QVERIFY2(client.lastError().startsWith(reason), qPrintable(client.lastError()));
        QVERIFY2(russianBeforeParentheses(client.lastError()), qPrintable(client.lastError()));
        QCOMPARE(service.requestCount(), 0);
    }

    // A length is only a promise: room for it was taken at the first byte, so a server that
    // announced a gigabyte ended a run under a memory limit with std::bad_alloc thrown through
    // libcurl. Under a limit far below the announced length the exchange ends as any cut-off
    // answer does, and the next one works.
    void announcedLength_isNotTakenOnTrust()
    {
#if !defined(Q_OS_LINUX) || defined(__SANITIZE_ADDRESS__)
        QSKIP("an address space limit is tried on Linux without sanitizers only");
#else
        FakeService service;
        constexpr qint64 Announced = qint64(1536) * 1024 * 1024;
        service.queueAnswer("/log.adi",
            FakeAnswer::raw("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(Announced)
                + "\r\n\r\nADIF header"));
        service.setAnswer("/next", FakeAnswer::ok("fresh"));
        ServiceClient client(service.baseUrl(), PatientTimeoutMs);
        client.setMaxBodyBytes(2 * Announced);
        std::optional<QByteArray> first = QByteArray("untouched");
        {
            AddressSpaceLimit limit(128 * 1024 * 1024); // below the room a long log gets at once
            QVERIFY2(limit.isSet(), "no address space limit");
            first = client.get(u"/log.adi"_s, HttpVersion::V1_1);
        }
        QCOMPARE(first, std::nullopt);
        QVERIFY2(client.lastError().startsWith(u"Нет ответа сервера: соединение с сервером прервано"_s),
            qPrintable(client.lastError()));
        QCOMPARE(client.get(u"/next"_s, HttpVersion::V1_1), std::optional<QByteArray>("fresh"));
#endif
    }

    // A large answer (the inbox log) arrives whole into memory of its own, whether its length
    // is announced or not and however it is cut; beyond the bound it is refused as any answer.
    void largeAnswer_arrivesWhole_data()
    {
        QTest::addColumn<FakeAnswer>("answer");
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("whole");
        QByteArray log(3 * 1024 * 1024 + 5, '\0');
        for (qsizetype k = 0; k < log.size(); ++k)
            log[k] = char('A' + k % 23);
        FakeAnswer chunked = FakeAnswer::ok(log).chunked();
        chunked.pieces = 97;
        QTest::newRow("announced length") << FakeAnswer::ok(log) << qint64(64) * 1024 * 1024 << true;
        QTest::newRow("chunked") << chunked << qint64(64) * 1024 * 1024 << true;
        QTest::newRow("until close") << FakeAnswer::ok(log).untilClose() << qint64(64) * 1024 * 1024 << true;
        QTest::newRow("at the bound") << chunked << qint64(log.size()) << true;
        QTest::newRow("chunked beyond the bound") << chunked << qint64(2) * 1024 * 1024 << false;
        QTest::newRow("announced beyond the bound")
            << FakeAnswer::ok(log) << qint64(2) * 1024 * 1024 << false;
    }
    void largeAnswer_arrivesWhole()
    {
        QFETCH(FakeAnswer, answer);
        QFETCH(qint64, bound);
        QFETCH(bool, whole);
        FakeService service;
        service.queueAnswer("/log.adi", answer);
        service.setAnswer("/next", FakeAnswer::ok("fresh"));
        ServiceClient client(service.baseUrl(), PatientTimeoutMs);
        client.setMaxBodyBytes(bound);
        const std::optional<LargeBuffer> got = client.getLarge(u"/log.adi"_s, HttpVersion::V1_1);
        QCOMPARE(bool(got), whole);
        if (whole) {
            QVERIFY(got->view() == QByteArrayView(answer.body));
        } else {
            QCOMPARE(client.lastError(), u"Ответ сервера больше допустимых "_s + byteSizeText(bound) + u'.');
            QVERIFY(client.bodyLimitHit());
        }
        QCOMPARE(client.get(u"/next"_s, HttpVersion::V1_1), std::optional<QByteArray>("fresh"));
    }

    void body_at_the_bound_is_read()
    {
        FakeService service;
        service.setAnswer(FakeRoute::any(), FakeAnswer::ok(QByteArray(4096, 'x')).chunked().trickled(4, 0));
        ServiceClient client(service.baseUrl(), ShortTimeoutMs);
        client.setMaxBodyBytes(4096);
        QCOMPARE(client.get(u"/img.png"_s, HttpVersion::V1_0)->size(), 4096);
    }

    void cancel_fromAnotherThread_endsExchange()
    {
        FakeService service;
        service.setAnswer(FakeRoute::any(), FakeAnswer::stall());
        ServiceClient client(service.baseUrl(), 600000); // only the cancel can end it
        std::optional<QByteArray> got = QByteArray("untouched");
        std::thread worker([&] { got = client.get(u"/Member.cfm?K1ABC"_s, HttpVersion::V1_1); });
        QVERIFY(service.waitForRequests(1));
        client.cancel();
        worker.join();
        QCOMPARE(got, std::nullopt);
        // Every later exchange of a cancelled client ends at once, without reaching the service.
        QCOMPARE(client.get(u"/Member.cfm?K1ABC"_s, HttpVersion::V1_1), std::nullopt);
        QCOMPARE(service.requestCount(), 1);
    }

    // An answer sent a byte at a time kept the exchange alive for ever: each byte restarted the
    // stall time-out. The overall deadline follows from what the exchange may carry.
    void crawlingAnswer_endsAtTheDeadline()
    {
        FakeService service;
        // 200 pieces 30 ms apart: six seconds of a steady trickle, no gap near the stall limit.
        service.setAnswer(FakeRoute::any(), FakeAnswer::ok(QByteArray(200, 'x')).trickled(200, 30));
        ServiceClient client(service.baseUrl(), ShortTimeoutMs);
        client.setMaxBodyBytes(1000); // deadline: 300 ms + 1000 bytes at 64 KiB/s
        QCOMPARE(client.get(u"/qslcard/downloadedfiles/log.adi"_s, HttpVersion::V1_1), std::nullopt);
        QVERIFY2(client.lastError().contains(u"слишком медленно"_s), qPrintable(client.lastError()));
    }

    void deadline_followsTheBodyBound()
    {
        // The deadline is the stall limit plus the time the largest allowed body takes at 64
        // KiB/s. For 16 MiB that is 16777216 / 65536 = 256 s, so 90000 ms becomes 346000 ms. With
        // a bound of zero only the stall limit is left.
        QCOMPARE(ServiceClient::deadlineMs(ServiceClient::DefaultMaxBodyBytes, 90000), 90000 + 1024 * 1000);
        QCOMPARE(ServiceClient::deadlineMs(16 * 1024 * 1024, 90000), 90000 + 256 * 1000);
        QCOMPARE(ServiceClient::deadlineMs(0, 500), 500);
    }

    // Ctrl+C of a card run: once the stop has been set for the grace, the crawling exchange ends.
    void stopFlag_endsTheExchangeAfterTheGrace()
    {
        FakeService service;
        service.setAnswer("/slow", FakeAnswer::ok(QByteArray(200, 'x')).trickled(200, 30));
        service.setAnswer("/fast", FakeAnswer::ok("card"));
        ServiceClient client(service.baseUrl(), 600000);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        client.abortWhenStopped(stop, 100);
        // Not set: the flag changes nothing.
        QCOMPARE(client.get(u"/fast"_s, HttpVersion::V1_0), std::optional<QByteArray>("card"));
        std::optional<QByteArray> got = QByteArray("untouched");
        std::thread worker([&] { got = client.get(u"/slow"_s, HttpVersion::V1_0); });
        QVERIFY(service.waitForRequests(2));
        stop->store(true);
        worker.join();
        QCOMPARE(got, std::nullopt);
        QCOMPARE(client.lastError(), u"Обмен с сервером прерван."_s);
        // Cleared for the next run: exchanges go through again.
        stop->store(false);
        QCOMPARE(client.get(u"/fast"_s, HttpVersion::V1_0), std::optional<QByteArray>("card"));
    }

    // ---- answer text and readers ----

    void answerText_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("CR LF, CR, LF") << QByteArray("a\r\nb\rc\nd") << lines({ "a", "b", "c", "d" });
        QTest::newRow("trailing break adds no line") << QByteArray("a\r\n") << lines({ "a" });
        QTest::newRow("empty line kept") << QByteArray("a\n\nb\r\r\n") << lines({ "a", "", "b", "" });
        QTest::newRow("NUL ends the text") << QByteArray("ab\r\nc\0d\r\ne", 11) << lines({ "ab", "c" });
        QTest::newRow("UTF-8 mark dropped")
            << QByteArray("\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8\n2") << lines({ "При", "2" });
        // Without a mark the system code page applies: UTF-8 on Linux, the ANSI code page on
        // Windows (1251 on a Russian system).
        if (const auto bytes = testsupport::inSystemCodePage(u"При\n2"_s))
            QTest::newRow("no mark") << *bytes << lines({ "При", "2" });
        QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE"
                                                 "a\0\r\0\n\0\x1F\x04",
            10) << lines({ "a", "П" });
        QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF\0a\0\r\0\n\x04\x1F", 10) << lines({ "a", "П" });
    }
    void answerText()
    {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, lines);
        QCOMPARE(Answers::answerText(document), lines);
    }

    // Line breaks and a NUL anywhere (CR LF, a CR alone, runs of breaks, a CR at the end or
    // before the NUL): the lines are those of a plain reading, byte by byte.
    void answerText_breaksAnywhere()
    {
        const auto plain = [](const QByteArray &document) {
            QStringList out;
            QString line;
            bool open = false; // a line has begun since the last break
            const qsizetype end = document.contains('\0') ? document.indexOf('\0') : document.size();
            for (qsizetype i = 0; i < end; ++i) {
                const char c = document[i];
                if (c == '\r' || c == '\n') {
                    out << line;
                    line.clear();
                    open = false;
                    if (c == '\r' && i + 1 < end && document[i + 1] == '\n')
                        ++i;
                } else {
                    line += QLatin1Char(c);
                    open = true;
                }
            }
            if (open)
                out << line;
            return out;
        };
        quint32 state = 12345;
        const auto random = [&state](quint32 bound) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % bound;
        };
        for (int round = 0; round < 3000; ++round) {
            QByteArray document(qsizetype(random(70)), 'a');
            const quint32 breaks = random(4) == 0 ? 2 : 5; // now and then a text of breaks mostly
            for (char &c : document) {
                const quint32 pick = random(breaks + 2);
                c = pick == 0 ? '\r' : pick == 1 ? '\n' : pick == 2 && random(40) == 0 ? '\0' : 'a';
            }
            QCOMPARE(Answers::answerText(document), plain(document));
        }
    }

    // Where the inbox page puts the log, as the service writes it today and wrote it before, and
    // what every other page says. "request": the log file's path as asked for, "refused" when
    // the link would lead elsewhere; "text": the words of an error line or of a page not understood.
    void inboxAnswer_data()
    {
        using Kind = Answers::InboxAnswer::Kind;
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("text");
        const QString old = u"<UL>\r\n<LI><A HREF=\"downloadedfiles/"_s;
        QTest::newRow("earlier form") << old + u"K1ABC123.adi\">.ADI file</A>"_s << int(Kind::LogLink)
                                      << u"/qslcard/downloadedfiles/K1ABC123.adi"_s << QString();
        QTest::newRow("today's form")
            << QString::fromUtf8(DemoData::inboxPage(u"k1abc1234.adi"_s)) << int(Kind::LogLink)
            << u"/downloadedfiles/k1abc1234.adi"_s << QString();
        QTest::newRow("today's form, the .txt link first")
            << u"<LI><A HREF=\"../downloadedfiles/a.txt\">.TXT</A>\r\n<LI><A HREF=\"../downloadedfiles/a.adi\">"_s
            << int(Kind::LogLink) << u"/downloadedfiles/a.adi"_s << QString();
        QTest::newRow("small letters, the earlier folder")
            << u"<li><a href=\"downloadedfiles/x.adi\">"_s << int(Kind::LogLink)
            << u"/qslcard/downloadedfiles/x.adi"_s << QString();
        QTest::newRow("single quotes, mixed case")
            << u"<a class=x HREF = '../DownloadedFiles/X.ADI'>"_s << int(Kind::LogLink)
            << u"/DownloadedFiles/X.ADI"_s << QString();
        QTest::newRow("absolute on the service host")
            << u"<a href=\"http://127.0.0.1:8080/downloadedfiles/x.adi\">"_s << int(Kind::LogLink)
            << u"/downloadedfiles/x.adi"_s << QString();
        QTest::newRow("blank and # in the name")
            << u"<a href=\"../downloadedfiles/K1ABC inbox#1.adi\">"_s << int(Kind::LogLink)
            << u"/downloadedfiles/K1ABC%20inbox%231.adi"_s << QString();
        QTest::newRow("absolute on another host")
            << u"<a href=\"http://evil.example/downloadedfiles/x.adi\">"_s << int(Kind::LogLink)
            << u"refused"_s << QString();
        QTest::newRow("another port") << u"<a href=\"http://127.0.0.1:9090/downloadedfiles/x.adi\">"_s
                                      << int(Kind::LogLink) << u"refused"_s << QString();
        QTest::newRow("user info")
            << u"<a href=\"http://127.0.0.1:8080@evil.example/downloadedfiles/x.adi\">"_s
            << int(Kind::LogLink) << u"refused"_s << QString();
        QTest::newRow("second authority") << u"<a href=\"//evil.example/downloadedfiles/x.adi\">"_s
                                          << int(Kind::LogLink) << u"refused"_s << QString();
        QTest::newRow("backslash") << u"<a href=\"/\\evil.example/downloadedfiles/x.adi\">"_s
                                   << int(Kind::LogLink) << u"refused"_s << QString();
        QTest::newRow("control character") << u"<a href=\"../a\tb/downloadedfiles/x.adi\">"_s
                                           << int(Kind::LogLink) << u"refused"_s << QString();
        QTest::newRow("out of the folder again") << u"<a href=\"../downloadedfiles/../../x.adi\">"_s
                                                 << int(Kind::LogLink) << u"refused"_s << QString();
        QTest::newRow("earlier form, out of the folder")
            << old + u"../evil.adi\">"_s << int(Kind::LogLink) << u"refused"_s << QString();
        QTest::newRow("earlier form, quote as the 100th character")
            << old + QString(99, u'n') + u'"' << int(Kind::LogLink)
            << u"/qslcard/downloadedfiles/"_s + QString(99, u'n') << QString();
        QTest::newRow("earlier form, no quote within 100 characters")
            << old + QString(100, u'n') + u'"' << int(Kind::LogLink) << u"/qslcard/downloadedfiles/"_s
            << QString();
        QTest::newRow("nothing new") << QString::fromUtf8(DemoData::noLogEntriesPage())
                                     << int(Kind::NothingNew) << QString() << QString();
        QTest::newRow("wrong password")
            << QString::fromUtf8(DemoData::refusedPage()) << int(Kind::ServiceError) << QString()
            << u"Error: No such Username/Password found"_s;
        QTest::newRow("an error line in markup")
            << u"<P><B>Error:</B> No such Callsign\x1b found</P>"_s << int(Kind::ServiceError) << QString()
            << u"Error: No such Callsign found"_s;
        QTest::newRow("unknown page: its first line with text")
            << u"<HTML>\r\n<HEAD><TITLE>Maintenance</TITLE></HEAD>\r\n<BODY>Back soon</BODY>"_s
            << int(Kind::Unreadable) << QString() << u"Maintenance"_s;
        QTest::newRow("built, but no link to the log")
            << u"<H2>Your ADIF log file has been built</H2>\r\n<a href=\"downloadedfiles\">try again</a>"_s
            << int(Kind::Unreadable) << QString() << u"Your ADIF log file has been built"_s;
        QTest::newRow("empty page") << QString() << int(Kind::Unreadable) << QString() << QString();
    }
    void inboxAnswer()
    {
        QFETCH(QString, page);
        QFETCH(int, kind);
        QFETCH(QString, request);
        QFETCH(QString, text);
        const Answers::InboxAnswer answer
            = Answers::inboxAnswer(Answers::answerText(page.toUtf8()), u"http://127.0.0.1:8080"_s);
        QCOMPARE(int(answer.kind), kind);
        QCOMPARE(answer.text, text);
        if (answer.kind != Answers::InboxAnswer::Kind::LogLink)
            return;
        try {
            QCOMPARE(Requests::inboxFile(answer.log.folder, answer.log.fileName, answer.log.link), request);
        } catch (const Requests::UnsafeFileName &e) {
            QCOMPARE(u"refused"_s, request);
            QVERIFY(QString::fromUtf8(e.what()).contains(answer.log.link));
        }
    }

    void accountState_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("notRegistered");
        QTest::addColumn<QString>("start"); // null: no period
        QTest::addColumn<QString>("end");
        const QString good
            = u"Effective dates at this QTH: \t01-Jan-2000 00:00 to \t31-Dec-2030 23:59 more"_s;
        QTest::newRow("validity line")
            << QStringList { u"<p>"_s, good } << false << u"01-Jan-2000 00:00"_s << u"31-Dec-2030 23:59"_s;
        QTest::newRow("not registered wins over a validity line")
            << QStringList { good, u"K1XYZ is not registered"_s } << true << QString() << QString();
        QTest::newRow("texts cut at the line end")
            << QStringList { u"Effective dates at this QTH: x2000-01-01 to y2030"_s } << false
            << u"2000-01-01 to y20"_s << u"2030"_s;
        QTest::newRow("blank texts: next line counts") << QStringList {
            u"Effective dates at this QTH:    to    "_s, u"Effective dates at this QTH: x2001 to y2002"_s
        } << false << u"2001 to y2002"_s << u"2002"_s;
        QTest::newRow("line without \" to \" does not count")
            << QStringList { u"Effective dates at this QTH: x2001-02-03 until 2004"_s } << false << QString()
            << QString();
        QTest::newRow("no validity line") << QStringList { u"Welcome"_s } << false << QString() << QString();
    }
    void accountState()
    {
        QFETCH(QStringList, answer);
        QFETCH(bool, notRegistered);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const auto state = Answers::accountState(answer);
        QCOMPARE(state.notRegistered, notRegistered);
        QCOMPARE(state.hasPeriod, !start.isNull());
        if (state.hasPeriod) {
            QCOMPARE(state.startText, start);
            QCOMPARE(state.endText, end);
        }
    }

    void credentials_data()
    {
        QTest::addColumn<QStringList>("answer");
        QTest::addColumn<bool>("noLogEntries");
        QTest::addColumn<bool>("refused");
        QTest::newRow("neither") << QStringList { u"<html>"_s } << false << false;
        QTest::newRow("no entries") << QStringList { u"You have no log entries"_s } << true << false;
        QTest::newRow("refused") << QStringList { u"Error: No such Username/Password found"_s } << false
                                 << true;
        QTest::newRow("both") << QStringList { u"Error: No such Username/Password found"_s,
            u"You have no log entries"_s }
                              << true << true;
    }
    void credentials()
    {
        QFETCH(QStringList, answer);
        QFETCH(bool, noLogEntries);
        QFETCH(bool, refused);
        const auto verdict = Answers::credentials(answer);
        QCOMPARE(verdict.noLogEntries, noLogEntries);
        QCOMPARE(verdict.refused, refused);
    }

    void cardPage_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("repeated");
        QTest::addColumn<bool>("notFound");
        QTest::addColumn<bool>("overloaded");
        QTest::addColumn<QString>("path"); // null: none
        const QString img = u"<img src=\"/CFFileServlet/_cf_image/_cfimg1.PNG\" border=0>"_s;
        const QString path = u"/CFFileServlet/_cf_image/_cfimg1.PNG"_s;
        const QString notFound = u"Error: cannot find that QSO"_s;
        const QString overload = u"Warning: Processor Overload"_s;
        QTest::newRow("image") << img << false << false << false << path;
        QTest::newRow("not found, first request") << notFound + img << false << true << false << QString();
        QTest::newRow("not found, repeated request") << notFound + img << true << true << false << path;
        QTest::newRow("overloaded, repeated request") << overload + img << true << false << true << QString();
        QTest::newRow("both findings") << notFound + overload + img << false << true << true << QString();
        QTest::newRow("both findings, repeated")
            << notFound + overload + img << true << true << true << QString();
        QTest::newRow("no marker") << u"<img src=x.png>"_s << false << false << false << QString();
        QTest::newRow("no quote within 100 characters")
            << u"<img src=\"/"_s + QString(100, u'a') + u'"' << false << false << false << QString();
        QTest::newRow("other host") << u"<img src=\"http://evil.example/x.png\">"_s << false << false << false
                                    << QString();
        QTest::newRow("protocol-relative")
            << u"<img src=\"//evil.example/x.png\">"_s << false << false << false << QString();
        QTest::newRow("user info") << u"<img src=\"@evil.example/x.png\">"_s << false << false << false
                                   << QString();
        QTest::newRow("backslash") << u"<img src=\"/\\evil.example/x.png\">"_s << false << false << false
                                   << QString();
        QTest::newRow("control character")
            << u"<img src=\"/x\tpng\">"_s << false << false << false << QString();
        // As the service writes its pages: any letter case, either quote, attributes before SRC.
        QTest::newRow("IMG SRC in capitals")
            << u"<CENTER><IMG SRC=\"/CFFileServlet/_cf_image/_cfimg1.PNG\" ALT=\"eQSL\"></CENTER>"_s << false
            << false << false << path;
        QTest::newRow("single quotes, attributes before src")
            << u"<img alt='eQSL' border=0 src='/CFFileServlet/_cf_image/_cfimg1.PNG' width=528>"_s << false
            << false << false << path;
        QTest::newRow("the first image with a quoted source")
            << u"<img alt=x><IMG data-src=\"/no.png\" Src = \"/CFFileServlet/_cf_image/_cfimg1.PNG\">"_s
            << false << false << false << path;
        QTest::newRow("wrong password")
            << u"Error: No such Username/Password found"_s << false << false << false << QString();
    }
    void cardPage()
    {
        QFETCH(QString, answer);
        QFETCH(bool, repeated);
        QFETCH(bool, notFound);
        QFETCH(bool, overloaded);
        QFETCH(QString, path);
        const auto verdict = Answers::cardPage(Answers::answerText(answer.toUtf8()), repeated);
        QCOMPARE(verdict.refusal.has_value(), answer.contains(u"No such Username/Password"));
        if (verdict.refusal)
            QCOMPARE(*verdict.refusal, u"Error: No such Username/Password found"_s);
        QCOMPARE(verdict.notFound, notFound);
        QCOMPARE(verdict.overloaded, overloaded);
        QCOMPARE(verdict.imagePath.value_or(QString()), path);
        QCOMPARE(verdict.imagePath.has_value(), !path.isNull());
    }

    void cardImageUrl_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("allowed");
        const QString https = u"https://www.eqsl.cc"_s;
        const QString local = u"http://127.0.0.1:8080"_s;
        QTest::newRow("plain path") << https << u"/CFFileServlet/_cf_image/a.PNG"_s << true;
        QTest::newRow("@ inside the path") << https << u"/pics/a@evil.example/b.png"_s << true;
        QTest::newRow("query in the path") << local << u"/img?id=1&x=2"_s << true;
        QTest::newRow("user info") << https << u"@evil.example/x.png"_s << false;
        QTest::newRow("host suffix") << https << u".evil.example/x.png"_s << false;
        QTest::newRow("other port") << local << u":9090/x.png"_s << false;
        QTest::newRow("second authority") << local << u"//evil.example/x.png"_s << false;
        QTest::newRow("backslash") << https << u"/\\evil.example/x.png"_s << false;
        QTest::newRow("empty") << https << QString() << false;
    }
    void cardImageUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(bool, allowed);
        const QString url = Answers::cardImageUrl(base, path);
        QCOMPARE(!url.isEmpty(), allowed);
        if (allowed) {
            QCOMPARE(url, base + path);
            const QUrl a(url), b(base);
            QCOMPARE(a.scheme(), b.scheme());
            QCOMPARE(a.host(), b.host());
            QCOMPARE(a.port(), b.port());
        }
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
