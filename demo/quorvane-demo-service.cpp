// The offline demo's service: plays one eQSL account on 127.0.0.1 so that the whole road of
// the program (account test, log download, card images) can be seen without a real account.
//
//   quorvane-demo-service [--port N]      N = 0 (default): any free port
//
// Prints "URL http://127.0.0.1:<port>" on standard output once it listens, then serves until
// it is stopped. The account is DEMO with the password "demo"; any other login is unknown.
//
// What it plays:
//  - member page: the validity period 1 January 2015 to 31 December 2030;
//  - inbox check: "no log entries" for the right password, the refusal otherwise;
//  - inbox: a link to a log of 300 confirmations (repeated call signs in mixed case,
//    submodes, "/" call signs, messages with ";", quotes and Cyrillic); in new-only mode the
//    confirmations of QSOs on or after the date asked, or "no log entries";
//  - card pages: a PNG image for every other QSO and a JPEG for the rest. A QSO with a
//    submode is found only when asked with its submode (as the real service does), every
//    17th card page request answers with the overload warning, and one QSO is never found.
#include "DemoData.h"
#include "FakeService.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QUrlQuery>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {
const QString Login = QStringLiteral("DEMO");
const QString Password = QStringLiteral("demo");
constexpr int QsoCount = 300;
constexpr int OverloadEvery = 17;
constexpr int LostQso = 42;  // the card the service cannot find, not even with the submode
const QByteArray ImagePrefix = "/CFFileServlet/_cf_image/_cfimg";
constexpr int ImageNumberBase = 4711;

struct Account
{
    std::vector<DemoData::Qso> qsos;
    QHash<QString, QList<int>> byCallAndStamp;  // upper-cased call + "yyyyMMddHHmm" -> QSOs
    std::atomic<int> cardPageRequests{0};
    QMutex imagesMutex;
    QHash<int, QByteArray> images;  // drawn on first request
};

QString stampOf(const QDateTime &qso) { return qso.toString(QStringLiteral("yyyyMMddHHmm")); }

std::shared_ptr<Account> makeAccount()
{
    auto account = std::make_shared<Account>();
    account->qsos = DemoData::generate(QsoCount, 2026, 0.12, 0.08);
    // Spread the QSOs over the years of the validity period (about two weeks apart) so that
    // "new only" has something to choose from; times are UTC as the log gives them.
    // A submode goes with the mode it belongs to, as in a real log.
    const QHash<QString, QString> modeOfSubmode{{QStringLiteral("USB"), QStringLiteral("SSB")},
                                                {QStringLiteral("LSB"), QStringLiteral("SSB")},
                                                {QStringLiteral("FT4"), QStringLiteral("MFSK")},
                                                {QStringLiteral("JS8"), QStringLiteral("MFSK")},
                                                {QStringLiteral("PSK63"), QStringLiteral("PSK")}};
    for (int i = 0; i < QsoCount; ++i) {
        DemoData::Qso &q = account->qsos[size_t(i)];
        q.qso = QDateTime(QDate(2015, 1, 3).addDays(qint64(i) * 14 + i % 5), q.qso.time(), Qt::UTC);
        if (!q.submode.isEmpty())
            q.mode = modeOfSubmode.value(q.submode, q.mode);
    }
    account->qsos[5].msg = QStringLiteral("Tnx \"FB\" QSO; 73 es GL!");
    account->qsos[17].call = QStringLiteral("UA9/DL1DEMO/P");
    for (int i = 0; i < QsoCount; ++i) {
        const DemoData::Qso &q = account->qsos[size_t(i)];
        account->byCallAndStamp[q.call.toUpper() + stampOf(q.qso)].append(i);
    }
    return account;
}

QString queryValue(const FakeRequest &r, const QString &key)
{
    return QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(key, QUrl::FullyDecoded);
}

bool rightLogin(const QString &login) { return login.compare(Login, Qt::CaseInsensitive) == 0; }

// The inbox and card page requests carry "Username" and "Password".
bool signedIn(const FakeRequest &r)
{
    return rightLogin(queryValue(r, QStringLiteral("Username")))
        && queryValue(r, QStringLiteral("Password")) == Password;
}

FakeAnswer page(const QByteArray &html)
{
    return FakeAnswer::ok(html).header("Content-Type", "text/html; charset=UTF-8");
}

// The confirmations sent in answer to an inbox request: all, or those since a date.
std::vector<DemoData::Qso> since(const Account &account, const QDate &from)
{
    std::vector<DemoData::Qso> out;
    for (const DemoData::Qso &q : account.qsos) {
        if (!from.isValid() || q.qso.date() >= from)
            out.push_back(q);
    }
    return out;
}

void serve(FakeService &service, const std::shared_ptr<Account> &account)
{
    service.setHandler("/Member.cfm", [](const FakeRequest &r) {
        const QString login = QString::fromLatin1(QByteArray::fromPercentEncoding(r.query));
        return page(rightLogin(login) ? DemoData::memberPage(QDate(2015, 1, 1), QDate(2030, 12, 31))
                                      : DemoData::notRegisteredPage());
    });

    service.setHandler("/qslcard/DownloadInBox.cfm", [](const FakeRequest &r) {
        const bool accepted = rightLogin(queryValue(r, QStringLiteral("UserName")))
            && queryValue(r, QStringLiteral("Password")) == Password;
        return page(accepted ? DemoData::noLogEntriesPage() : DemoData::refusedPage());
    });

    service.setHandler("/qslcard/DownloadInbox.cfm", [account](const FakeRequest &r) {
        if (!signedIn(r))
            return page(DemoData::refusedPage());
        const QString rcvdSince = queryValue(r, QStringLiteral("RcvdSince"));
        const QDate from = QDate::fromString(rcvdSince, QStringLiteral("yyyyMMdd"));
        if (!rcvdSince.isEmpty() && !from.isValid())
            return page(DemoData::noLogEntriesPage());
        if (since(*account, from).empty())
            return page(DemoData::noLogEntriesPage());
        const QString name =
            from.isValid() ? QStringLiteral("DEMO_since_%1.adi").arg(rcvdSince) : QStringLiteral("DEMO_all.adi");
        return page(DemoData::inboxPage(name));
    });

    service.setHandler(FakeRoute::prefix("/qslcard/downloadedfiles/"), [account](const FakeRequest &r) {
        static const QRegularExpression names(
            QStringLiteral("^/qslcard/downloadedfiles/DEMO_(all|since_(\\d{8}))\\.adi$"));
        const QRegularExpressionMatch m = names.match(QString::fromLatin1(r.path));
        if (!m.hasMatch())
            return FakeAnswer::withStatus(404, "Not Found", "<HTML><BODY>File not found</BODY></HTML>\r\n");
        const QDate from = QDate::fromString(m.captured(2), QStringLiteral("yyyyMMdd"));
        // The service's export begins with the UTF-8 byte-order mark.
        return FakeAnswer::ok("\xEF\xBB\xBF" + DemoData::inboxAdif(since(*account, from)))
            .header("Content-Type", "application/octet-stream");
    });

    service.setHandler("/qslcard/GeteQSL.cfm", [account](const FakeRequest &r) {
        if (++account->cardPageRequests % OverloadEvery == 0)
            return page(DemoData::overloadPage());
        if (!signedIn(r))
            return page(DemoData::refusedPage());
        QString stamp;
        for (const char *key : {"QSOYear", "QSOMonth", "QSODay", "QSOHour", "QSOMinute"})
            stamp += queryValue(r, QString::fromLatin1(key));
        const QString call = queryValue(r, QStringLiteral("CallsignFrom")).toUpper();
        const QString band = queryValue(r, QStringLiteral("QSOBand"));
        const QString mode = queryValue(r, QStringLiteral("QSOMode"));
        for (const int i : account->byCallAndStamp.value(call + stamp)) {
            const DemoData::Qso &q = account->qsos[size_t(i)];
            // A QSO with a submode is kept under its submode.
            const QString keptMode = q.submode.isEmpty() ? q.mode : q.submode;
            if (i == LostQso || band.compare(q.band, Qt::CaseInsensitive) != 0
                || mode.compare(keptMode, Qt::CaseInsensitive) != 0)
                continue;
            const QString path = QString::fromLatin1(ImagePrefix) + QString::number(ImageNumberBase + i)
                + (i % 2 == 0 ? QStringLiteral(".PNG") : QStringLiteral(".JPG"));
            return page(DemoData::cardPage(path));
        }
        return page(DemoData::cardNotFoundPage());
    });

    service.setHandler(FakeRoute::prefix(ImagePrefix), [account](const FakeRequest &r) {
        static const QRegularExpression names(QStringLiteral("^(\\d+)\\.(PNG|JPG)$"));
        const QRegularExpressionMatch m = names.match(QString::fromLatin1(r.path.mid(ImagePrefix.size())));
        const int i = m.hasMatch() ? m.captured(1).toInt() - ImageNumberBase : -1;
        const bool png = m.captured(2) == u"PNG";
        if (i < 0 || i >= QsoCount || png != (i % 2 == 0))
            return FakeAnswer::withStatus(404, "Not Found", "<HTML><BODY>File not found</BODY></HTML>\r\n");
        QMutexLocker lock(&account->imagesMutex);
        QByteArray &image = account->images[i];
        if (image.isEmpty()) {
            const DemoData::Qso &q = account->qsos[size_t(i)];
            image = png ? DemoData::cardPng(q) : DemoData::cardJpeg(q);
        }
        return FakeAnswer::ok(image).header("Content-Type", png ? "image/png" : "image/jpeg");
    });
}
}  // namespace

int main(int argc, char **argv)
{
    // The card images are drawn with a painter, which wants a GUI application; it never shows
    // a window, so it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-demo-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A demo eQSL service for Quorvane on 127.0.0.1 (login DEMO, password demo)."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.process(app);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "quorvane-demo-service: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    FakeService service{quint16(port)};
    if (service.port() == 0) {
        std::fprintf(stderr, "quorvane-demo-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    serve(service, makeAccount());
    std::printf("URL %s\n", qPrintable(service.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
