// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "log/AdifImport.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Checks how single ADIF record lines become field values and grid rows. Table-driven cases go to
// the field lookups adifValue and AdifRecord, and to AdifRowBuilder, which is fed either text or
// ASCII bytes. A builder remembers the calls it has met, so the order of lines matters within a
// test, and each test makes its own builders. The function handed to a builder gets a record's
// call and time stamp, and its answer sets the row's mark; an empty one will do where marks are
// not compared.
class TestAdif : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this once before the first test, so the date texts compared below are made
    // under one locale, whatever the machine's own is.
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    // QString() means that no value is found. QCOMPARE takes a null and an empty string as equal,
    // so these cases do not tell the two apart.
    void getAdifValue_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("typed field") << u"<CALL:5>DL1AB <QSO_DATE:8:D>20100307 <EOR>"_s << u"QSO_DATE"_s
                                     << u"20100307"_s;
        QTest::newRow("case blind") << u"<call:5>dl1ab <eor>"_s << u"CALL"_s << u"dl1ab"_s;
        QTest::newRow("blanks and controls trimmed") << u"<MODE:3>\t FM \r<EOR>"_s << u"MODE"_s << u"FM"_s;
        // A tag matches when it merely begins with the name asked for, so CALL is answered by
        // CALLSIGN_X because that tag stands first.
        QTest::newRow("longer tag first wins")
            << u"<CALLSIGN_X:4>AAAA <CALL:5>DL1AB <EOR>"_s << u"CALL"_s << u"AAAA"_s;
        // The value runs up to the next "<", whatever that opens: "73 <3 GL" yields "73 " and,
        // once trimmed, "73".
        QTest::newRow("less-than cuts the value") << u"<QSLMSG:9>73 <3 GL <EOR>"_s << u"QSLMSG"_s << u"73"_s;
        QTest::newRow("absent") << u"<CALL:5>DL1AB <EOR>"_s << u"BAND"_s << QString();
        QTest::newRow("empty value") << u"<BAND:0><EOR>"_s << u"BAND"_s << QString();
        // The end of a value is found by the "<" after it; the end of the line does not serve
        // instead.
        QTest::newRow("last field without a following tag") << u"<CALL:5>DL1AB"_s << u"CALL"_s << QString();
        // The 260 characters put the next "<" outside the search window, so nothing comes back,
        // not even a shortened value.
        QTest::newRow("next tag beyond 255 characters")
            << (u"<QSLMSG:300>"_s + QString(260, u'x') + u"<EOR>"_s) << u"QSLMSG"_s << QString();
        QTest::newRow("length in the tag is ignored") << u"<CALL:2>DL1AB <EOR>"_s << u"CALL"_s << u"DL1AB"_s;
    }
    void getAdifValue()
    {
        QFETCH(QString, line);
        QFETCH(QString, field);
        QFETCH(QString, value);
        QCOMPARE(adifValue(line, field), value);
        // The view points into the temporary made by toLatin1(), which lives only to the end of
        // the full expression; kept in a variable of its own, the view would dangle.
        QCOMPARE(AdifRecord(line).value(QLatin1StringView(field.toLatin1())), value);
    }

    void rows_uniqueOnOff()
    {
        // The second line repeats the first call in small letters, the third has no call. With the
        // unique switch on only the first makes a row; with it off the first two do. All three
        // count as read either way.
        const QStringList lines {
            u"<CALL:5>DL1AB <QSO_DATE:8>20100307 <TIME_ON:4>0905 <BAND:4>70CM <MODE:2>FM <EOR>"_s,
            u"<CALL:5>dl1ab <QSO_DATE:8>20100308 <TIME_ON:6>101530 <BAND:3>20m <MODE:3>SSB <SUBMODE:3>USB <EOR>"_s,
            u"<QSO_DATE:8>20100309 <TIME_ON:4>1000 <EOR>"_s,
        };
        {
            AdifRowBuilder unique(true, {});
            int made = 0;
            for (const QString &l : lines)
                made += unique.addLine(l).has_value();
            QCOMPARE(made, 1);
            QCOMPARE(unique.recordsRead(), 3);
            QCOMPARE(unique.rowsMade(), 1);
        }
        AdifRowBuilder all(false, {});
        const auto first = all.addLine(lines[0]);
        const auto second = all.addLine(lines[1]);
        QVERIFY(!all.addLine(lines[2]));
        QCOMPARE(all.recordsRead(), 3);
        QCOMPARE(all.rowsMade(), 2);
        QVERIFY(first && second);
        QVERIFY(!first->rowColor.isValid());
        // A band that came in capitals gets a blank on each side, while "20m" below is raised to
        // "20M" without any.
        QCOMPARE(first->cells[LogCol::Band], u" 70CM "_s);
        QCOMPARE(first->cells[LogCol::DateTime], u"07.03.2010   09:05"_s);
        QVERIFY(!first->modeBold);
        // The repeat is known despite its letter case, and its submode takes a colour kept for
        // repeats, where a first-time call takes submodeColor().
        QCOMPARE(second->rowColor, AdifRowBuilder::repeatColor());
        QCOMPARE(second->modeColor, AdifRowBuilder::repeatSubmodeColor());
        QVERIFY(second->modeBold);
        QCOMPARE(second->cells[LogCol::Call], u"dl1ab"_s);
        QCOMPARE(second->cells[LogCol::Band], u"20M"_s);
        // The seconds of 101530 are dropped: the cell shows minutes only.
        QCOMPARE(second->cells[LogCol::DateTime], u"08.03.2010   10:15"_s);
        QCOMPARE(second->cells[LogCol::Submode], u"USB"_s);
    }

    // Thousands of call signs, each coming back later in the other letter case.
    void rows_repeatsAtScale_data()
    {
        QTest::addColumn<bool>("unique");
        QTest::addColumn<int>("expectedLines");
        QTest::newRow("unique, set grows as it goes") << true << 0;
        QTest::newRow("all rows, room made up front") << false << 5000;
    }
    void rows_repeatsAtScale()
    {
        QFETCH(bool, unique);
        QFETCH(int, expectedLines);
        AdifRowBuilder b(unique, {}, expectedLines);
        QStringList firstCalls, made;
        int repeatColoured = 0;
        for (int i = 0; i < 5000; ++i) {
            const bool capital = (i % 2 == 1) != (i >= 3000);
            const QString call = (capital ? u"R"_s : u"r"_s) + QString::number(i * 7919 % 3000) + u"ab"_s;
            if (i < 3000)
                firstCalls << call; // 7919 and 3000 share no factor: the first 3000 are distinct
            // The calls are 4 to 7 characters long under a fixed length of 6, which does no harm
            // as the row's value ends at the next tag.
            const auto row
                = b.addLine(u"<CALL:6>"_s + call + u" <QSO_DATE:8>20100307 <TIME_ON:4>0905 <EOR>"_s);
            if (row) {
                made << row->cells[LogCol::Call];
                repeatColoured += row->rowColor == AdifRowBuilder::repeatColor();
            }
        }
        QCOMPARE(b.recordsRead(), 5000);
        if (unique) {
            // Only first appearances make rows, in their order and in the letters they first came
            // in.
            QCOMPARE(made, firstCalls);
        } else {
            QCOMPARE(made.size(), 5000);
            QCOMPARE(made.mid(0, 3000), firstCalls);
            // 5000 lines less 3000 distinct calls leave 2000 repeats.
            QCOMPARE(repeatColoured, 2000);
        }
    }

    void rows_cellsAndMarks()
    {
        QStringList asked;
        AdifRowBuilder b(true, [&](const QString &call, const QString &stamp) {
            asked << call + u'_' + stamp;
            // True gives the mark "N" and a check box, false gives "Y".
            return call == u"R2/DL1AB";
        });
        const auto stored = b.addLine(
            u"<CALL:8>R2/DL1AB <QSO_DATE:8>20150307 <TIME_ON:4>1405 <BAND:4>70cm <MODE:2>Fm <RST_SENT:2>59 "
            "<GRIDSQUARE:6>ko85Ab <QSLMSG:6>Tnx 73 <SUBMODE:0><EOR>"_s);
        QVERIFY(stored);
        QCOMPARE(stored->cells[LogCol::Mark], u"N"_s);
        QVERIFY(stored->checkBox);
        QCOMPARE(stored->cells[LogCol::Band], u"70CM"_s); // received in small letters: no blanks
        // The mode keeps its letters as received, unlike the band and the locator.
        QCOMPARE(stored->cells[LogCol::Mode], u"Fm"_s);
        QCOMPARE(stored->cells[LogCol::Locator], u"KO85AB"_s);
        QCOMPARE(stored->cells[LogCol::Comment], u"Tnx 73"_s);
        QCOMPARE(stored->cells[LogCol::Rst], u"59"_s);
        const auto marked
            = b.addLine(u"<CALL:4>UA3A <QSO_DATE:8>20150308 <TIME_ON:4>0000 <SUBMODE:3>USB <EOR>"_s);
        QCOMPARE(marked->cells[LogCol::Mark], u"Y"_s);
        QCOMPARE(marked->modeColor, AdifRowBuilder::submodeColor());
        // One question for each row, in line order, the stamp being date and time to the minute
        // with nothing between.
        QCOMPARE(asked, (QStringList { u"R2/DL1AB_201503071405"_s, u"UA3A_201503080000"_s }));
    }

    // The import reads a line of ASCII bytes as it stands; every such line makes the row (or
    // the error) that the same line read as text makes.
    void rows_bytesAsText_data()
    {
        // No results are listed, as the text reading is the measure. A case may end in a row or in
        // an error, provided both readings end alike.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("service form")
            << QByteArray("<CALL:5>DL1AB <QSO_DATE:8:D>20100307 <TIME_ON:6>090500 <BAND:4>70CM "
                          "<MODE:3>FT8 <SUBMODE:3>FT4 <RST_SENT:3>-10 <GRIDSQUARE:6>ko85ab "
                          "<QSLMSG:9>tnx 73 gl <EOR>");
        QTest::newRow("small letters, other order")
            << QByteArray("<time_on:4>2359 <call:4>ua3a <qso_date:8>20200229 "
                          "<band:3>20m <mode:2>cw <eor>");
        QTest::newRow("longer tags first")
            << QByteArray("<CALLSIGN:4>XXXX <CALL:4>R1AA <QSO_DATE_OFF:8>19990101 "
                          "<QSO_DATE:8>20100307 <TIME_ON:4>0000 <MODEX:1>Q <MODE:3>SSB <EOR>");
        QTest::newRow("blanks, controls, < in the message") << QByteArray(
            "<CALL:5>\t K1ABC \r<QSO_DATE:8> 20100307 <TIME_ON:4>1200 <QSLMSG:9>73 <3 GL <EOR>");
        QTest::newRow("message beyond the window")
            << QByteArray("<CALL:4>R1AA <QSO_DATE:8>20100307 <TIME_ON:4>1200 <QSLMSG:300>")
                + QByteArray(300, 'x') + "<EOR>";
        QTest::newRow("short date and time")
            << QByteArray("<CALL:4>R1AA <QSO_DATE:7>2010037 <TIME_ON:4>1200 <EOR>");
        QTest::newRow("call that names a path")
            << QByteArray("<CALL:8>../A/B:C* <QSO_DATE:8>20100307 <TIME_ON:4>1200 <EOR>");
        QTest::newRow("no call") << QByteArray("<QSO_DATE:8>20100307 <TIME_ON:4>1200 <EOR>");
        QTest::newRow("bad date") << QByteArray("<CALL:4>R1AA <QSO_DATE:8>20101307 <TIME_ON:4>1200 <EOR>");
        QTest::newRow("no time") << QByteArray("<CALL:4>R1AA <QSO_DATE:8>20100307 <EOR>");
        QTest::newRow("last tag without end")
            << QByteArray("<QSO_DATE:8>20100307 <TIME_ON:4>1200 <CALL:4>R1AA");
    }
    void rows_bytesAsText()
    {
        QFETCH(QByteArray, line);
        QStringList asked[2];
        const auto builder = [&](int k) {
            // k is copied because the function outlives this call of the maker; asked belongs to
            // the test and outlives both builders.
            return AdifRowBuilder(true, [&asked, k](const QString &call, const QString &stamp) {
                asked[k] << call + u' ' + stamp;
                // Of the calls below only K1ABC starts with K, so both answers of the function
                // come into play.
                return call.startsWith(u'K');
            });
        };
        AdifRowBuilder asText = builder(0), asBytes = builder(1);
        // With the unique switch on, a line that made a row in the first round makes none in the
        // second, so both outcomes are compared.
        for (int round = 0; round < 2; ++round) { // the second time the call is a repeat
            std::optional<LogRow> fromText, fromBytes;
            QString textError, bytesError;
            try {
                fromText = asText.addLine(QString::fromLatin1(line));
            } catch (const ConversionError &e) {
                textError = QString::fromUtf8(e.what());
            }
            try {
                // addAscii only tells whether a row was made; the row itself is fetched with
                // takeRows.
                if (asBytes.addAscii(line))
                    fromBytes = asBytes.takeRows().row(0);
            } catch (const ConversionError &e) {
                bytesError = QString::fromUtf8(e.what());
            }
            // Without an exception both texts stay empty, so this also fails when just one reading
            // throws.
            QCOMPARE(bytesError, textError);
            QCOMPARE(fromBytes.has_value(), fromText.has_value());
            if (fromText) {
                QCOMPARE(fromBytes->cells, fromText->cells);
                QCOMPARE(fromBytes->rowColor, fromText->rowColor);
                QCOMPARE(fromBytes->modeColor, fromText->modeColor);
                QCOMPARE(fromBytes->modeBold, fromText->modeBold);
            }
        }
        // Both readings must put the same questions in the same order, not only make equal rows.
        QCOMPARE(asked[1], asked[0]);
        QCOMPARE(asBytes.rowsMade(), asText.rowsMade());
    }

    void rows_badDateStops_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("no time") << u"<CALL:4>UA3A <QSO_DATE:8>20150308 <EOR>"_s;
        QTest::newRow("29 February 2017") << u"<CALL:4>UA3A <QSO_DATE:8>20170229 <TIME_ON:4>1200 <EOR>"_s;
        QTest::newRow("hour 25") << u"<CALL:4>UA3A <QSO_DATE:8>20170228 <TIME_ON:4>2500 <EOR>"_s;
        QTest::newRow("letters") << u"<CALL:4>UA3A <QSO_DATE:8>2017ab28 <TIME_ON:4>1200 <EOR>"_s;
    }
    void rows_badDateStops()
    {
        QFETCH(QString, line);
        AdifRowBuilder b(true, {});
        // A bad or absent date or time throws, whereas a line without a call is passed over
        // quietly. The failed line must not be counted as a row.
        QVERIFY_THROWS_EXCEPTION(ConversionError, b.addLine(line));
        QCOMPARE(b.rowsMade(), 0);
    }
};

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// after it.
QTEST_GUILESS_MAIN(TestAdif)
#include "tst_adif.moc"
