// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "common/FlatTextSet.h"
#include "common/LargeBuffer.h"
#include "common/Pacing.h"
#include "config/JpegCompression.h"
#include "log/AdifImport.h"
#include "view/GridColumns.h"

#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;

// Tests of small shared helpers, from estimates and text search to dates, waiting, large memory
// and a text set. Qt Test runs the private slots; one ending in _data only fills a table, and the
// slot named alike without the ending runs once per row. The column names and types there must
// match the QFETCH lines. DateText keeps its locale between calls, so each date test sets the one
// it needs before it formats or reads.
class TestCommon : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void compressionEstimate_isPiecewiseLinear_data()
    {
        QTest::addColumn<double>("quality");
        QTest::addColumn<double>("figure");
        // The two ends differ: -1 gives 999999 and not the 999 of quality 0, whereas 150 gives the
        // same 0 as 100.
        QTest::newRow("below range") << -1.0 << 999999.0;
        QTest::newRow("0") << 0.0 << 999.0;
        QTest::newRow("20") << 20.0 << 975.0;
        // From 975 at 20 to 610 at 40 the figure falls by 18.25 per step, so 25 gives 975 - 5 *
        // 18.25 = 883.75.
        QTest::newRow("25 interpolates") << 25.0 << 883.75;
        QTest::newRow("40") << 40.0 << 610.0;
        QTest::newRow("80") << 80.0 << 155.0;
        QTest::newRow("100") << 100.0 << 0.0;
        QTest::newRow("above range") << 150.0 << 0.0;
    }
    void compressionEstimate_isPiecewiseLinear()
    {
        QFETCH(double, quality);
        QFETCH(double, figure);
        QCOMPARE(compressionEstimate(quality), figure);
    }

    void positionNoCase_foldsAsciiOnly_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("pos");
        QTest::newRow("lower tag in upper line") << u"<call"_s << u"<CALL:5>DL1AB"_s << 1;
        // Positions count from 1, which leaves 0 for not found. The call field takes 8 + 5
        // characters and the space one more, so "<BAND" starts at 15.
        QTest::newRow("later") << u"<band"_s << u"<CALL:5>DL1AB <BAND:3>20m"_s << 15;
        QTest::newRow("absent") << u"<mode"_s << u"<CALL:5>DL1AB"_s << 0;
        QTest::newRow("empty needle") << QString() << u"abc"_s << 0;
        QTest::newRow("cyrillic not folded") << u"я"_s << u"Я"_s << 0;
    }
    void positionNoCase_foldsAsciiOnly()
    {
        QFETCH(QString, what);
        QFETCH(QString, where);
        QFETCH(int, pos);
        QCOMPARE(positionNoCase(what, where), pos);
    }

    void fitColumnWidths_700WithScrollBar()
    {
        const auto w = fitColumnWidths(700, 17);
        // The first seven columns add up to 509. Of the 700 - 17 = 683 beside the scroll bar, the
        // last one gets 683 - 509 - 7 + 3 = 170.
        const std::array<int, 8> expected { 75, 47, 116, 68, 75, 47, 81, 170 };
        QCOMPARE(w, expected);
    }

    void fitColumnWidths_usesReportedWidths()
    {
        // A grid that keeps every column at least 50 wide takes the reported widths off the rest.
        const auto w = fitColumnWidths(700, 17, [](int, int asked) { return std::max(asked, 50); });
        QCOMPARE(w[1], 50);
        // Raising two columns from 47 to 50 costs 6, so the last one shrinks from 170 to 683 - 522
        // + 3 = 164. Reckoning with the asked widths would leave it at 170.
        QCOMPARE(w[7], 683 - (75 + 50 + 116 + 68 + 75 + 50 + 81 + 7) + 3);
    }

    void ymdToDate_readsOrThrows_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("leap day 2016") << u"20160229"_s << QDate(2016, 2, 29);
        QTest::newRow("plain") << u"20170115"_s << QDate(2017, 1, 15);
        // An invalid QDate in the table stands for the expected ConversionError; the test chooses
        // its check by date.isValid().
        QTest::newRow("no leap day 2017") << u"20170229"_s << QDate();
        QTest::newRow("month 13") << u"20171301"_s << QDate();
        QTest::newRow("letters") << u"2017ab01"_s << QDate();
        QTest::newRow("short") << u"2017"_s << QDate();
    }
    void ymdToDate_readsOrThrows()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        if (date.isValid())
            QCOMPARE(ymdToDate(text), date);
        else
            QVERIFY_THROWS_EXCEPTION(ConversionError, ymdToDate(text));
    }

    void waitSince_waitsTheRestAndRenewsTheStamp_data()
    {
        QTest::addColumn<quint32>("start"); // clock at the call
        QTest::addColumn<quint32>("stampAgo"); // how old the stamp is
        QTest::addColumn<quint32>("ms");
        QTest::addColumn<quint32>("slept");
        QTest::newRow("stamp older than the pause") << 1000u << 300u << 250u << 0u;
        QTest::newRow("zero only renews") << 1000u << 10u << 0u << 0u;
        QTest::newRow("waits the rest") << 1000u << 100u << 250u << 150u;
        // The stamp is 20 - 100, which wraps to 4294967216. Unsigned 32-bit subtraction still
        // gives its age as 100, leaving 250 - 100 = 150 to sleep; comparing the two values
        // directly would put the stamp in the future.
        QTest::newRow("across the 32-bit wrap") << 20u << 100u << 250u << 150u;
    }
    void waitSince_waitsTheRestAndRenewsTheStamp()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, stampAgo);
        QFETCH(quint32, ms);
        QFETCH(quint32, slept);
        FakeClock clock(start);
        quint32 stamp = start - stampAgo; // wraps below zero on purpose
        waitSince(stamp, ms, clock);
        QCOMPARE(clock.totalSlept(), quint64(slept));
        // The stamp must equal the clock as it stands after the call, even when nothing was slept,
        // so that the next pause is counted from the end of this one.
        QCOMPARE(stamp, clock.tickCount());
    }

    void dateText_russianFormatsRoundTrip()
    {
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(DateText::shortDateFormat(), u"dd.MM.yyyy"_s);
        QCOMPARE(DateText::shortTimeFormat(), u"HH:mm"_s);
        const QDateTime dt(QDate(2010, 3, 7), QTime(9, 5), Qt::UTC);
        QCOMPARE(DateText::dateTimeText(dt), u"07.03.2010   09:05"_s);
        QCOMPARE(DateText::textToDateTime(DateText::dateTimeText(dt)), dt);
        QCOMPARE(DateText::textToDateTime(DateText::dateTimeShort(dt)), dt);
        QCOMPARE(DateText::textToDate(u"15.01.2017"_s), QDate(2017, 1, 15));
        QVERIFY(!DateText::textToDate(u"32.01.2017"_s));
        // In a pattern, ddddd gives the short date and t the short time of the locale set above.
        QCOMPARE(DateText::formatPattern(dt, u"ddddd, t"_s), u"07.03.2010, 09:05"_s);
    }

    // Berlin's clocks went from 02:00 to 03:00 on 28 March 2010, so 02:30 did not occur there. A
    // conversion that insists on a real local time would shift it; the text must come back as
    // written.
    void dateText_timeSkippedByDaylightSavingReadsAsWritten()
    {
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        // The C library takes up a changed TZ here, so the variable has to be set first.
        tzset();
        const auto dt = DateText::textToDateTime(u"28.03.2010   02:30"_s);
        QVERIFY(dt);
        QCOMPARE(dt->toString(u"yyyyMMddHHmm"_s), u"201003280230"_s);
        qputenv("TZ", oldTz);
        tzset();
    }

    void dateText_gridTextReadsBackInEveryLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("C") << QLocale::c();
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom);
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
        QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia);
        QTest::newRow("ja_JP") << QLocale(QLocale::Japanese, QLocale::Japan);
    }
    void dateText_gridTextReadsBackInEveryLocale()
    {
        QFETCH(QLocale, locale);
        DateText::setLocale(locale);
        // Swapping day and month on reading would turn 3 January into 1 March. In a 12-hour locale
        // 13:21 and 00:05 come back right only if the AM/PM mark is written and read.
        for (const QDateTime &dt : { QDateTime(QDate(2015, 1, 3), QTime(13, 21), Qt::UTC),
                 QDateTime(QDate(2031, 12, 31), QTime(0, 5), Qt::UTC) }) {
            QCOMPARE(DateText::textToDateTime(DateText::dateTimeText(dt)), dt);
            QCOMPARE(DateText::textToDateTime(DateText::dateTimeShort(dt)), dt);
            QCOMPARE(DateText::textToDate(DateText::dateToText(dt.date())), dt.date());
        }
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }

    void dateText_twoDigitYearLocaleIsWidened()
    {
        DateText::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        // A two-digit year would write 2031 as 31, which is also how 1931 looks; four digits keep
        // the round trip below unambiguous.
        QVERIFY(DateText::shortDateFormat().contains(u"yyyy"));
        const QDate d(2031, 12, 31);
        QCOMPARE(DateText::textToDate(DateText::dateToText(d)), d);
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    }

    // A large buffer keeps its bytes however it grows: on the heap, from the heap into a
    // mapping, and from mapping to mapping (moved, not copied, on Linux), also when other
    // mappings lie right after it; and what is not given back stays as written.
    void largeBuffer_keepsItsBytes_data()
    {
        QTest::addColumn<qsizetype>("step");
        QTest::addColumn<qsizetype>("total");
        QTest::newRow("small pieces up to a few MiB") << qsizetype(4099) << qsizetype(5 << 20) + 17;
        QTest::newRow("pieces of 1 MiB and more") << qsizetype((1 << 20) + 3) << qsizetype(9 << 20);
        QTest::newRow("on into huge pages") << qsizetype((3 << 20) + 5) << qsizetype(40 << 20);
        QTest::newRow("given back in huge pages") << qsizetype((7 << 20) + 1) << qsizetype(70 << 20);
        QTest::newRow("heap only") << qsizetype(100) << qsizetype(200000);
    }
    void largeBuffer_keepsItsBytes()
    {
        QFETCH(qsizetype, step);
        QFETCH(qsizetype, total);
        // k * 7 alone repeats every 256 bytes and could hide a block that landed in the wrong
        // place. k / 4099 shifts the pattern: byte 0 is 0 but byte 8192 is 1, though 8192 * 7 is 0
        // modulo 256.
        const auto byteAt = [](qsizetype k) { return char(k * 7 + k / 4099); };
        QByteArray piece;
        LargeBuffer buffer;
        std::vector<LargeBuffer> neighbours; // mappings made between growths
        for (qsizetype at = 0; at < total; at += step) {
            piece.resize(std::min(step, total - at));
            for (qsizetype k = 0; k < piece.size(); ++k)
                piece[k] = byteAt(at + k);
            const qsizetype room = buffer.capacity();
            buffer.append(piece.constData(), piece.size());
            if (buffer.capacity() != room) { // a mapping just after the grown one, in its way
                neighbours.emplace_back().reserve(LargeBuffer::MappedFrom);
                // The byte is checked after all growths: one that ran over a neighbour would alter
                // it.
                neighbours.back().append("n", 1);
            }
        }
        QCOMPARE(buffer.size(), total);
        QVERIFY(buffer.capacity() >= total);
        buffer.discardRoom(); // the room after the bytes given back: the bytes stay
        for (qsizetype k = 0; k < total; ++k)
            QCOMPARE(buffer.data()[k], byteAt(k));
        for (const LargeBuffer &n : neighbours)
            QCOMPARE(n.view(), QByteArrayView("n"));

        const qsizetype keptFrom = total / 2;
        // Giving up the front does not renumber the rest: data()[k] keeps its index and size()
        // still counts from 0. Bytes before keptFrom must not be read from here on.
        buffer.discardBefore(keptFrom);
        for (qsizetype k = keptFrom; k < total; ++k)
            QCOMPARE(buffer.data()[k], byteAt(k));
        LargeBuffer moved = std::move(buffer);
        QCOMPARE(buffer.size(), 0);
        QCOMPARE(moved.size(), total);
        QCOMPARE(moved.data()[total - 1], byteAt(total - 1));
        const QByteArray more(5000, 'm'); // into the room given back, and beyond it
        moved.append(more.constData(), more.size());
        QCOMPARE(moved.view().sliced(total), QByteArrayView(more));
        QCOMPARE(moved.data()[total - 1], byteAt(total - 1));
        buffer.append("x", 1); // a buffer moved from is empty and usable
        QCOMPARE(buffer.view(), QByteArrayView("x"));
    }

    // Containers on large memory: growing and copied arrays keep their elements.
    void largeAllocator_servesContainers()
    {
        std::vector<quint32, LargeAllocator<quint32>> numbers;
        // Without a reserve(), push_back() has to reallocate repeatedly on the way to 4,000,000
        // bytes, carrying the elements over each time.
        for (quint32 k = 0; k < 1000000; ++k)
            numbers.push_back(k * 3);
        for (quint32 k = 0; k < 1000000; k += 997)
            QCOMPARE(numbers[k], k * 3);
        std::vector<quint32, LargeAllocator<quint32>> copy = numbers;
        QCOMPARE(copy, numbers);
    }

    // A flat set finds every text it holds and no other, through its growths and a reserve()
    // made after the first texts (as the import makes it): empty, short and long texts, texts
    // that are another's start, and both kinds of characters.
    void flatTextSet_findsWhatItHolds()
    {
        // Different k give different texts: the numbers differ, and a repeated text holds 40
        // letters K where a plain one holds one. For k = 97 it is K768143, 7 characters, so 280
        // after repeating.
        const auto text = [](int k) {
            if (k == 0)
                return QString();
            QString t = u"K%1"_s.arg(k * 7919);
            return k % 97 == 0 ? t.repeated(40) : t; // some of 200 characters and more
        };
        FlatTextSet<char16_t> wide;
        FlatTextSet<char> narrow;
        // The view points into t, so t must outlive the call that uses it. The second loop asks
        // again with fresh strings, so the set cannot rely on the inserted ones still existing.
        const auto wideOf
            = [](const QString &t) { return std::u16string_view(QStringView(t).utf16(), size_t(t.size())); };
        constexpr int Count = 60000;
        for (int k = 0; k < Count; ++k) {
            if (k == 1000) {
                wide.reserve(Count);
                narrow.reserve(Count);
            }
            const QString t = text(k);
            const QByteArray bytes = t.toLatin1();
            QVERIFY(!wide.contains(wideOf(t)));
            wide.insert(wideOf(t));
            narrow.insert(std::string_view(bytes.constData(), size_t(bytes.size())));
        }
        QCOMPARE(wide.size(), size_t(Count));
        for (int k = 0; k < Count; ++k) {
            const QString t = text(k);
            const QByteArray bytes = t.toLatin1();
            QVERIFY(wide.contains(wideOf(t)));
            QVERIFY(narrow.contains(std::string_view(bytes.constData(), size_t(bytes.size()))));
            // No held text contains a slash, so this one must be missed although its whole
            // beginning is held.
            const QString longer = t + u'/';
            const QByteArray lower = bytes.toLower();
            QVERIFY(!wide.contains(wideOf(longer)));
            // Held texts start with a capital K, so the lower-case form is not among them. The
            // exception is k = 0: the empty text is its own lower case and is held.
            QVERIFY(k == 0 || !narrow.contains(std::string_view(lower.constData(), size_t(lower.size()))));
        }
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The generated moc file has to be
// included after it because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
