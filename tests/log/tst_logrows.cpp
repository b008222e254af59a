// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "log/LogRows.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The packed row table gives back every row as it was put in, also across batches that one
// table takes over from another, with texts of any length and many text blocks.
class TestLogRows : public QObject
{
    Q_OBJECT
private:
    static LogRow sample(int k)
    {
        LogRow r;
        r.cells[LogCol::Call] = u"R%1AB"_s.arg(k);
        r.cells[LogCol::Mark] = k % 3 == 0 ? u"Y"_s : k % 3 == 1 ? u"N"_s : u" ?"_s;
        r.cells[LogCol::DateTime] = u"07.03.2010   09:%1"_s.arg(k % 60, 2, 10, QLatin1Char('0'));
        r.cells[LogCol::Band] = k % 2 ? u"20M"_s : u" 70CM "_s;
        r.cells[LogCol::Mode] = u"FT8"_s;
        // Texts too long to be a row's own, texts of other scripts, Latin-1 and ASCII.
        const QString comments[] = { QString(2000 + k % 3000, u'Ж'), u"Спасибо за связь %1"_s.arg(k),
            u"Café, ça va %1"_s.arg(k), u"73 de %1"_s.arg(k), QString(1024, QChar(u'a' + k % 26)) };
        r.cells[LogCol::Comment] = comments[k % 5];
        r.cells[LogCol::Submode] = k % 4 == 0 ? u"FT4"_s : QString();
        r.checkBox = k % 3 != 2;
        r.rowColor = k % 2 ? QColor(255, 255, 204) : QColor();
        r.modeColor = k % 4 == 0 ? QColor(221, 255, 255) : QColor();
        r.modeBold = k % 4 == 0;
        return r;
    }

    static void compareRows(const LogRow &a, const LogRow &b)
    {
        QCOMPARE(a.cells, b.cells);
        QCOMPARE(a.checkBox, b.checkBox);
        QCOMPARE(a.rowColor, b.rowColor);
        QCOMPARE(a.modeColor, b.modeColor);
        QCOMPARE(a.modeBold, b.modeBold);
    }

private Q_SLOTS:
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    void rows_comeBackAsPut_data()
    {
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("n");
        // More than one block of rows, many blocks of texts.
        QTest::newRow("one table") << 0 << 9000;
        QTest::newRow("batches of 7") << 7 << 9000;
        QTest::newRow("batches of 2000") << 2000 << 9000;
        // Rows and texts in pieces of three sizes.
        QTest::newRow("growing pieces") << 2000 << 70000;
    }
    void rows_comeBackAsPut()
    {
        QFETCH(int, batch);
        QFETCH(int, n);
        LogRows table;
        LogRows pending;
        for (int k = 0; k < n; ++k) {
            (batch ? pending : table).append(sample(k));
            if (batch && (pending.size() == batch || k == n - 1))
                table.append(std::move(pending));
        }
        QCOMPARE(table.size(), n);
        for (int k = 0; k < n; ++k)
            compareRows(table.row(k), sample(k));
        QCOMPARE(table.mark(0), LogRows::Mark::Y);
        QCOMPARE(table.mark(1), LogRows::Mark::N);
        QCOMPARE(table.mark(2), LogRows::Mark::Other);
    }

    // The import's QSO time reads as the grid's date column writes it, also in the table that
    // takes the batch over, from the year 1 to the year 9999.
    void qsoTime_readsAsTheDateColumn_data()
    {
        QTest::addColumn<QDateTime>("qso");
        QTest::newRow("2010") << QDateTime(QDate(2010, 3, 7), QTime(9, 5), Qt::UTC);
        QTest::newRow("last minute of a day") << QDateTime(QDate(2026, 12, 31), QTime(23, 59), Qt::UTC);
        QTest::newRow("year 1") << QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
        QTest::newRow("year 4084") << QDateTime(QDate(4084, 6, 1), QTime(12, 0), Qt::UTC);
        QTest::newRow("year 9999") << QDateTime(QDate(9999, 12, 31), QTime(23, 59), Qt::UTC);
    }
    void qsoTime_readsAsTheDateColumn()
    {
        QFETCH(QDateTime, qso);
        LogRows batch;
        std::array<LogRows::TextRef, LogCol::Count> texts {};
        texts[LogCol::Call] = batch.own(u"DL1AB");
        texts[LogCol::DateTime] = LogRows::qsoDay(qso.date());
        texts[LogCol::Mark] = LogRows::MarkN;
        batch.appendRow(texts, { true, false, {}, {}, qso.time().hour() * 60 + qso.time().minute() });
        const QString expected = DateText::dateTimeText(qso);
        QCOMPARE(batch.cell(0, LogCol::DateTime), expected);
        LogRows table;
        table.append(sample(1));
        table.append(std::move(batch));
        QVERIFY(batch.isEmpty());
        QCOMPARE(table.cell(1, LogCol::DateTime), expected);
        QCOMPARE(table.cell(1, LogCol::Call), u"DL1AB"_s);
        QCOMPARE(table.cell(1, LogCol::Mark), u"N"_s);
    }

    void marks_setAndFailed()
    {
        LogRows table;
        table.append(sample(0));
        QVERIFY(table.isMarked(0));
        table.setMarkYN(0, false);
        QCOMPARE(table.cell(0, LogCol::Mark), u"N"_s);
        QCOMPARE(table.mark(0), LogRows::Mark::N);
        table.setFailed(0);
        QVERIFY(!table.hasCheckBox(0));
        QCOMPARE(table.cell(0, LogCol::Mark), u"?"_s);
        table.setCell(0, LogCol::Mark, u" Y "_s); // read with blanks ignored, but not exactly "Y"
        QCOMPARE(table.mark(0), LogRows::Mark::Y);
        QVERIFY(!table.isMarked(0));
        table.setCell(0, LogCol::Comment, QString());
        QCOMPARE(table.cell(0, LogCol::Comment), QString());
    }
};

QTEST_GUILESS_MAIN(TestLogRows)
#include "tst_logrows.moc"
