// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "log/LogModel.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Sets the check box flag from the exact mark text: "Y" and "N" get one, while "?", "y", " Y " and
// an empty mark do not. The flag is computed once here, so a test that later overwrites the Mark
// cell would have to set it again.
LogRow makeRow(const QString &call, const QString &mark = u"N"_s)
{
    LogRow r;
    r.cells[LogCol::Call] = call;
    r.cells[LogCol::Mark] = mark;
    r.checkBox = mark == u"Y" || mark == u"N";
    return r;
}

// Rows whose cells of `column` are `values`; call signs name the rows "r0", "r1", ...
std::vector<LogRow> columnRows(int column, const QStringList &values)
{
    // The tested value is written after makeRow, so when `column` is Call it replaces the "r0",
    // "r1" name. Tests on the Call column therefore compare the values themselves and not row
    // names.
    std::vector<LogRow> rows;
    for (int i = 0; i < values.size(); ++i) {
        LogRow r = makeRow(u"r"_s + QString::number(i));
        r.cells[column] = values[i];
        rows.push_back(r);
    }
    return rows;
}

// Builds rows that differ only in mark and name, with i as the import position. A list such as r0,
// r2 then tells which rows a filter let through and in what order.
std::vector<LogRow> markRows(const QStringList &marks)
{
    std::vector<LogRow> rows;
    for (int i = 0; i < marks.size(); ++i)
        rows.push_back(makeRow(u"r"_s + QString::number(i), marks[i]));
    return rows;
}

// Walks the model by view row, so the result reflects the filter and sort in force. It asks for
// CellTextRole because the display text can differ from the stored text, as the Mark header shows.
QStringList shownColumn(const LogModel &m, int column)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r, column), LogModel::CellTextRole).toString();
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows that its
// namesake reads with QFETCH. Each test builds its own LogModel, so the tests share no state
// except the DateText locale, which is global. Two row numberings occur: model indexes use shown
// rows, while cell() and shownRowOf() take a RowId, the position in import order. The two agree
// only while no sort or filter moves or hides rows.
class TestLogModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other tests. The date cells below are written as day.month.year, so a
    // test that switches the locale has to put Russian back.
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian)); }

    void newModel_showsOneEmptyRowWithoutCheckBox()
    {
        LogModel m;
        // A model that never got rows reports one placeholder row. A filter that matches nothing
        // is a different case and gives a row count of 0, as the filter tests check.
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(m.columnCount(), 9);
        QVERIFY(!m.hasCheckBox(0));
        QVERIFY(!m.data(m.index(0, LogCol::Mark), Qt::CheckStateRole).isValid());
        // The placeholder does not count as data, so there is nothing to sort and the click is
        // refused.
        QVERIFY(!m.clickSort(LogCol::Call));
    }

    void headers_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        // Builds the expected tooltip around the field name, including its \r\n line breaks, which
        // have to match exactly.
        const auto hint = [](const QString &field) -> QString {
            return u"Клик мышки включает\r\nи выключает сортировку\r\nпо полю \""_s + field + u"\"."_s;
        };
        QTest::newRow("call") << 0 << u"Позывной"_s << hint(u"Позывной"_s);
        // The header text is only an asterisk, so the hint has to use a spelled-out field name
        // instead of repeating the header.
        QTest::newRow("mark names the field") << 1 << u"*"_s << hint(u"Отметка"_s);
        QTest::newRow("date") << 2 << u"Дата и время"_s << hint(u"Дата и время"_s);
        // The columns without a hint are the ones that refuse sorting in
        // unsortableColumns_ignoreClicks; a hint there would promise a click that does nothing.
        QTest::newRow("rst: no hint") << 5 << u"RS(T)"_s << QString();
        QTest::newRow("comment: no hint") << 7 << u"     Комментарий"_s << QString();
        QTest::newRow("submode: no hint") << 8 << QString() << QString();
    }
    void headers()
    {
        QFETCH(int, section);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        LogModel m;
        QCOMPARE(m.headerData(section, Qt::Horizontal, LogModel::CellTextRole).toString(), text);
        // An invalid QVariant converts to an empty string, so the "no hint" rows pass when the
        // model returns no tooltip value at all.
        QCOMPARE(m.headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString(), hint);
    }

    void markHeader_showsEnvelope()
    {
        LogModel m;
        QCOMPARE(m.headerData(LogCol::Mark, Qt::Horizontal, Qt::DisplayRole).toString(), u"\u2709"_s);
    }

    void dateHeaderClicks_cycleDescendingAscendingImportOrder()
    {
        LogModel m;
        // Text order and date order differ across the turn of the year.
        const QStringList dates { u"31.12.2019   10:00"_s, u"01.01.2020   09:00"_s, u"15.06.2019   23:59"_s };
        m.appendRows(columnRows(LogCol::DateTime, dates));

        // First click sorts newest first: 2020 (r1), December 2019 (r0), June 2019 (r2). Comparing
        // the text would give 31, 15, 01, that is r0, r2, r1.
        QVERIFY(m.clickSort(LogCol::DateTime));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList { u"r1"_s, u"r0"_s, u"r2"_s }));
        QCOMPARE(m.sortOrder(), Qt::DescendingOrder);
        QVERIFY(m.clickSort(LogCol::DateTime));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList { u"r2"_s, u"r0"_s, u"r1"_s }));
        QCOMPARE(m.sortOrder(), Qt::AscendingOrder);
        // The third click takes the sort off. It still returns true because the click had an
        // effect, and sortColumn() goes back to -1.
        QVERIFY(m.clickSort(LogCol::DateTime));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList { u"r0"_s, u"r1"_s, u"r2"_s }));
        QCOMPARE(m.sortColumn(), -1);
    }

    void dateSort_localeWithNamedTimeFormat()
    {
        // "h:mm AP" is read by the general parser; the order must still be by date value.
        DateText::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        const QDate day(2020, 3, 1);
        // r0 is 1 March 13:00, r1 is 1 March 9:00 and r2 is 29 February 23:00. In a 12-hour text
        // 13:00 starts with 1 and 9:00 with 9, so a text comparison would put r0 before r1.
        const QStringList texts { DateText::dateTimeText(QDateTime(day, QTime(13, 0))),
            DateText::dateTimeText(QDateTime(day, QTime(9, 0))),
            DateText::dateTimeText(QDateTime(day.addDays(-1), QTime(23, 0))) };
        LogModel m;
        m.appendRows(columnRows(LogCol::DateTime, texts));
        // Two clicks are needed to reach ascending order, as the first one sorts descending.
        m.clickSort(LogCol::DateTime);
        m.clickSort(LogCol::DateTime);
        // The locale is restored before the comparison because a failing QCOMPARE leaves the
        // function at once, and the later tests would then run with the US locale. The sort is
        // already done, and the Call column read below holds no dates.
        DateText::setLocale(QLocale(QLocale::Russian));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList { u"r2"_s, u"r1"_s, u"r0"_s }));
    }

    void unsortableColumns_ignoreClicks_data()
    {
        QTest::addColumn<int>("column");
        // The cast gives the value the same type as the int column declared above, which
        // QFETCH(int, column) relies on.
        QTest::newRow("RS(T)") << int(LogCol::Rst);
        QTest::newRow("Комментарий") << int(LogCol::Comment);
        QTest::newRow("submode") << int(LogCol::Submode);
    }
    void unsortableColumns_ignoreClicks()
    {
        QFETCH(int, column);
        LogModel m;
        // The values are neither ascending nor descending, so a sort in either direction would
        // change the order and fail the test.
        m.appendRows(columnRows(column, { u"a"_s, u"c"_s, u"b"_s }));
        QVERIFY(!m.clickSort(column));
        QCOMPARE(m.sortColumn(), -1);
        QCOMPARE(shownColumn(m, column), (QStringList { u"a"_s, u"c"_s, u"b"_s }));
    }

    void oneDataRow_neverSorts()
    {
        LogModel m;
        m.appendRows({ makeRow(u"DL1AB"_s) });
        // One real row is refused just like the empty model, and the refused click must leave no
        // sort column behind.
        QVERIFY(!m.clickSort(LogCol::Call));
        QCOMPARE(m.sortColumn(), -1);
    }

    void sortOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("descending");
        QTest::addColumn<QStringList>("ascending");
        // The leading number decides and the unit is ignored: 160, 70, 10, 2. Plain text order
        // would give 70CM, 2m, 160M, 10M.
        QTest::newRow("band natural")
            << int(LogCol::Band) << QStringList { u"10M"_s, u"2m"_s, u"70CM"_s, u"160M"_s }
            << QStringList { u"160M"_s, u"70CM"_s, u"10M"_s, u"2m"_s }
            << QStringList { u"2m"_s, u"10M"_s, u"70CM"_s, u"160M"_s };
        // A cell holding only a space counts as empty. Both blank cells stay at the end in either
        // direction and keep their import order, so ascending is not simply descending reversed.
        QTest::newRow("empty last both ways")
            << int(LogCol::Locator) << QStringList { u"KO85"_s, QString(), u"JO31"_s, u" "_s }
            << QStringList { u"KO85"_s, u"JO31"_s, QString(), u" "_s }
            << QStringList { u"JO31"_s, u"KO85"_s, QString(), u" "_s };
        // "ab1c" and "AB1C" compare equal, and the one imported first stays first in both
        // directions. Reversing the descending result would swap them.
        QTest::newRow("call case ignored, ties in import order")
            << int(LogCol::Call) << QStringList { u"ab1c"_s, u"AA1B"_s, u"Ac1D"_s, u"AB1C"_s }
            << QStringList { u"Ac1D"_s, u"ab1c"_s, u"AB1C"_s, u"AA1B"_s }
            << QStringList { u"AA1B"_s, u"ab1c"_s, u"AB1C"_s, u"Ac1D"_s };
        // As text, "7" would come before "599" in descending order; as numbers the order is 599,
        // 59, 7.
        QTest::newRow("numbers as numbers")
            << int(LogCol::Mode) << QStringList { u"59"_s, u"7"_s, u"599"_s }
            << QStringList { u"599"_s, u"59"_s, u"7"_s } << QStringList { u"7"_s, u"59"_s, u"599"_s };
    }
    void sortOrder()
    {
        QFETCH(int, column);
        QFETCH(QStringList, cells);
        QFETCH(QStringList, descending);
        QFETCH(QStringList, ascending);
        LogModel m;
        m.appendRows(columnRows(column, cells));
        QVERIFY(m.clickSort(column));
        QCOMPARE(shownColumn(m, column), descending);
        // The second click starts from the descending order on the same model, so ties must still
        // follow import order and not the order shown before.
        QVERIFY(m.clickSort(column));
        QCOMPARE(shownColumn(m, column), ascending);
    }

    void sortUnderFilter_ordersHiddenRowsToo()
    {
        LogModel m;
        m.appendRows({ makeRow(u"B"_s, u"Y"_s), makeRow(u"C"_s, u"N"_s), makeRow(u"A"_s, u"Y"_s) });
        // The filter hides C while the sort is made. When it is lifted, C appears in its sorted
        // place at the top, without another click.
        m.applyFilter(MarkFilter::Checked);
        QVERIFY(m.clickSort(LogCol::Call));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList { u"B"_s, u"A"_s }));
        m.applyFilter(MarkFilter::All);
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList { u"C"_s, u"B"_s, u"A"_s }));
    }

    void marks_checkBoxFollowsText()
    {
        LogModel m;
        m.appendRows(markRows({ u"Y"_s, u"N"_s, u"?"_s }));
        QCOMPARE(m.data(m.index(0, LogCol::Mark), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(m.data(m.index(1, LogCol::Mark), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // "?": no check box, counts as not set, shows its text, and nothing changes it.
        QVERIFY(!m.data(m.index(2, LogCol::Mark), Qt::CheckStateRole).isValid());
        QVERIFY(!(m.flags(m.index(2, LogCol::Mark)) & Qt::ItemIsUserCheckable));
        QVERIFY(!m.isChecked(2));
        QCOMPARE(m.data(m.index(2, LogCol::Mark), Qt::DisplayRole).toString(), u"?"_s);
        m.setChecked(2, true);
        QCOMPARE(m.cell(2, LogCol::Mark), u"?"_s);

        // Marking a row as failed replaces its "Y" with "?" and removes the check box, so the row
        // behaves like the third one from then on.
        m.setFailed(0);
        QVERIFY(!m.hasCheckBox(0));
        QCOMPARE(m.cell(0, LogCol::Mark), u"?"_s);
    }

    void userToggle_writesTextAndSignals()
    {
        LogModel m;
        m.appendRows(markRows({ u"N"_s, u"Y"_s }));
        // The spy has to exist before setData, as it records only signals emitted after its
        // construction.
        QSignalSpy spy(&m, &LogModel::markToggledByUser);
        // A view toggles a check box through this same setData call with CheckStateRole. The new
        // state must reach the cell text, and the signal must fire exactly once with 1 as its
        // first argument.
        QVERIFY(m.setData(m.index(1, LogCol::Mark), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(m.cell(1, LogCol::Mark), u"N"_s);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QVERIFY(!(m.flags(m.index(1, LogCol::Call)) & Qt::ItemIsEditable));
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("shown");
        // The filters read the mark text and not the check box flag: " Y " has no check box from
        // makeRow but passes as checked. Trimming is applied, case folding is not, so "y" is an
        // error. Checked, Unchecked and Error split these six rows into 2, 1 and 3 without
        // overlap.
        const QStringList mixed { u"Y"_s, u"N"_s, u"?"_s, u" Y "_s, u"y"_s, QString() };
        QTest::newRow("all") << mixed << int(MarkFilter::All)
                             << QStringList { u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s, u"r5"_s };
        QTest::newRow("checked, blanks trimmed")
            << mixed << int(MarkFilter::Checked) << QStringList { u"r0"_s, u"r3"_s };
        QTest::newRow("unchecked") << mixed << int(MarkFilter::Unchecked) << QStringList { u"r1"_s };
        QTest::newRow("error: ?, lower case, empty")
            << mixed << int(MarkFilter::Error) << QStringList { u"r2"_s, u"r4"_s, u"r5"_s };
        QTest::newRow("error without failures: no rows")
            << QStringList { u"Y"_s, u"N"_s } << int(MarkFilter::Error) << QStringList {};
    }
    void filters()
    {
        QFETCH(QStringList, marks);
        QFETCH(int, filter);
        QFETCH(QStringList, shown);
        LogModel m;
        m.appendRows(markRows(marks));
        m.applyFilter(MarkFilter(filter));
        QCOMPARE(shownColumn(m, LogCol::Call), shown);
        // Returning to All must bring back each row, also after a filter that showed none.
        m.applyFilter(MarkFilter::All);
        QCOMPARE(m.rowCount(), marks.size());
    }

    void filter_evaluatedOnceWhenApplied()
    {
        LogModel m;
        m.appendRows(markRows({ u"Y"_s, u"N"_s }));
        m.applyFilter(MarkFilter::Checked);
        // Clearing the mark does not hide the row, so it stays in view with "N" until the filter
        // is applied again. By then both rows are "N" and none is left.
        m.setChecked(0, false);
        QCOMPARE(shownColumn(m, LogCol::Mark), QStringList { u"N"_s });
        m.applyFilter(MarkFilter::Checked);
        QCOMPARE(m.rowCount(), 0);
        // Rows added later are shown per the filter in force.
        m.appendRows(markRows({ u"Y"_s, u"N"_s }));
        QCOMPARE(m.rowCount(), 1);
    }

    void markAll_passesOverFailedRows()
    {
        LogModel m;
        m.appendRows(markRows({ u"N"_s, u"?"_s, u"N"_s }));
        // The failed row between two normal ones keeps its "?", and the rows after it are still
        // marked.
        m.setAllShownChecked(true);
        QCOMPARE(shownColumn(m, LogCol::Mark), (QStringList { u"Y"_s, u"?"_s, u"Y"_s }));
    }

    void markAll_underFilter_onlyShownRows()
    {
        LogModel m;
        m.appendRows(markRows({ u"Y"_s, u"N"_s, u"Y"_s }));
        m.applyFilter(MarkFilter::Checked);
        m.setAllShownChecked(true);
        // Row 1 is hidden by the Checked filter, so marking all shown rows must not touch it.
        // cell() reads it by id even while it is hidden.
        QCOMPARE(m.cell(1, LogCol::Mark), u"N"_s);
        m.applyFilter(MarkFilter::Unchecked);
        m.setAllShownChecked(true);
        QCOMPARE(m.cell(1, LogCol::Mark), u"Y"_s);
    }

    // Batches that arrive while a filter or a sort is on: the shown rows and their positions stay
    // consistent, and a filter and sort taken off again show every row in import order.
    void batches_underFilterAndSort_data()
    {
        QTest::addColumn<bool>("checkedOnly");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all, import order")
            << false << false << QStringList { u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s };
        QTest::newRow("marked only") << true << false << QStringList { u"r0"_s, u"r2"_s, u"r4"_s };
        // The first batch is sorted descending as r2, r1, r0. The second batch is added below in
        // import order and not merged in; a fresh sort would put r4 first.
        QTest::newRow("sorted, new rows at the end")
            << false << true << QStringList { u"r2"_s, u"r1"_s, u"r0"_s, u"r3"_s, u"r4"_s };
        QTest::newRow("marked only, sorted") << true << true << QStringList { u"r2"_s, u"r0"_s, u"r4"_s };
    }
    void batches_underFilterAndSort()
    {
        QFETCH(bool, checkedOnly);
        QFETCH(bool, sorted);
        QFETCH(QStringList, shown);
        LogModel m;
        // The filter is set while the model is still empty, so both batches have to be filtered as
        // they arrive.
        if (checkedOnly)
            m.applyFilter(MarkFilter::Checked);
        std::vector<LogRow> rows = markRows({ u"Y"_s, u"N"_s, u"Y"_s, u"N"_s, u"Y"_s });
        m.appendRows(std::vector<LogRow>(rows.begin(), rows.begin() + 3));
        if (sorted)
            QVERIFY(m.clickSort(LogCol::Call));
        // Created after the first batch, so it counts only the insertion made by the second. A
        // whole batch must arrive as one signal, whether it adds two shown rows or, with the
        // filter on, just r4.
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        m.appendRows(std::vector<LogRow>(rows.begin() + 3, rows.end()));
        QCOMPARE(shownColumn(m, LogCol::Call), shown);
        QCOMPARE(inserted.count(), 1);
        // Checks both directions of the mapping: shownRowOf() is negative exactly for hidden rows,
        // and for a shown row idAt() leads back to the same id.
        for (RowId id = 0; id < m.totalRows(); ++id) {
            const int r = m.shownRowOf(id);
            QCOMPARE(r >= 0, shown.contains(m.cell(id, LogCol::Call)));
            if (r >= 0)
                QCOMPARE(m.idAt(r), id);
        }
        // Taking both off has to restore import order, with id and shown row equal again. Five
        // rows occupy 0 to 4, so idAt(5) is past the end and gives -1.
        m.applyFilter(MarkFilter::All);
        m.removeSort();
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList { u"r0"_s, u"r1"_s, u"r2"_s, u"r3"_s, u"r4"_s }));
        QCOMPARE(m.shownRowOf(4), 4);
        QCOMPARE(m.idAt(5), -1);
    }

    void modeCell_submodeHintColourAndBold()
    {
        LogModel m;
        LogRow plain = makeRow(u"A"_s);
        // Only the row colour is set here, so the Mode cell falls back to it. The second row sets
        // a mode colour instead, which must apply to its Mode cell but not spread to the Call
        // cell.
        plain.rowColor = QColor(255, 255, 204);
        LogRow sub = makeRow(u"B"_s);
        sub.cells[LogCol::Submode] = u"FT4"_s;
        sub.modeColor = QColor(221, 255, 255);
        sub.modeBold = true;
        m.appendRows({ plain, sub });
        QVERIFY(!m.data(m.index(0, LogCol::Mode), Qt::ToolTipRole).isValid());
        QCOMPARE(m.data(m.index(0, LogCol::Mode), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 204));
        // The tooltip is the submode with one space added on each side; without a submode there is
        // no tooltip value at all.
        QCOMPARE(m.data(m.index(1, LogCol::Mode), Qt::ToolTipRole).toString(), u" FT4 "_s);
        QCOMPARE(m.data(m.index(1, LogCol::Mode), Qt::BackgroundRole).value<QColor>(), QColor(221, 255, 255));
        QVERIFY(m.data(m.index(1, LogCol::Mode), Qt::FontRole).value<QFont>().bold());
        QVERIFY(!m.data(m.index(1, LogCol::Call), Qt::BackgroundRole).isValid()); // window colour
    }
};

// Generates main(), which runs the test class. The class has Q_OBJECT inside a .cpp file, so the
// moc output must be included after it for its slots to be found.
QTEST_MAIN(TestLogModel)
#include "tst_logmodel.moc"
