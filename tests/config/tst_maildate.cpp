// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "config/AccountTest.h"
#include "config/MailDate.h"

#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace Qt::StringLiterals;

// Dates of the member page, read under a fixed time zone east or west of UTC.
class TestMailDate : public QObject
{
    Q_OBJECT
    QByteArray m_savedTz;

    // Windows takes the system's zone, whatever TZ says (scripts/wine-run starts Wine in
    // Europe/Berlin): there the zone stays, and the expected local times are moved into it.
    static void useZone(const QByteArray &tz)
    {
#ifdef Q_OS_WIN
        Q_UNUSED(tz);
#else
        // Rows switch between zones within one process; tzset() makes the C library read the
        // changed TZ.
        qputenv("TZ", tz);
        tzset();
#endif
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_savedTz = qgetenv("TZ");
        // Gives the day.month.year form that periodText_isTwoShortDates() expects.
        DateText::setLocale(QLocale(QLocale::Russian));
    }
    void cleanupTestCase()
    {
        // An unset TZ means the system's zone, while an empty one is commonly taken as UTC, so the
        // two must not be mixed up.
        if (m_savedTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_savedTz);
        tzset();
    }

    void readMailDate_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("local"); // yyyy-MM-dd HH:mm:ss
        QTest::addColumn<QString>("since"); // RcvdSince of the inbox check when this is the end date

        const QByteArray msk = "Europe/Moscow", ny = "America/New_York";
        // A bare date is midnight UTC: east of UTC it keeps its day, west of it the day before.
        QTest::newRow("31 Dec east") << msk << u"31 Dec 2010"_s << u"2010-12-31 03:00:00"_s << u"20110101"_s;
        // Midnight UTC is 19:00 of the 30th in New York, so the day after is the 31st, not 1
        // January.
        QTest::newRow("31 Dec west") << ny << u"31 Dec 2010"_s << u"2010-12-30 19:00:00"_s << u"20101231"_s;
        // What follows the year, here "to 3", does not change the date.
        QTest::newRow("dashes east") << msk << u"01-Jan-2010 to 3"_s << u"2010-01-01 03:00:00"_s
                                     << u"20100102"_s;
        QTest::newRow("dashes west") << ny << u"01-Jan-2010"_s << u"2009-12-31 19:00:00"_s << u"20100101"_s;
        QTest::newRow("offset and time")
            << msk << u"Wed, 15 Jan 2020 10:00:00 +0300"_s << u"2020-01-15 10:00:00"_s << u"20200116"_s;
        // 10:30:15 at +0300 is 07:30:15 UTC, five hours later than New York's clock in winter.
        QTest::newRow("offset west") << ny << u"15 Jan 2020 10:30:15 +0300"_s << u"2020-01-15 02:30:15"_s
                                     << u"20200116"_s;
        // The clock time is kept as it stands; read as UTC it would become 08:00 in New York's
        // summer.
        QTest::newRow("-0000 is local")
            << ny << u"10 Jun 2020 12:00:00 -0000"_s << u"2020-06-10 12:00:00"_s << u"20200611"_s;
        // EST stays five hours behind UTC even in June: 12:00 is 17:00 UTC and 20:00 in Moscow.
        // With "DST" in the next row it is four, giving 19:00.
        QTest::newRow("EST") << msk << u"10 Jun 2020 12:00:00 EST"_s << u"2020-06-10 20:00:00"_s
                             << u"20200611"_s;
        QTest::newRow("EST DST") << msk << u"10 Jun 2020 12:00:00 est DST"_s << u"2020-06-10 19:00:00"_s
                                 << u"20200611"_s;
        // CET is one hour ahead of UTC even in July: 11:00 UTC, 14:00 in Moscow.
        QTest::newRow("CET") << msk << u"1 Jul 2020 12:00:00 CET"_s << u"2020-07-01 14:00:00"_s
                             << u"20200702"_s;
        // A time needs two colons; without them the date counts as bare, midnight UTC.
        QTest::newRow("one colon is no time")
            << msk << u"1 Jul 2020 12:00"_s << u"2020-07-01 03:00:00"_s << u"20200702"_s;
        QTest::newRow("two-digit year below 32")
            << msk << u"5 Mar 15"_s << u"2015-03-05 03:00:00"_s << u"20150306"_s;
        QTest::newRow("two-digit year 32 to 99")
            << msk << u"5 Mar 45"_s << u"1945-03-05 03:00:00"_s << u"19450306"_s;
        // After the year, 12 is taken as the day; with no month name the month is January, and the
        // 5 is left over.
        QTest::newRow("year before month")
            << msk << u"2020 12 5"_s << u"2020-01-12 03:00:00"_s << u"20200113"_s;
        // The day is cut to the month's last, 28, and the day after is then 1 March.
        QTest::newRow("day past month end")
            << msk << u"31 Feb 2021"_s << u"2021-02-28 03:00:00"_s << u"20210301"_s;
        QTest::newRow("German month") << msk << u"3 Okt 2019"_s << u"2019-10-03 03:00:00"_s << u"20191004"_s;
        QTest::newRow("French month") << msk << u"3 fév 2019"_s << u"2019-02-03 03:00:00"_s << u"20190204"_s;
        QTest::newRow("Czech month") << msk << u"3 říj 2019"_s << u"2019-10-03 03:00:00"_s << u"20191004"_s;
        QTest::newRow("first month wins")
            << msk << u"3 Mar Apr 2019"_s << u"2019-03-03 03:00:00"_s << u"20190304"_s;
        // Unreadable text gives 1 January 1980, midnight UTC, rather than an invalid date.
        QTest::newRow("nothing readable east")
            << msk << u"no date here"_s << u"1980-01-01 03:00:00"_s << u"19800102"_s;
        QTest::newRow("nothing readable west")
            << ny << QString() << u"1979-12-31 19:00:00"_s << u"19800101"_s;
        // Found by fuzzing: a year beyond the clock's range in the local zone ("-0000").
        QTest::newRow("absurd year, local zone")
            << msk << u"555555550 -0000"_s << u"1980-01-01 03:00:00"_s << u"19800102"_s;
        QTest::newRow("absurd year, named zone")
            << msk << u"1 Jan 555555550 GMT"_s << u"1980-01-01 03:00:00"_s << u"19800102"_s;
    }
    void readMailDate()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, text);
        QFETCH(QString, local);
        QFETCH(QString, since);
        // Comes before the read, which converts to the zone in force at that moment.
        useZone(tz);
#ifdef Q_OS_WIN
        // "-0000" keeps its clock time in whatever zone is set, so that row needs no conversion.
        if (qstrcmp(QTest::currentDataTag(), "-0000 is local") != 0) {
            QDateTime there = QDateTime::fromString(local, u"yyyy-MM-dd HH:mm:ss"_s);
            // Keeps the clock time and changes only the zone it belongs to; toLocalTime() then
            // moves the instant. For "31 Dec west", 19:00 in New York becomes 01:00 on the 31st in
            // Berlin, and since becomes 20110101.
            there.setTimeZone(QTimeZone(tz));
            const QDateTime here = there.toLocalTime();
            local = here.toString(u"yyyy-MM-dd HH:mm:ss"_s);
            since = here.date().addDays(1).toString(u"yyyyMMdd"_s); // the day after, as every row says
        }
#endif
        // The leading :: is needed: inside the class the plain name means this slot.
        const QDateTime read = ::readMailDate(text);
        QVERIFY(read.isValid());
        QCOMPARE(read.timeSpec(), Qt::LocalTime);
        QCOMPARE(read.toString(u"yyyy-MM-dd HH:mm:ss"), local);
        // checkSince() turns an end date into the first day after it.
        QCOMPARE(DateText::toYmd(AccountTest::checkSince(read)), since);
    }

    void periodText_isTwoShortDates()
    {
        // East of UTC both dates keep their day; in New York each would be one day earlier.
        useZone("Europe/Moscow");
        QCOMPARE(AccountTest::periodText(::readMailDate(u"01-Jan-2010"_s), ::readMailDate(u"31-Dec-2031"_s)),
            u"01.01.2010 - 31.12.2031"_s);
    }
};

int runMailDateTests(int argc, char **argv)
{
    TestMailDate t;
    // The arguments reach Qt Test, so one row can be run alone, such as readMailDate:EST.
    return QTest::qExec(&t, argc, argv);
}

#include "tst_maildate.moc"
