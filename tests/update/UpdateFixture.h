// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Three accounts on one fake service, as "update everything" meets them: RA1ABC has new
// confirmations with PNG and JPEG cards; UA3DEF meets an overloaded service and a card that
// cannot be found; R9XYZ was never tested (no validity period) and is skipped.
#include "common/DateText.h"
#include "log/CardFile.h"

#include "DemoAccount.h"
#include "FakeService.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace fixture {

inline DemoData::Qso qso(const QString &call, const QDateTime &utc, const QString &band, const QString &mode,
    const QString &submode = {})
{
    DemoData::Qso q;
    q.call = call;
    q.qso = utc;
    q.band = band;
    q.mode = mode;
    q.submode = submode;
    q.rst = u"59"_s;
    q.grid = u"KO85"_s;
    return q;
}

inline QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

inline QString ymd(const QDate &d)
{
    return d.toString(u"yyyyMMdd"_s);
}

struct Accounts
{
    // qsosOfFirst: how many confirmations RA1ABC holds (the SIGINT test wants a long run).
    explicit Accounts(FakeService &service, int qsosOfFirst = 4)
    {
        const QDate today = QDate::currentDate();
        DemoAccount::Options a;
        a.login = u"RA1ABC"_s;
        a.password = u"pw-a"_s;
        a.from = today.addYears(-3);
        a.until = today.addYears(1);
        a.qsos = { qso(u"DL1ABC"_s, utc(2024, 7, 14, 18, 42), u"20M"_s, u"SSB"_s),
            qso(u"UA9/DL2XYZ/P"_s, utc(2024, 8, 9, 6, 5), u"40M"_s, u"CW"_s),
            qso(u"OK1QRP"_s, utc(2024, 9, 1, 0, 15), u"30M"_s, u"MFSK"_s, u"FT4"_s),
            qso(u"SP5ABC"_s, utc(2024, 10, 2, 12, 34), u"15M"_s, u"FT8"_s) };
        for (int i = int(a.qsos.size()); i < qsosOfFirst; ++i)
            a.qsos.push_back(qso(
                u"G%1ABC"_s.arg(i), utc(2024, 11, 1, 0, 0).addSecs(qint64(i) * 3600), u"10M"_s, u"SSB"_s));
        first = std::make_unique<DemoAccount>(a);

        DemoAccount::Options b;
        b.login = u"UA3DEF"_s;
        b.password = u"pw-b"_s;
        b.from = today.addYears(-2);
        b.until = today.addYears(2);
        b.qsos = { qso(u"F5ABC"_s, utc(2025, 1, 5, 9, 9), u"2M"_s, u"FM"_s),
            qso(u"R3ZZ"_s, utc(2025, 2, 20, 23, 59), u"70CM"_s, u"FM"_s),
            qso(u"G4XYZ"_s, utc(2025, 3, 30, 16, 20), u"10M"_s, u"SSB"_s) };
        b.overloadEvery = 3; // every third card page request meets an overloaded service
        b.lostQso = 1; // R3ZZ's card cannot be found
        b.imageNumberBase = 9000;
        second = std::make_unique<DemoAccount>(b);
        DemoAccount::serveAll(service, { first.get(), second.get() });
    }

    std::unique_ptr<DemoAccount> first, second;
};

// A program folder: settings file and card folders (and, for the program itself, a copy of it).
struct Folder
{
    Folder()
    {
        storage = dir.filePath(u"eQSL"_s);
        for (const QString &login : { u"RA1ABC"_s, u"UA3DEF"_s, u"R9XYZ"_s })
            QDir().mkpath(cardFolder(login));
        ini = dir.filePath(u"quorvane.ini"_s);
    }
    QString cardFolder(const QString &login) const { return storage + u'/' + login; }

    // Last of RA1ABC and UA3DEF: blank (new since the start of the validity period) unless given.
    void writeSettings(const Accounts &accounts, const QString &lastOfFirst = {}) const
    {
        const auto &a = accounts.first->options();
        const auto &b = accounts.second->options();
        const QString text
            = u"[Common]\r\nStorage=%1\r\nRecommend=0\r\nAutonamed=1\r\nUnique=1\r\nHints=0\r\n"
              "Quality=75\r\nTimeout=100\r\n\r\n"_s.arg(storage)
            + u"[RA1ABC]\r\nPassword=%1\r\nFrom=%2\r\nUntil=%3\r\nLast=%4\r\nStorage=%5\r\n\r\n"_s.arg(
                a.password, ymd(a.from), ymd(a.until), lastOfFirst, cardFolder(a.login))
            + u"[R9XYZ]\r\nPassword=x\r\nFrom=\r\nUntil=\r\nLast=\r\nStorage=%1\r\n\r\n"_s.arg(
                cardFolder(u"R9XYZ"_s))
            + u"[UA3DEF]\r\nPassword=%1\r\nFrom=%2\r\nUntil=%3\r\nLast=\r\nStorage=%4\r\n\r\n"_s.arg(
                b.password, ymd(b.from), ymd(b.until), cardFolder(b.login));
        QVERIFY(testsupport::writeAll(ini, text.toUtf8()));
    }

    QStringList cardFiles(const QString &login) const
    {
        return QDir(cardFolder(login)).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;
    QString storage;
    QString ini;
};

// The card files of an account's QSOs that the service can give, as they must be on disk:
// named by call sign and QSO minute, stamped with the QSO time, JPEG cards byte for byte.
// partial: a stopped run, where some may be missing.
inline void verifyCards(const Folder &folder, const DemoAccount &account, bool partial = false)
{
    const auto &o = account.options();
    QStringList expected;
    for (int i = 0; i < int(o.qsos.size()); ++i) {
        if (i == o.lostQso)
            continue;
        const auto &q = o.qsos[size_t(i)];
        const QString name = CardFile::fileName(q.call, CardFile::qsoStamp(q.qso.date(), q.qso.time()));
        const QString path = folder.cardFolder(o.login) + u'/' + name;
        if (partial && !QFileInfo::exists(path))
            continue; // a stopped run
        expected << name;
        const QByteArray bytes = testsupport::readAll(path);
        QVERIFY2(bytes.startsWith("\xFF\xD8\xFF") && bytes.endsWith("\xFF\xD9"), qPrintable(path));
        if (!DemoAccount::isPng(i))
            QCOMPARE(bytes, account.image(i));
        QCOMPARE(QFileInfo(path).lastModified(), QDateTime(q.qso.date(), q.qso.time()));
    }
    expected.sort();
    QCOMPARE(folder.cardFiles(o.login), expected); // nothing else: no temporary file
}

} // namespace fixture
