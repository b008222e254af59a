// SPDX-License-Identifier: GPL-3.0-or-later
// The offline demo's service: plays one eQSL account on 127.0.0.1 so that the whole road of
// the program (account test, log download, card images) can be seen without a real account.
//
//   quorvane-demo-service [--port N] [--qsos M]   N = 0 (default): any free port;
//                                                 M confirmations in the log (default 300)
//
// Prints "URL http://127.0.0.1:<port>" on standard output once it listens, then serves until
// it is stopped. The account is DEMO with the password "demo"; any other login is unknown.
//
// What it plays:
//  - member page: the validity period 1 January 2015 to 31 December 2030;
//  - inbox check: "no log entries" for the right password, the refusal otherwise;
//  - inbox: a link to a log of 300 (or M) confirmations (repeated call signs in mixed case,
//    submodes, "/" call signs, messages with ";", quotes and Cyrillic); in new-only mode the
//    confirmations of QSOs on or after the date asked, or "no log entries";
//  - card pages: a PNG image for every other QSO and a JPEG for the rest. A QSO with a
//    submode is found only when asked with its submode (as the real service does), every
//    17th card page request answers with the overload warning, and one QSO is never found.
#include "DemoAccount.h"
#include "DemoData.h"
#include "FakeService.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QHash>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
constexpr int QsoCount = 300;

DemoAccount::Options demoAccount(int count)
{
    DemoAccount::Options o;
    o.login = u"DEMO"_s;
    o.password = u"demo"_s;
    o.from = QDate(2015, 1, 1);
    o.until = QDate(2030, 12, 31);
    o.overloadEvery = 17;
    o.lostQso = 42; // the card the service cannot find, not even with the submode
    o.qsos = DemoData::generate(count, 2026, 0.12, 0.08);
    // Spread the QSOs over the years of the validity period (300 are about two weeks apart) so that
    // "new only" has something to choose from; times are UTC as the log gives them.
    // A submode goes with the mode it belongs to, as in a real log.
    const QHash<QString, QString> modeOfSubmode { { u"USB"_s, u"SSB"_s }, { u"LSB"_s, u"SSB"_s },
        { u"FT4"_s, u"MFSK"_s }, { u"JS8"_s, u"MFSK"_s }, { u"PSK63"_s, u"PSK"_s } };
    const qint64 step = qint64(14) * 86400 * QsoCount / count; // seconds
    for (int i = 0; i < count; ++i) {
        DemoData::Qso &q = o.qsos[size_t(i)];
        const QDateTime day(QDate(2015, 1, 3).addDays(i % 5), q.qso.time(), Qt::UTC);
        q.qso = day.addSecs(qint64(i) * step - qint64(i) * step % 86400);
        if (!q.submode.isEmpty())
            q.mode = modeOfSubmode.value(q.submode, q.mode);
    }
    o.qsos[5].msg = u"Tnx \"FB\" QSO; 73 es GL!"_s;
    o.qsos[17].call = u"UA9/DL1DEMO/P"_s;
    return o;
}
} // namespace

int main(int argc, char **argv)
{
    // The card images are drawn with a painter, which wants a GUI application; it never shows
    // a window, so it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"quorvane-demo-service"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"A demo eQSL service for Quorvane on 127.0.0.1 (login DEMO, password demo)."_s);
    parser.addHelpOption();
    const QCommandLineOption portOption(
        u"port"_s, u"Port to listen on (0: any free one)."_s, u"port"_s, u"0"_s);
    parser.addOption(portOption);
    const QCommandLineOption qsosOption(
        u"qsos"_s, u"Confirmations in the log (default 300)."_s, u"count"_s, QString::number(QsoCount));
    parser.addOption(qsosOption);
    parser.process(app);
    bool ok = false;
    const int count = parser.value(qsosOption).toInt(&ok);
    if (!ok || count < 43 || count > 2000000) {
        std::fprintf(stderr, "quorvane-demo-service: the log holds 43 to 2000000 confirmations\n");
        return 2;
    }
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "quorvane-demo-service: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    FakeService service { quint16(port) };
    if (service.port() == 0) {
        std::fprintf(stderr, "quorvane-demo-service: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    DemoAccount account(demoAccount(count));
    account.serve(service);
    std::printf("URL %s\n", qPrintable(service.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
