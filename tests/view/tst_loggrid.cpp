// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "view/Accessibility.h"
#include "view/GridColumns.h"
#include "view/LogGrid.h"
#include "view/LogGridFactory.h"
#include "view/StatusWidgets.h"

#include <QAccessible>
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QProxyStyle>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Drives the log grid, its factory and the status bar widgets in real windows and compares what
// the user sees or a screen reader hears with fixed expectations. Tests build rows with the
// helpers at the top, append them to the grid's model, show the window and wait for it before
// sending mouse, key or help events, since positions and focus depend on that. Results are then
// read back from the model, the header, the accessibility interfaces or the painted pixels.
// Announcements are collected in one global list, which is filled only while a Listening object
// lives.
LogRow makeRow(const QString &call, const QString &mark, const QString &date = {})
{
    LogRow r;
    r.cells[LogCol::Call] = call;
    r.cells[LogCol::Mark] = mark;
    r.cells[LogCol::DateTime] = date;
    // Only "Y" and "N" get a check box. Any other mark, such as "?", makes a row whose mark a
    // click must leave alone.
    r.checkBox = mark == u"Y" || mark == u"N";
    return r;
}

// Lists the calls from top to bottom as displayed. idAt() turns a display position into a row id,
// and cell() takes that id, so the result follows sorting and filtering: with A, B, C stored as 0,
// 1, 2 and shown as 1, 0, 2, it gives B, A, C.
QStringList shownCalls(const LogGrid &grid)
{
    QStringList out;
    const LogModel *m = grid.logModel();
    for (int r = 0; r < m->shownCount(); ++r)
        out << m->cell(m->idAt(r), LogCol::Call);
    return out;
}

// The point is in the coordinates of the header's viewport, so events must be sent to that
// viewport and not to the header or the grid. It is right only once the sections have their final
// widths, which is why callers show the grid first.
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
        // Only the extent is replaced; the other metrics still come from the base style, so the
        // rest of the layout stays the platform's own.
        return metric == PM_ScrollBarExtent ? 17 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// What a screen reader would hear: the accessibility events sent while a test runs, as the
// type and the name of the object they are about.
struct HeardEvent
{
    QAccessible::Event type;
    QString name;
};
// Global because the listener lambda captures nothing. It keeps its content after a Listening
// object is gone and is emptied when the next one is made.
QList<HeardEvent> g_heard;

// Hears our own announcements (the offscreen platform has no accessibility bridge, so Qt's
// own events do not reach a listener there).
class Listening
{
public:
    // Create it after the set-up steps of a test, so that the events caused by showing, focusing
    // or selecting are not counted among those under test.
    Listening()
    {
        g_heard.clear();
        Accessibility::setListener([](QAccessibleEvent &event) {
            // An event may have no interface behind it; it is still recorded, with an empty name,
            // so that an unexpected event is not lost.
            QAccessibleInterface *iface = event.accessibleInterface();
            g_heard.append({ event.type(), iface ? iface->text(QAccessible::Name) : QString() });
        });
    }
    // Setting an empty listener stops the recording even when a failed check leaves the test
    // early, so one test's events do not run on into the next.
    ~Listening() { Accessibility::setListener({}); }
};

// Goes through the same table interface that assistive tools use. It returns null if the grid has
// no accessible interface or that one is not a table. Row 0 is the first row of data, not the
// header.
QAccessibleInterface *gridCell(LogGrid &grid, int row, int column)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&grid);
    return iface && iface->tableInterface() ? iface->tableInterface()->cellAt(row, column) : nullptr;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills a table first,
// and the test of the same name then runs once for each row of it; the column names there must
// match the QFETCH names, in spelling and type.
class TestLogGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test, so the language of the date texts does not depend on the
    // machine's own locale.
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian)); }

    void headerClicks_sortWithIndicator()
    {
        LogGrid grid(true);
        // The dates are chosen so that load order (A, B, C), newest first (B, A, C) and oldest
        // first (C, A, B) all differ; each step below can then be told from the others.
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"Y"_s, u"02.01.2020   10:00"_s),
            makeRow(u"B"_s, u"N"_s, u"03.01.2020   10:00"_s),
            makeRow(u"C"_s, u"N"_s, u"01.01.2020   10:00"_s) });
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QHeaderView *header = grid.horizontalHeader();

        // A click on a column that does not sort must change nothing: section -1 means no column
        // carries the indicator, and the rows stay in load order.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerCentre(grid, LogCol::Rst));
        QCOMPARE(header->sortIndicatorSection(), -1);
        QCOMPARE(shownCalls(grid), (QStringList { u"A"_s, u"B"_s, u"C"_s }));

        // Clicks on a sortable column go through three states: newest first, then oldest first,
        // then back to load order without an indicator.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerCentre(grid, LogCol::DateTime));
        QCOMPARE(shownCalls(grid), (QStringList { u"B"_s, u"A"_s, u"C"_s }));
        QCOMPARE(header->sortIndicatorSection(), int(LogCol::DateTime));
        QVERIFY(header->isSortIndicatorShown());
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, headerCentre(grid, LogCol::DateTime));
        QCOMPARE(shownCalls(grid), (QStringList { u"C"_s, u"A"_s, u"B"_s }));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        // The third click has to clear the sort rather than start again with descending order,
        // hence A, B, C and section -1.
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
            // visualRect() gives viewport coordinates, so the click goes to the viewport. The
            // rectangle is valid only after the grid has been laid out on screen.
            const QPoint centre = grid.visualRect(grid.logModel()->index(row, LogCol::Mark)).center();
            QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, centre);
        };
        clickMark(0);
        QCOMPARE(grid.logModel()->cell(0, LogCol::Mark), u"N"_s);
        QCOMPARE(toggled.count(), 1);
        // The signal's first argument identifies the toggled row, here 0. The spy is made before
        // the clicks, since it records only what is emitted after its creation.
        QCOMPARE(toggled.at(0).at(0).toInt(), 0);
        clickMark(1); // "?" has no check box
        QCOMPARE(grid.logModel()->cell(1, LogCol::Mark), u"?"_s);
        // The count is still 1: the click on "?" neither changed the mark nor emitted the signal.
        QCOMPARE(toggled.count(), 1);
    }

    // From the keyboard, as a screen reader's user does it: Space on the mark toggles it.
    void spaceOnTheMark_togglesIt()
    {
        LogGrid grid(true);
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"Y"_s) });
        grid.resize(700, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setFocus();
        // Space acts on the current cell, so the mark's own cell must be current, not just its
        // row.
        grid.setCurrentIndex(grid.logModel()->index(0, LogCol::Mark));
        QTest::keyClick(&grid, Qt::Key_Space);
        QCOMPARE(grid.logModel()->cell(0, LogCol::Mark), u"N"_s);
        // The second press must bring back "Y", which shows that the key toggles and does not
        // merely clear the mark.
        QTest::keyClick(&grid, Qt::Key_Space);
        QCOMPARE(grid.logModel()->cell(0, LogCol::Mark), u"Y"_s);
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
        // The Submode column is hidden, so its value can be seen only as the hint over the Mode
        // cell; the test reads it there.
        row.cells[LogCol::Submode] = u"FT4"_s;
        grid.logModel()->appendRows({ row });
        grid.resize(700, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        const auto hintAt = [](QWidget *target, QPoint pos) {
            QToolTip::hideText();
            // The help event is sent directly, without waiting for the mouse to rest. sendEvent()
            // returns after the event is handled, so the tip can be read on the next line.
            QHelpEvent help(QEvent::ToolTip, pos, target->mapToGlobal(pos));
            QCoreApplication::sendEvent(target, &help);
            // No visible tip gives a null string, which is what the run with hints switched off
            // expects for the mode cell.
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const QString markHint
            = hintAt(grid.horizontalHeader()->viewport(), headerCentre(grid, LogCol::Mark));
        const QString modeHint
            = hintAt(grid.viewport(), grid.visualRect(grid.logModel()->index(0, LogCol::Mode)).center());
        QToolTip::hideText();
        QCOMPARE(markHint.contains(u"\"Отметка\""_s), hints);
        // The submode is shown with a space on either side, so "FT4" becomes " FT4 "; with hints
        // off there must be no tip at all.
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
        // Makes sure the chosen column really has no hint in the model; otherwise the last check
        // would be about something else.
        QVERIFY(!grid.logModel()->headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid());
        QWidget *header = grid.horizontalHeader()->viewport();
        const auto helpAt = [header](QPoint pos) {
            QHelpEvent help(QEvent::ToolTip, pos, header->mapToGlobal(pos));
            QCoreApplication::sendEvent(header, &help);
        };
        QToolTip::hideText();
        // A tip must be on screen first, or its absence over the second column would prove
        // nothing.
        helpAt(headerCentre(grid, LogCol::Call)); // a sortable column with a hint
        QVERIFY(QToolTip::isVisible());
        helpAt(headerCentre(grid, column));
        QTRY_VERIFY_WITH_TIMEOUT(!QToolTip::isVisible(), 2000); // it goes after a short delay
    }

    // The table view has a use of its own for some of these keys, such as Ctrl+A for selecting
    // all. The window's actions must get them even while the grid has the focus.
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
        // The shortcut works only once the action belongs to a widget of the active window; being
        // a child object of the window is not enough.
        window.addAction(action);
        QSignalSpy triggered(action, &QAction::triggered);
        window.show();
        activate(&window);
        grid->setFocus();
        QVERIFY(grid->hasFocus());

        // The keys go to the grid, as when the user types in it. Exactly one trigger is expected:
        // none would mean the grid kept the key, two that it was handled twice.
        QTest::keySequence(grid, keys);
        QCOMPARE(triggered.count(), 1);
    }

    void widths_followFitColumnsOnResize()
    {
        // Must be declared before the grid: setStyle() does not take ownership, and locals are
        // destroyed in reverse order, so the style outlives the widget using it.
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
        // The widths add up to 679, which fits in the 683 pixels left of 700 after a scroll bar of
        // 17. These literal numbers pin the arithmetic itself, while the check at 900 pins that
        // the grid follows fitColumnWidths() when resized.
        QCOMPARE(widths(), (std::array<int, 8> { 75, 47, 116, 68, 75, 47, 81, 170 }));
        grid.resize(900, 300);
        QCOMPARE(widths(), fitColumnWidths(900, 17));
        // A hidden column has a width of 0, so Submode is not among the eight columns measured
        // above and is checked on its own.
        QVERIFY(grid.isColumnHidden(LogCol::Submode));
    }

    // The grid's header measures its sections in their own fonts, not in bold as Qt's does: its
    // height must still be the one Qt's header gives (the envelope's larger font sets it).
    void header_asTallAsQtsOwn_data()
    {
        QTest::addColumn<int>("pointSize");
        QTest::newRow("program's font") << 8;
        QTest::newRow("large font") << 20;
    }
    void header_asTallAsQtsOwn()
    {
        QFETCH(int, pointSize);
        LogGrid grid(false);
        QFont font = grid.font();
        font.setPointSize(pointSize);
        grid.setFont(font);
        // The reference header gets the same font, model and sort indicator setting, as each can
        // change the size hint. It only borrows the grid's model and, being declared later, is
        // destroyed before it.
        QHeaderView stock(Qt::Horizontal);
        stock.setFont(font);
        stock.setSortIndicatorShown(true);
        stock.setModel(grid.logModel());
        QCOMPARE(grid.horizontalHeader()->sizeHint().height(), stock.sizeHint().height());
    }

    void templateMakesNamedGridWithModelLayout()
    {
        LogGridFactory tpl;
        QWidget page;
        // The number ends up in the object name, "Grid2", and the flag in hintsEnabled().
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
        // currentId() is a row id, not a display position. With "N" filtered out, B stands in the
        // first position but its id is still 1.
        QCOMPARE(grid.currentId(), 1);
        grid.applyFilter(MarkFilter::All);
        // A is shown again above B, and the current row moves up to it rather than staying on B.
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
        // The rows are moved to spare a copy of up to 200,000 of them; log must not be used after
        // this.
        grid.logModel()->appendRows(std::move(log));
        grid.resize(600, 300);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setFocus();
        QTest::keyClick(&grid, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(grid.currentIndex().row(), grid.logModel()->rowCount() - 1);
        // Being current is not enough: the row must also have been scrolled into view.
        QVERIFY(grid.visualRect(grid.currentIndex()).intersects(grid.viewport()->rect()));
        QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(grid.currentIndex().row(), 0);
    }

    // The mark cell reads as a check box in words; every cell describes its row in short.
    void accessibleMark_readsAsCheckBoxInWords_data()
    {
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("checkable");
        QTest::addColumn<bool>("checked");
        QTest::newRow("marked") << u"Y"_s << u"отмечена"_s << true << true;
        QTest::newRow("unmarked") << u"N"_s << u"не отмечена"_s << true << false;
        QTest::newRow("not found") << u"?"_s << u"карточка не найдена"_s << false << false;
    }
    void accessibleMark_readsAsCheckBoxInWords()
    {
        QFETCH(QString, mark);
        QFETCH(QString, name);
        QFETCH(bool, checkable);
        QFETCH(bool, checked);
        LogGrid grid(false);
        LogRow row = makeRow(u"UA1ABC"_s, mark, u"05.03.2021   12:30"_s);
        // The spaces around the band are there on purpose: the summary below expects it trimmed to
        // "20M", while the gap inside the date is kept.
        row.cells[LogCol::Band] = u" 20M "_s;
        row.cells[LogCol::Mode] = u"SSB"_s;
        grid.logModel()->appendRows({ row });
        grid.resize(700, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QAccessibleInterface *cell = gridCell(grid, 0, LogCol::Mark);
        QVERIFY(cell);
        QCOMPARE(cell->text(QAccessible::Name), name);
        // The state flags are bit fields, so they are converted to bool to give QCOMPARE two
        // values of one type.
        QCOMPARE(bool(cell->state().checkable), checkable);
        QCOMPARE(bool(cell->state().checked), checked);
        // The summary joins call, date, band, mode and the mark in words with commas. The cell's
        // description and the model's rowSummary() must give the same text.
        const QString summary = u"UA1ABC, 05.03.2021   12:30, 20M, SSB, "_s + name;
        QCOMPARE(gridCell(grid, 0, LogCol::Call)->text(QAccessible::Description), summary);
        QCOMPARE(grid.logModel()->rowSummary(0), summary);
    }

    // Headers read as their captions; the envelope as "Отметка".
    void accessibleHeaders_readAsCaptions_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::newRow("call") << int(LogCol::Call) << u"Позывной"_s;
        QTest::newRow("mark") << int(LogCol::Mark) << u"Отметка"_s;
        QTest::newRow("date") << int(LogCol::DateTime) << u"Дата и время"_s;
        // This column is hidden in the grid, yet its header must still have a readable name.
        QTest::newRow("submode") << int(LogCol::Submode) << u"Подвид модуляции"_s;
    }
    void accessibleHeaders_readAsCaptions()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        LogGrid grid(false);
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"N"_s) });
        // The expected caption is the accessible text if the model has one and the displayed text
        // otherwise, which matters for a header drawn as a picture.
        QCOMPARE(
            grid.logModel()->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString().isEmpty()
                ? grid.logModel()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()
                : grid.logModel()->headerData(column, Qt::Horizontal, Qt::AccessibleTextRole).toString(),
            name);
        QAccessibleInterface *cell = gridCell(grid, 0, column);
        QVERIFY(cell && cell->tableCellInterface());
        const QList<QAccessibleInterface *> headers = cell->tableCellInterface()->columnHeaderCells();
        // Each cell must lead to exactly one header, the one of its own column, for a reader to
        // speak the caption with the value.
        QCOMPARE(headers.size(), 1);
        QCOMPARE(headers.first()->text(QAccessible::Name), name);
    }

    // Toggling the current row's mark is heard as its check box's state and name changing;
    // a change on another row is not announced.
    void markToggle_isAnnouncedOnTheCurrentRowOnly()
    {
        LogGrid grid(false);
        grid.logModel()->appendRows({ makeRow(u"A"_s, u"N"_s), makeRow(u"B"_s, u"N"_s) });
        grid.resize(700, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setCurrentIndex(grid.logModel()->index(0, LogCol::Call));
        Listening listening;
        // The change is made through the model, not by a click, so the announcement must come from
        // the change of data itself.
        grid.logModel()->setChecked(grid.logModel()->idAt(1), true);
        QVERIFY(g_heard.isEmpty());
        grid.logModel()->setChecked(grid.logModel()->idAt(0), true);
        QStringList heard;
        // Type and name are joined into one string, so a single comparison covers the number of
        // events, their order and their words: state first, then name.
        for (const HeardEvent &e : g_heard)
            heard.append(QString::number(int(e.type)) + u' ' + e.name);
        QCOMPARE(heard,
            (QStringList { QString::number(int(QAccessible::StateChanged)) + u" отмечена"_s,
                QString::number(int(QAccessible::NameChanged)) + u" отмечена"_s }));
    }

    // A run moving the row through 30 rows is heard once per tenth of it, on the row it stands
    // on; a grid without the focus says nothing.
    void runProgress_heardOncePerTenth_data()
    {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<int>("heard");
        // Eleven and not ten: the first step, at 3 percent, is heard as the start, and then 10, 20
        // and so on up to 100 add ten more.
        QTest::newRow("grid with the focus") << true << 11;
        QTest::newRow("focus elsewhere") << false << 0;
    }
    void runProgress_heardOncePerTenth()
    {
        QFETCH(bool, focused);
        QFETCH(int, heard);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *grid = new LogGrid(false, &window);
        // Gives the focus somewhere to go in the same window, so the silent case differs only in
        // focus and the window stays active in both.
        auto *other = new QLineEdit(&window);
        layout->addWidget(grid);
        layout->addWidget(other);
        std::vector<LogRow> rows;
        for (int i = 0; i < 30; ++i)
            rows.push_back(makeRow(u"R%1AB"_s.arg(i), u"Y"_s));
        grid->logModel()->appendRows(rows);
        window.resize(700, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (focused)
            grid->setFocus();
        else
            other->setFocus();
        Listening listening;
        QStringList names;
        for (int i = 0; i < 30; ++i) {
            // Moving the row must not send a focus event by itself; otherwise the 30 moves would
            // push the count above 11.
            grid->setCurrentIdQuietly(grid->logModel()->idAt(i));
            QCOMPARE(grid->currentIndex().row(), i);
            // Integer division gives 3, 6, 10, 13 and so on, ending with exactly 100 for i = 29,
            // so every tenth is met once by an exact multiple of ten.
            grid->announceRunProgress((i + 1) * 100 / 30);
        }
        for (const HeardEvent &e : g_heard)
            if (e.type == QAccessible::Focus)
                names << e.name;
        QCOMPARE(names.size(), heard);
        // The last announcement falls on 100 percent and so names the last row, which shows that
        // the name is that of the row reached by then.
        if (focused)
            QCOMPARE(names.last(), u"R29AB"_s);
    }

    // The status bar's own widgets read in words: the meter's state, the counters, the bar's
    // name and value.
    void statusPanes_readInWords_data()
    {
        QTest::addColumn<int>("meter");
        QTest::addColumn<QString>("meterName");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("countName");
        QTest::newRow("nothing loaded")
            << 0 << u"Индикатор загрузки: журнал не загружен"_s << QString() << QString();
        QTest::newRow("log loaded") << 1 << u"Индикатор загрузки: журнал загружен"_s << u"272 / 300"_s
                                    << u"строк 272 из 300"_s;
        QTest::newRow("answer") << 2 << u"Индикатор загрузки: обработка ответа"_s << u"1234567 / 1234567"_s
                                << u"строк 1234567 из 1234567"_s;
        // A text that is not of the form "shown / total" is read unchanged, unlike "272 / 300",
        // which becomes a phrase.
        QTest::newRow("request") << 3 << u"Индикатор загрузки: запрос отправлен"_s << u"другой текст"_s
                                 << u"другой текст"_s;
    }
    void statusPanes_readInWords()
    {
        QFETCH(int, meter);
        QFETCH(QString, meterName);
        QFETCH(QString, count);
        QFETCH(QString, countName);
        QMainWindow window;
        const StatusPanes panes = addStatusPanes(window.statusBar());
        panes.meter->setValue(meter);
        panes.count->setText(count);
        panes.progress->setValue(40);
        QAccessibleInterface *m = QAccessible::queryAccessibleInterface(panes.meter);
        QVERIFY(m);
        QCOMPARE(m->text(QAccessible::Name), meterName);
        // Only the presence of a description is required, so its wording can change without
        // touching this test.
        QVERIFY(!m->text(QAccessible::Description).isEmpty());
        QCOMPARE(QAccessible::queryAccessibleInterface(panes.count)->text(QAccessible::Name), countName);
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(panes.progress);
        QCOMPARE(bar->text(QAccessible::Name), u"Индикатор хода процесса"_s);
        QVERIFY(bar->valueInterface());
        QCOMPARE(bar->valueInterface()->currentValue().toInt(), 40);
        QCOMPARE(bar->valueInterface()->maximumValue().toInt(), 100);
    }

    void meter_lightsValueSegments()
    {
        MeterWidget meter;
        meter.resize(24, 16);
        meter.setValue(5);
        // The meter has three segments, so 5 is cut down to 3.
        QCOMPARE(meter.value(), 3);
        meter.setValue(2);
        const QImage image = meter.grab().toImage();
        const auto colourOf
            = [&image](int segment) { return image.pixelColor(1 + segment * 7 + 3, image.height() / 2); };
        QCOMPARE(colourOf(0), QColor(63, 255, 63));
        QCOMPARE(colourOf(1), QColor(255, 255, 63));
        QCOMPARE(colourOf(2), MeterWidget::segmentColor(2, false));
        // The brightness limit keeps an unlit segment clearly dark; comparing it with
        // segmentColor() alone would accept any colour.
        QVERIFY(MeterWidget::segmentColor(2, false).value() < 100);
    }

    void progress_tenSegmentsNoText_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("lit");
        QTest::newRow("0") << 0 << 0;
        QTest::newRow("9") << 9 << 0;
        QTest::newRow("10") << 10 << 1;
        // A segment lights only when its tenth is complete: 95 gives 9, and the tenth one needs
        // the full 100.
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

    // A run's progress reaches the bar in whole segments: the bar draws the same, and a screen
    // reader hears a change of a tenth (at most eleven in a run), not every percent.
    void progress_inWholeSegments()
    {
        QProgressBar bar;
        bar.setRange(0, 100);
        styleSegmentedProgressBar(&bar);
        // A new progress bar has no valid value yet, so setting 0 is itself a change. Doing it
        // before connecting keeps it out of the list.
        bar.setValue(0);
        QList<int> heard;
        connect(&bar, &QProgressBar::valueChanged, &bar, [&heard](int v) { heard << v; });
        for (int percent = 0; percent <= 100; ++percent) {
            showProgressInSegments(&bar, percent);
            // Rounded down: at 57 percent the bar shows five segments, the same as at 50, so the
            // steps between tenths are not signalled.
            QCOMPARE(litProgressSegments(&bar), percent / 10);
        }
        // Going back to 0 for the next run must be passed on too; it is the last entry of the
        // expected list.
        showProgressInSegments(&bar, 0);
        QCOMPARE(heard, (QList<int> { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0 }));
    }

private:
    // A failed QVERIFY returns only from this helper and not from the calling test, so a caller
    // that depends on focus checks hasFocus() itself.
    static void activate(QWidget *window)
    {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
};

// Supplies main() with a QApplication, which widgets need. The generated moc file is included
// after the class because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestLogGrid)
#include "tst_loggrid.moc"
