// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowMemory.h"

#include "common/SafeFile.h"
#include "gallery/GalleryWindow.h"
#include "view/LogGrid.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QWidget>

namespace {

// The screens' available areas, the primary first.
QList<QRect> screenAreas()
{
    QList<QRect> areas;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        areas.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.append(screen->availableGeometry());
    return areas;
}

// A null window or a place never remembered changes nothing. The geometry is set before the
// maximised state, so that a maximised window has a normal size to go back to.
void place(QWidget *window, const std::optional<WindowPlace> &where)
{
    if (!window || !where)
        return;
    window->setGeometry(placeOnScreens(where->geometry, screenAreas()));
    if (where->maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

// A maximised window gives its normal geometry, not the screen-filling one, so un-maximising it in
// the next run still returns to the size it had.
WindowPlace placeOf(const QWidget *window)
{
    const bool maximized = window->isMaximized();
    return { maximized ? window->normalGeometry() : window->geometry(), maximized };
}

} // namespace

WindowMemory::WindowMemory(const QString &settingsPath, QObject *parent)
    : QObject(parent)
    , m_path(WindowState::pathFor(settingsPath))
    , m_state(WindowState::load(m_path))
{
}

void WindowMemory::restoreMainWindow(QWidget *window) const
{
    place(window, m_state.mainWindow);
}

void WindowMemory::restoreGallery(GalleryWindow *gallery)
{
    if (!gallery)
        return;
    place(gallery, m_state.gallery);
    // A width the size box does not offer gives -1 from findData, and the box keeps its current
    // choice.
    if (m_state.galleryTileWidth > 0) {
        const int item = gallery->sizeBox()->findData(m_state.galleryTileWidth);
        if (item >= 0)
            gallery->sizeBox()->setCurrentIndex(item);
    }
    gallery->installEventFilter(this);
}

// Takes the gallery's state before the gallery itself handles the close, then passes the event on,
// so the closing is not held up.
bool WindowMemory::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close)
        if (auto *gallery = qobject_cast<GalleryWindow *>(watched))
            takeGallery(gallery);
    return QObject::eventFilter(watched, event);
}

void WindowMemory::takeGallery(GalleryWindow *gallery)
{
    m_state.gallery = placeOf(gallery);
    m_state.galleryTileWidth = gallery->sizeBox()->currentData().toInt();
}

void WindowMemory::restoreGrid(LogGrid *grid, bool first)
{
    if (!grid)
        return;
    // Applied before sectionMoved is connected, so putting the order back is not taken for a drag
    // by the user.
    applyColumnOrder(grid);
    m_grids.removeAll(nullptr);
    m_grids.append(grid);
    connect(grid->horizontalHeader(), &QHeaderView::sectionMoved, this, [this, grid] { columnsMoved(grid); });
    if (first && m_state.sortColumn >= 0)
        m_sortPending.append(grid);
}

void WindowMemory::applyColumnOrder(LogGrid *grid)
{
    QHeaderView *header = grid->horizontalHeader();
    // An empty order stands for the designed one and ends here, as does an order saved for another
    // number of columns.
    if (m_state.columnOrder.size() != header->count())
        return;
    // Every moveSection emits sectionMoved; without the flag columnsMoved would take the
    // half-built order as the new one.
    m_movingColumns = true;
    // Fills the places from the left. With order {2, 0, 1} on columns 0 1 2, column 2 moves from
    // place 2 to 0, giving 2 0 1; the other two steps then find their columns in place.
    for (int visual = 0; visual < m_state.columnOrder.size(); ++visual)
        header->moveSection(header->visualIndex(m_state.columnOrder[visual]), visual);
    m_movingColumns = false;
}

void WindowMemory::columnsMoved(LogGrid *grid)
{
    if (m_movingColumns)
        return;
    takeGrid(grid);
    const QList<int> order = m_state.columnOrder;
    for (const QPointer<LogGrid> &other : std::as_const(m_grids)) {
        if (!other || other == grid)
            continue;
        // applyColumnOrder skips an empty order, so 0, 1, 2... is written out for this call and
        // the empty one is put back after it.
        if (order.isEmpty()) { // back to the designed order
            m_state.columnOrder = QList<int>();
            for (int c = 0; c < other->horizontalHeader()->count(); ++c)
                m_state.columnOrder.append(c);
        }
        applyColumnOrder(other);
        m_state.columnOrder = order;
    }
}

void WindowMemory::gridFilled(LogGrid *grid)
{
    if (!grid)
        return;
    if (!m_filled.contains(grid))
        m_filled.append(grid);
    // removeAll returns how many entries it took out, so the remembered sort is applied at the
    // first fill only and later fills leave the grid's sort alone.
    if (m_sortPending.removeAll(grid))
        grid->sortBy(m_state.sortColumn, m_state.sortOrder);
}

void WindowMemory::takeGrid(LogGrid *grid)
{
    if (!grid)
        return;
    const QHeaderView *header = grid->horizontalHeader();
    QList<int> order;
    for (int visual = 0; visual < header->count(); ++visual)
        order.append(header->logicalIndex(visual));
    // Order {0, 1, 2} is stored as empty, {1, 0, 2} as it is.
    bool designed = true;
    for (int visual = 0; visual < order.size(); ++visual)
        designed = designed && order[visual] == visual;
    m_state.columnOrder = designed ? QList<int>() : order;
}

bool WindowMemory::save(QWidget *mainWindow, LogGrid *currentGrid, GalleryWindow *gallery)
{
    if (mainWindow)
        m_state.mainWindow = placeOf(mainWindow);
    // A gallery closed earlier comes as null here and keeps what eventFilter took.
    if (gallery)
        takeGallery(gallery);
    if (currentGrid) {
        takeGrid(currentGrid);
        // Only a grid that got rows in this run has a sort to tell; an empty one keeps the
        // sort remembered from before.
        if (m_filled.contains(currentGrid)) {
            m_state.sortColumn = currentGrid->logModel()->sortColumn();
            m_state.sortOrder = currentGrid->logModel()->sortOrder();
        }
    }
    try {
        m_state.save(m_path);
        return true;
    } catch (const FileWriteError &) {
        return false;
    }
}
