// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/LogGrid.h"

#include "view/Accessibility.h"
#include "view/GridColumns.h"
#include "view/GridHeader.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>

namespace {

// Keys that belong to the main window's menu: the view must not take them for itself.
bool isWindowShortcut(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_A:
    case Qt::Key_C:
    case Qt::Key_M:
    case Qt::Key_U:
    case Qt::Key_E:
        return mods == Qt::ControlModifier;
    case Qt::Key_Insert:
    case Qt::Key_Delete:
        return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return mods == Qt::NoModifier;
    default:
        return false;
    }
}

// Draws the mark's check box in the middle of its cell and toggles it by a click on it;
// no focus rectangle anywhere (the whole row shows the selection).
class GridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator)) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        QStyleOptionViewItem box = opt;
        opt.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        box.rect = checkRect(box);
        box.state &= ~(QStyle::State_On | QStyle::State_Off | QStyle::State_NoChange);
        box.state |= box.checkState == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, widget);
    }

    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override
    {
        const Qt::ItemFlags flags = index.flags();
        if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
            return false;
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease
            && type != QEvent::MouseButtonDblClick)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        if (mouse->button() != Qt::LeftButton || !checkRect(opt).contains(mouse->position().toPoint()))
            return false;
        if (type == QEvent::MouseButtonPress)
            return true; // toggle once, on release
        // A double click arrives as press, release, press, double click, release; the first
        // release toggled the mark, the double click puts it back, the last release does
        // nothing (the view ends the click). The mark is what it was before.
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }

private:
    static QRect checkRect(const QStyleOptionViewItem &opt)
    {
        const QWidget *widget = opt.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        const QSize size = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, widget).size();
        return QStyle::alignedRect(opt.direction, Qt::AlignCenter, size, opt.rect);
    }
};

} // namespace

LogGrid::LogGrid(bool hints, QWidget *parent)
    : QTableView(parent)
    , m_model(new LogModel(this))
    , m_hints(hints)
{
    setHorizontalHeader(new GridHeader(this)); // before the model, which it measures at once
    setModel(m_model);
    setItemDelegate(new GridDelegate(this));

    QHeaderView *rows = verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(RowHeight);

    QHeaderView *header = horizontalHeader();
    header->setSectionsClickable(true); // GridHeader never highlights its sections
    // The user may drag the columns into an order of their own; the program remembers it.
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    setSortingEnabled(false); // header clicks go through the model's own cycle; this also hides
    header->setSortIndicatorShown(true); // the indicator, so it is switched on after
    header->setSortIndicator(-1, Qt::DescendingOrder);
    header->viewport()->installEventFilter(this);

    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);

    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    // Silver border: the plain box frame draws in the window text colour. The header and the
    // scroll bar keep the normal one (the sort arrow is drawn in it).
    const QColor windowText = palette().color(QPalette::WindowText);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(192, 192, 192));
    setPalette(pal);
    for (QWidget *child : { static_cast<QWidget *>(header), static_cast<QWidget *>(verticalScrollBar()) }) {
        QPalette own = child->palette();
        own.setColor(QPalette::WindowText, windowText);
        child->setPalette(own);
    }

    hideColumn(LogCol::Submode);

    connect(header, &QHeaderView::sectionClicked, this, &LogGrid::headerClicked);
    connect(m_model, &LogModel::markToggledByUser, this, &LogGrid::checkBoxToggled);
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        syncSortIndicator();
        selectFirstRow();
    });
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &LogGrid::syncSortIndicator);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &LogGrid::announceMarkChange);
    connect(this, &QAbstractItemView::doubleClicked, this,
        [this](const QModelIndex &index) { Q_EMIT cellDoubleClicked(index.row(), index.column()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, &LogGrid::currentRowChanged);
    selectFirstRow();
}

void LogGrid::applyFilter(MarkFilter filter)
{
    m_model->applyFilter(filter); // the reset makes the first row current
    scrollToTop();
}

void LogGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The table view reports every change of the current cell as a focus event, also when
    // another window moves it (the gallery, a card run in the background): a screen reader
    // would then leave the window the user is in. Only a grid that has the focus reports.
    if (hasFocus() && !m_quietMove)
        QTableView::currentChanged(current, previous);
    else
        QAbstractItemView::currentChanged(current, previous);
}

void LogGrid::setCurrentIdQuietly(RowId id)
{
    m_quietMove = true;
    setCurrentId(id);
    m_quietMove = false;
}

void LogGrid::announceRunProgress(int percent)
{
    // A new run starts again from 0; a listener hears at most eleven rows of it.
    const int tenth = std::clamp(percent, 0, 100) / 10;
    if (percent <= 0)
        m_announcedTenth = -1;
    if (tenth == m_announcedTenth)
        return;
    m_announcedTenth = tenth;
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid())
        return;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = grid ? grid->tableInterface() : nullptr;
    if (QAccessibleInterface *cell = table ? table->cellAt(current.row(), current.column()) : nullptr) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        Accessibility::announce(focus);
    }
}

void LogGrid::announceMarkChange(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    // Space, Ins and Del change the mark through the model; a screen reader hears it as the
    // check box's state and name changing on the current row (not on every row of "mark all").
    const QModelIndex current = currentIndex();
    // Not gated on QAccessible::isActive(): one look-up per change of the current row is cheap,
    // and the events then reach test listeners too.
    if (!current.isValid() || current.row() < topLeft.row() || current.row() > bottomRight.row()
        || LogCol::Mark < topLeft.column() || LogCol::Mark > bottomRight.column())
        return;
    QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(this);
    QAccessibleTableInterface *table = grid ? grid->tableInterface() : nullptr;
    QAccessibleInterface *cell = table ? table->cellAt(current.row(), LogCol::Mark) : nullptr;
    if (!cell)
        return;
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent state(cell, changed);
    Accessibility::announce(state);
    QAccessibleEvent name(cell, QAccessible::NameChanged);
    Accessibility::announce(name);
}

RowId LogGrid::currentId() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? m_model->idAt(current.row()) : -1;
}

void LogGrid::setCurrentId(RowId id)
{
    const int row = m_model->shownRowOf(id);
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row, 0);
    setCurrentIndex(index);
    scrollTo(index, QAbstractItemView::PositionAtTop);
}

bool LogGrid::event(QEvent *event)
{
    // Let the main window's shortcuts fire while the grid has the focus.
    if (event->type() == QEvent::ShortcutOverride && isWindowShortcut(static_cast<QKeyEvent *>(event))) {
        event->ignore();
        return true;
    }
    return QTableView::event(event);
}

void LogGrid::keyPressEvent(QKeyEvent *event)
{
    if (isWindowShortcut(event)) {
        event->ignore(); // up to the window
        return;
    }
    if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && (event->modifiers() & Qt::ControlModifier)) {
        event->ignore(); // Ctrl+Tab, Ctrl+Shift+Tab: up to the tabs, which change the account shown
        return;
    }
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        const QModelIndex mark = m_model->index(currentIndex().row(), LogCol::Mark);
        if (mark.isValid() && (mark.flags() & Qt::ItemIsUserCheckable)) {
            const bool checked = mark.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            m_model->setData(mark, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool LogGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && !m_hints)
        return true;
    return QTableView::viewportEvent(event);
}

bool LogGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        if (!m_hints)
            return true;
        // The header shows a column's hint but leaves the last one up over a column without
        // one; take it down there.
        const int column = horizontalHeader()->logicalIndexAt(static_cast<QHelpEvent *>(event)->pos());
        if (column < 0 || !m_model->headerData(column, Qt::Horizontal, Qt::ToolTipRole).isValid()) {
            QToolTip::hideText();
            return true;
        }
    }
    return QTableView::eventFilter(watched, event);
}

void LogGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitColumns(this);
}

void LogGrid::headerClicked(int column)
{
    m_model->clickSort(column);
    syncSortIndicator(); // also undoes the header's own flip on a refused click
}

void LogGrid::sortBy(int column, Qt::SortOrder order)
{
    if (m_model->sortColumn() == column && m_model->sortOrder() != order)
        m_model->removeSort();
    if (m_model->sortColumn() != column && !m_model->clickSort(column)) {
        syncSortIndicator();
        return;
    }
    if (order == Qt::AscendingOrder && m_model->sortOrder() == Qt::DescendingOrder)
        m_model->clickSort(column);
    syncSortIndicator();
}

void LogGrid::syncSortIndicator()
{
    horizontalHeader()->setSortIndicator(m_model->sortColumn(), m_model->sortOrder());
}

void LogGrid::selectFirstRow()
{
    if (m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(0, 0));
}
