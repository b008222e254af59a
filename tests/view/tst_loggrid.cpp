// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "view/GridColumns.h"
#include "view/LogGrid.h"
#include "view/LogGridFactory.h"
#include "view/StatusWidgets.h"

#include <QAction>
#include <QHeaderView>
#include <QMainWindow>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {

LogRow makeRow(const QString &call, const QString &mark, const QString &date = {})
{
    LogRow r;
    r.cells[LogCol::Call] = call;
    r.cells[LogCol::Mark] = mark;
    r.cells[LogCol::DateTime] = date;
    r.checkBox = mark == u"Y" || mark == u"N";
    return r;
}

QStringList shownCalls(const LogGrid &grid)
{
    QStringList out;
    const LogModel *m = grid.logModel();
    for (int r = 0; r < m->shownCount(); ++r)
        out << m->cell(m->idAt(r), LogCol::Call);
    return out;
}

QPoint headerCentre(const LogGrid &grid, int column)
{
    const QHeaderView *h = grid.horizontalHeader();
    return { h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2 };
}

// Scroll bars as wide as in the worked example of the column arithmetic.
class ScrollBar17 : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        return metric == PM_ScrollBarExtent ? 17 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

class TestLogGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian)); }

    void headerClicks_sortWithIndicator()
    {
        LogGrid grid(true);
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"Y"_s, u"02.01.2020   10:00"_s),
            makeRow(u"B"_s, u"N"_s, u"03.01.2020   10:00"_s),
            makeRow(u"C"_s, u"N"_s, u"01.01.2020   10:00"_s) });
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QHeaderView *header = grid.horizontalHeader();

        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerCentre(grid, LogCol::Rst));
        QCOMPARE(header->sortIndicatorSection(), -1);
        QCOMPARE(shownCalls(grid), (QStringList { u"A"_s, u"B"_s, u"C"_s }));

        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerCentre(grid, LogCol::DateTime));
        QCOMPARE(shownCalls(grid), (QStringList { u"B"_s, u"A"_s, u"C"_s }));
        QCOMPARE(header->sortIndicatorSection(), int(LogCol::DateTime));
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerCentre(grid, LogCol::DateTime));
        QCOMPARE(shownCalls(grid), (QStringList { u"C"_s, u"A"_s, u"B"_s }));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerCentre(grid, LogCol::DateTime));
        QCOMPARE(shownCalls(grid), (QStringList { u"A"_s, u"B"_s, u"C"_s }));
        QCOMPARE(header->sortIndicatorSection(), -1);
    }

    void checkBoxClick_togglesMarkAndSignals()
    {
        LogGrid grid(true);
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"Y"_s), makeRow(u"B"_s, u"?"_s) });
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy toggled(&grid, &LogGrid::checkBoxToggled);

        const auto clickMark = [&grid](int row) {
            const QPoint centre = grid.visualRect(grid.logModel()->index(row, LogCol::Mark)).center();
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
        };
        clickMark(0);
        QCOMPARE(grid.logModel()->cell(0, LogCol::Mark), u"N"_s);
        QCOMPARE(toggled.count(), 1);
        QCOMPARE(toggled.at(0).at(0).toInt(), 0);
        clickMark(1); // "?" has no check box
        QCOMPARE(grid.logModel()->cell(1, LogCol::Mark), u"?"_s);
        QCOMPARE(toggled.count(), 1);
    }

    void hints_followTheGridsSwitch_data()
    {
        QTest::addColumn<bool>("hints");
        QTest::newRow("off") << false;
        QTest::newRow("on") << true;
    }
    void hints_followTheGridsSwitch()
    {
        QFETCH(bool, hints);
        LogGrid grid(hints);
        LogRow row = makeRow(u"A"_s, u"Y"_s);
        row.cells[LogCol::Submode] = u"FT4"_s;
        grid.logModel()->appendRows({ row });
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const auto hintAt = [](QWidget *target, QPoint pos) {
            QToolTip::hideText();
            QHelpEvent help(QEvent::ToolTip, pos, target->mapToGlobal(pos));
            QCoreApplication::sendEvent(target, &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const QString markHint
            = hintAt(grid.horizontalHeader()->viewport(), headerCentre(grid, LogCol::Mark));
        const QString modeHint
            = hintAt(grid.viewport(), grid.visualRect(grid.logModel()->index(0, LogCol::Mode)).center());
        QToolTip::hideText();
        QCOMPARE(markHint.contains(u"\"Отметка\""_s), hints);
        QCOMPARE(modeHint, hints ? u" FT4 "_s : QString());
    }

    void headerHint_goesOverAColumnWithoutOne_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("report (5)") << int(LogCol::Rst);
        QTest::newRow("comment (7)") << int(LogCol::Comment);
    }
    void headerHint_goesOverAColumnWithoutOne()
    {
        QFETCH(int, column);
        LogGrid grid(true);
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"Y"_s) });
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(!grid.logModel()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QWidget *header = grid.horizontalHeader()->viewport();
        const auto helpAt = [header](QPoint pos) {
            QHelpEvent help(QEvent::ToolTip, pos, header->mapToGlobal(pos));
            QCoreApplication::sendEvent(header, &help);
        };
        QToolTip::hideText();
        helpAt(headerCentre(grid, LogCol::Call)); // a sortable column with a hint
        QVERIFY(QToolTip::isVisible());
        helpAt(headerCentre(grid, column));
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000); // it goes after a short delay
    }

    void shortcuts_reachTheWindow_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::newRow("Ctrl+A") << QKeySequence(Qt::CTRL | Qt::Key_A);
        QTest::newRow("Ctrl+C") << QKeySequence(Qt::CTRL | Qt::Key_C);
        QTest::newRow("Ins") << QKeySequence(Qt::Key_Insert);
        QTest::newRow("Ctrl+Ins") << QKeySequence(Qt::CTRL | Qt::Key_Insert);
        QTest::newRow("Del") << QKeySequence(Qt::Key_Delete);
        QTest::newRow("Ctrl+Del") << QKeySequence(Qt::CTRL | Qt::Key_Delete);
        QTest::newRow("Enter") << QKeySequence(Qt::Key_Return);
        QTest::newRow("Ctrl+M") << QKeySequence(Qt::CTRL | Qt::Key_M);
    }
    void shortcuts_reachTheWindow()
    {
        QFETCH(QKeySequence, keys);
        QMainWindow window;
        auto *grid = new LogGrid(false);
        grid->logModel()->appendRows({ makeRow(u"A"_s, u"Y"_s), makeRow(u"B"_s, u"N"_s) });
        window.setCentralWidget(grid);
        auto *action = new QAction(&window);
        action->setShortcut(keys);
        window.addAction(action);
        QSignalSpy triggered(action, &QAction::triggered);
        window.show();
        activate(&window);
        grid->setFocus();
        QVERIFY(grid->hasFocus());

        QTest::keySequence(grid, keys);
        QCOMPARE(triggered.count(), 1);
    }

    void widths_followFitColumnsOnResize()
    {
        ScrollBar17 style;
        LogGrid grid(false);
        grid.setStyle(&style);
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        const auto widths = [&grid] {
            std::array<int, 8> w {};
            for (int c = 0; c < 8; ++c)
                w[c] = grid.columnWidth(c);
            return w;
        };
        QCOMPARE(verticalScrollBarWidth(&grid), 17);
        QCOMPARE(widths(), (std::array<int, 8> { 75, 47, 116, 68, 75, 47, 81, 170 }));
        grid.resize(900, 300);
        QCOMPARE(widths(), fitColumnWidths(900, 17));
        QVERIFY(grid.isColumnHidden(LogCol::Submode));
    }

    void templateMakesNamedGridWithModelLayout()
    {
        LogGridFactory tpl;
        QWidget page;
        LogGrid *grid = tpl.makeGrid(2, true, &page);
        QCOMPARE(grid->objectName(), u"Grid2"_s);
        QVERIFY(grid->hintsEnabled());
        for (int c = 0; c < 8; ++c)
            QCOMPARE(grid->columnWidth(c), LogGridFactory::DesignWidths[c]);
        QVERIFY(grid->isColumnHidden(LogCol::Submode));
        QCOMPARE(grid->verticalHeader()->defaultSectionSize(), 21);
        QCOMPARE(grid->logModel()->rowCount(), 1); // header and one empty row
    }

    void applyFilter_makesFirstShownRowCurrent()
    {
        LogGrid grid(false);
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"N"_s), makeRow(u"B"_s, u"Y"_s) });
        grid.applyFilter(MarkFilter::Checked);
        QCOMPARE(grid.currentId(), 1);
        grid.applyFilter(MarkFilter::All);
        QCOMPARE(grid.currentId(), 0);
    }

    // Ctrl+End did not reach the last row of a 200,000-row grid.
    void ctrlEndAndCtrlHome_reachTheEnds_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("a few rows") << 12;
        QTest::newRow("200,000 rows") << 200000;
    }
    void ctrlEndAndCtrlHome_reachTheEnds()
    {
        QFETCH(int, rows);
        LogGrid grid(false);
        std::vector<LogRow> log;
        log.reserve(size_t(rows));
        for (int i = 0; i < rows; ++i)
            log.push_back(makeRow(u"R%1AB"_s.arg(i), u"Y"_s));
        grid.logModel()->appendRows(std::move(log));
        grid.resize(600, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(grid.currentIndex().row(), grid.logModel()->rowCount() - 1);
        QVERIFY(grid.visualRect(grid.currentIndex()).intersects(grid.viewport()->rect()));
        QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(grid.currentIndex().row(), 0);
    }

    void meter_lightsValueSegments()
    {
        MeterWidget meter;
        meter.resize(24, 16);
        meter.setValue(5);
        QCOMPARE(meter.value(), 3);
        meter.setValue(2);
        const QImage image = meter.grab().toImage();
        const auto colourOf
            = [&image](int segment) { return image.pixelColor(1 + segment * 7 + 3, image.height() / 2); };
        QCOMPARE(colourOf(0), QColor(63, 255, 63));
        QCOMPARE(colourOf(1), QColor(255, 255, 63));
        QCOMPARE(colourOf(2), MeterWidget::segmentColor(2, false));
        QVERIFY(MeterWidget::segmentColor(2, false).value() < 100);
    }

    void progress_tenSegmentsNoText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("lit");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("9") << 9 << 0;
        QTest::newRow("10") << 10 << 1;
        QTest::newRow("95") << 95 << 9;
        QTest::newRow("100") << 100 << 10;
    }
    void progress_tenSegmentsNoText()
    {
        QFETCH(int, value);
        QFETCH(int, lit);
        QProgressBar bar;
        bar.setRange(0, 100);
        styleSegmentedProgressBar(&bar);
        bar.setValue(value);
        QVERIFY(!bar.isTextVisible());
        QCOMPARE(litProgressSegments(&bar), lit);
    }

private:
    static void activate(QWidget *window)
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
};

QTEST_MAIN(TestLogGrid)
#include "tst_loggrid.moc"
