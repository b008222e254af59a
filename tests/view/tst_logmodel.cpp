#include "common/DateText.h"
#include "log/LogModel.h"

#include <QSignalSpy>
#include <QTest>

namespace {

LogRow makeRow(const QString &call, const QString &mark = u"N"_qs)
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
    std::vector<LogRow> rows;
    for (int i = 0; i < values.size(); ++i) {
        LogRow r = makeRow(u"r"_qs + QString::number(i));
        r.cells[column] = values[i];
        rows.push_back(r);
    }
    return rows;
}

std::vector<LogRow> markRows(const QStringList &marks)
{
    std::vector<LogRow> rows;
    for (int i = 0; i < marks.size(); ++i)
        rows.push_back(makeRow(u"r"_qs + QString::number(i), marks[i]));
    return rows;
}

QStringList shownColumn(const LogModel &m, int column)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.data(m.index(r, column), LogModel::CellTextRole).toString();
    return out;
}

}  // namespace

class TestLogModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian)); }

    void newModel_showsOneEmptyRowWithoutCheckBox()
    {
        LogModel m;
        QCOMPARE(m.rowCount(), 1);
        QCOMPARE(m.columnCount(), 9);
        QVERIFY(!m.hasCheckBox(0));
        QVERIFY(!m.data(m.index(0, LogCol::Mark), Qt::CheckStateRole).isValid());
        QVERIFY(!m.clickSort(LogCol::Call));
    }

    void headers_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("hint");
        const auto hint = [](const QString &field) -> QString {
            return u"Клик мышки включает\r\nи выключает сортировку\r\nпо полю \""_qs + field + u"\"."_qs;
        };
        QTest::newRow("call") << 0 << u"Позывной"_qs << hint(u"Позывной"_qs);
        QTest::newRow("mark names the field") << 1 << u"*"_qs << hint(u"Отметка"_qs);
        QTest::newRow("date") << 2 << u"Дата и время"_qs << hint(u"Дата и время"_qs);
        QTest::newRow("rst: no hint") << 5 << u"RS(T)"_qs << QString();
        QTest::newRow("comment: no hint") << 7 << u"     Комментарий"_qs << QString();
        QTest::newRow("submode: no hint") << 8 << QString() << QString();
    }
    void headers()
    {
        QFETCH(int, section);
        QFETCH(QString, text);
        QFETCH(QString, hint);
        LogModel m;
        QCOMPARE(m.headerData(section, Qt::Horizontal, LogModel::CellTextRole).toString(), text);
        QCOMPARE(m.headerData(section, Qt::Horizontal, Qt::ToolTipRole).toString(), hint);
    }

    void markHeader_showsEnvelope()
    {
        LogModel m;
        QCOMPARE(m.headerData(LogCol::Mark, Qt::Horizontal, Qt::DisplayRole).toString(), u"\u2709"_qs);
    }

    void dateHeaderClicks_cycleDescendingAscendingImportOrder()
    {
        LogModel m;
        // Text order and date order differ across the turn of the year.
        const QStringList dates{u"31.12.2019   10:00"_qs, u"01.01.2020   09:00"_qs, u"15.06.2019   23:59"_qs};
        m.appendRows(columnRows(LogCol::DateTime, dates));

        QVERIFY(m.clickSort(LogCol::DateTime));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList{u"r1"_qs, u"r0"_qs, u"r2"_qs}));
        QCOMPARE(m.sortOrder(), Qt::DescendingOrder);
        QVERIFY(m.clickSort(LogCol::DateTime));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList{u"r2"_qs, u"r0"_qs, u"r1"_qs}));
        QCOMPARE(m.sortOrder(), Qt::AscendingOrder);
        QVERIFY(m.clickSort(LogCol::DateTime));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList{u"r0"_qs, u"r1"_qs, u"r2"_qs}));
        QCOMPARE(m.sortColumn(), -1);
    }

    void dateSort_localeWithNamedTimeFormat()
    {
        // "h:mm AP" is read by the general parser; the order must still be by date value.
        DateText::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        const QDate day(2020, 3, 1);
        const QStringList texts{DateText::dateTimeText(QDateTime(day, QTime(13, 0))),
                                DateText::dateTimeText(QDateTime(day, QTime(9, 0))),
                                DateText::dateTimeText(QDateTime(day.addDays(-1), QTime(23, 0)))};
        LogModel m;
        m.appendRows(columnRows(LogCol::DateTime, texts));
        m.clickSort(LogCol::DateTime);
        m.clickSort(LogCol::DateTime);
        DateText::setLocale(QLocale(QLocale::Russian));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList{u"r2"_qs, u"r1"_qs, u"r0"_qs}));
    }

    void unsortableColumns_ignoreClicks_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("RS(T)") << int(LogCol::Rst);
        QTest::newRow("Комментарий") << int(LogCol::Comment);
        QTest::newRow("submode") << int(LogCol::Submode);
    }
    void unsortableColumns_ignoreClicks()
    {
        QFETCH(int, column);
        LogModel m;
        m.appendRows(columnRows(column, {u"a"_qs, u"c"_qs, u"b"_qs}));
        QVERIFY(!m.clickSort(column));
        QCOMPARE(m.sortColumn(), -1);
        QCOMPARE(shownColumn(m, column), (QStringList{u"a"_qs, u"c"_qs, u"b"_qs}));
    }

    void oneDataRow_neverSorts()
    {
        LogModel m;
        m.appendRows({makeRow(u"DL1AB"_qs)});
        QVERIFY(!m.clickSort(LogCol::Call));
        QCOMPARE(m.sortColumn(), -1);
    }

    void sortOrder_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QStringList>("descending");
        QTest::addColumn<QStringList>("ascending");
        QTest::newRow("band natural") << int(LogCol::Band) << QStringList{u"10M"_qs, u"2m"_qs, u"70CM"_qs, u"160M"_qs}
                                      << QStringList{u"160M"_qs, u"70CM"_qs, u"10M"_qs, u"2m"_qs}
                                      << QStringList{u"2m"_qs, u"10M"_qs, u"70CM"_qs, u"160M"_qs};
        QTest::newRow("empty last both ways")
            << int(LogCol::Locator) << QStringList{u"KO85"_qs, QString(), u"JO31"_qs, u" "_qs}
            << QStringList{u"KO85"_qs, u"JO31"_qs, QString(), u" "_qs}
            << QStringList{u"JO31"_qs, u"KO85"_qs, QString(), u" "_qs};
        QTest::newRow("call case ignored, ties in import order")
            << int(LogCol::Call) << QStringList{u"ab1c"_qs, u"AA1B"_qs, u"Ac1D"_qs, u"AB1C"_qs}
            << QStringList{u"Ac1D"_qs, u"ab1c"_qs, u"AB1C"_qs, u"AA1B"_qs}
            << QStringList{u"AA1B"_qs, u"ab1c"_qs, u"AB1C"_qs, u"Ac1D"_qs};
        QTest::newRow("numbers as numbers") << int(LogCol::Mode) << QStringList{u"59"_qs, u"7"_qs, u"599"_qs}
                                            << QStringList{u"599"_qs, u"59"_qs, u"7"_qs}
                                            << QStringList{u"7"_qs, u"59"_qs, u"599"_qs};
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
        QVERIFY(m.clickSort(column));
        QCOMPARE(shownColumn(m, column), ascending);
    }

    void sortUnderFilter_ordersHiddenRowsToo()
    {
        LogModel m;
        m.appendRows({makeRow(u"B"_qs, u"Y"_qs), makeRow(u"C"_qs, u"N"_qs), makeRow(u"A"_qs, u"Y"_qs)});
        m.applyFilter(MarkFilter::Checked);
        QVERIFY(m.clickSort(LogCol::Call));
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList{u"B"_qs, u"A"_qs}));
        m.applyFilter(MarkFilter::All);
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList{u"C"_qs, u"B"_qs, u"A"_qs}));
    }

    void marks_checkBoxFollowsText()
    {
        LogModel m;
        m.appendRows(markRows({u"Y"_qs, u"N"_qs, u"?"_qs}));
        QCOMPARE(m.data(m.index(0, LogCol::Mark), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        QCOMPARE(m.data(m.index(1, LogCol::Mark), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        // "?": no check box, counts as not set, shows its text, and nothing changes it.
        QVERIFY(!m.data(m.index(2, LogCol::Mark), Qt::CheckStateRole).isValid());
        QVERIFY(!(m.flags(m.index(2, LogCol::Mark)) & Qt::ItemIsUserCheckable));
        QVERIFY(!m.isChecked(2));
        QCOMPARE(m.data(m.index(2, LogCol::Mark), Qt::DisplayRole).toString(), u"?"_qs);
        m.setChecked(2, true);
        QCOMPARE(m.cell(2, LogCol::Mark), u"?"_qs);

        m.setFailed(0);
        QVERIFY(!m.hasCheckBox(0));
        QCOMPARE(m.cell(0, LogCol::Mark), u"?"_qs);
    }

    void userToggle_writesTextAndSignals()
    {
        LogModel m;
        m.appendRows(markRows({u"N"_qs, u"Y"_qs}));
        QSignalSpy spy(&m, &LogModel::markToggledByUser);
        QVERIFY(m.setData(m.index(1, LogCol::Mark), Qt::Unchecked, Qt::CheckStateRole));
        QCOMPARE(m.cell(1, LogCol::Mark), u"N"_qs);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1);
        QVERIFY(!(m.flags(m.index(1, LogCol::Call)) & Qt::ItemIsEditable));
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("marks");
        QTest::addColumn<int>("filter");
        QTest::addColumn<QStringList>("shown");
        const QStringList mixed{u"Y"_qs, u"N"_qs, u"?"_qs, u" Y "_qs, u"y"_qs, QString()};
        QTest::newRow("all") << mixed << int(MarkFilter::All)
                             << QStringList{u"r0"_qs, u"r1"_qs, u"r2"_qs, u"r3"_qs, u"r4"_qs, u"r5"_qs};
        QTest::newRow("checked, blanks trimmed") << mixed << int(MarkFilter::Checked)
                                                 << QStringList{u"r0"_qs, u"r3"_qs};
        QTest::newRow("unchecked") << mixed << int(MarkFilter::Unchecked) << QStringList{u"r1"_qs};
        QTest::newRow("error: ?, lower case, empty") << mixed << int(MarkFilter::Error)
                                                     << QStringList{u"r2"_qs, u"r4"_qs, u"r5"_qs};
        QTest::newRow("error without failures: no rows")
            << QStringList{u"Y"_qs, u"N"_qs} << int(MarkFilter::Error) << QStringList{};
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
        m.applyFilter(MarkFilter::All);
        QCOMPARE(m.rowCount(), marks.size());
    }

    void filter_evaluatedOnceWhenApplied()
    {
        LogModel m;
        m.appendRows(markRows({u"Y"_qs, u"N"_qs}));
        m.applyFilter(MarkFilter::Checked);
        m.setChecked(0, false);
        QCOMPARE(shownColumn(m, LogCol::Mark), QStringList{u"N"_qs});
        m.applyFilter(MarkFilter::Checked);
        QCOMPARE(m.rowCount(), 0);
        // Rows added later are shown per the filter in force.
        m.appendRows(markRows({u"Y"_qs, u"N"_qs}));
        QCOMPARE(m.rowCount(), 1);
    }

    void markAll_passesOverFailedRows()
    {
        LogModel m;
        m.appendRows(markRows({u"N"_qs, u"?"_qs, u"N"_qs}));
        m.setAllShownChecked(true);
        QCOMPARE(shownColumn(m, LogCol::Mark), (QStringList{u"Y"_qs, u"?"_qs, u"Y"_qs}));
    }

    void markAll_underFilter_onlyShownRows()
    {
        LogModel m;
        m.appendRows(markRows({u"Y"_qs, u"N"_qs, u"Y"_qs}));
        m.applyFilter(MarkFilter::Checked);
        m.setAllShownChecked(true);
        QCOMPARE(m.cell(1, LogCol::Mark), u"N"_qs);
        m.applyFilter(MarkFilter::Unchecked);
        m.setAllShownChecked(true);
        QCOMPARE(m.cell(1, LogCol::Mark), u"Y"_qs);
    }

    // Batches that arrive while a filter or a sort is on: the shown rows and their positions stay
    // consistent, and a filter and sort taken off again show every row in import order.
    void batches_underFilterAndSort_data()
    {
        QTest::addColumn<bool>("checkedOnly");
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all, import order") << false << false << QStringList{u"r0"_qs, u"r1"_qs, u"r2"_qs, u"r3"_qs, u"r4"_qs};
        QTest::newRow("marked only") << true << false << QStringList{u"r0"_qs, u"r2"_qs, u"r4"_qs};
        QTest::newRow("sorted, new rows at the end") << false << true << QStringList{u"r2"_qs, u"r1"_qs, u"r0"_qs, u"r3"_qs, u"r4"_qs};
        QTest::newRow("marked only, sorted") << true << true << QStringList{u"r2"_qs, u"r0"_qs, u"r4"_qs};
    }
    void batches_underFilterAndSort()
    {
        QFETCH(bool, checkedOnly);
        QFETCH(bool, sorted);
        QFETCH(QStringList, shown);
        LogModel m;
        if (checkedOnly)
            m.applyFilter(MarkFilter::Checked);
        std::vector<LogRow> rows = markRows({u"Y"_qs, u"N"_qs, u"Y"_qs, u"N"_qs, u"Y"_qs});
        m.appendRows(std::vector<LogRow>(rows.begin(), rows.begin() + 3));
        if (sorted)
            QVERIFY(m.clickSort(LogCol::Call));
        QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);
        m.appendRows(std::vector<LogRow>(rows.begin() + 3, rows.end()));
        QCOMPARE(shownColumn(m, LogCol::Call), shown);
        QCOMPARE(inserted.count(), 1);
        for (RowId id = 0; id < m.totalRows(); ++id) {
            const int r = m.shownRowOf(id);
            QCOMPARE(r >= 0, shown.contains(m.cell(id, LogCol::Call)));
            if (r >= 0)
                QCOMPARE(m.idAt(r), id);
        }
        m.applyFilter(MarkFilter::All);
        m.removeSort();
        QCOMPARE(shownColumn(m, LogCol::Call), (QStringList{u"r0"_qs, u"r1"_qs, u"r2"_qs, u"r3"_qs, u"r4"_qs}));
        QCOMPARE(m.shownRowOf(4), 4);
        QCOMPARE(m.idAt(5), -1);
    }

    void modeCell_submodeHintColourAndBold()
    {
        LogModel m;
        LogRow plain = makeRow(u"A"_qs);
        plain.rowColor = QColor(255, 255, 204);
        LogRow sub = makeRow(u"B"_qs);
        sub.cells[LogCol::Submode] = u"FT4"_qs;
        sub.modeColor = QColor(221, 255, 255);
        sub.modeBold = true;
        m.appendRows({plain, sub});
        QVERIFY(!m.data(m.index(0, LogCol::Mode), Qt::ToolTipRole).isValid());
        QCOMPARE(m.data(m.index(0, LogCol::Mode), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 204));
        QCOMPARE(m.data(m.index(1, LogCol::Mode), Qt::ToolTipRole).toString(), u" FT4 "_qs);
        QCOMPARE(m.data(m.index(1, LogCol::Mode), Qt::BackgroundRole).value<QColor>(), QColor(221, 255, 255));
        QVERIFY(m.data(m.index(1, LogCol::Mode), Qt::FontRole).value<QFont>().bold());
        QVERIFY(!m.data(m.index(1, LogCol::Call), Qt::BackgroundRole).isValid());  // window colour
    }
};

QTEST_MAIN(TestLogModel)
#include "tst_logmodel.moc"
