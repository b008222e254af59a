// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/GalleryWindow.h"

#include "common/Job.h"
#include "gallery/CardShelf.h"
#include "gallery/GalleryModel.h"
#include "gallery/GalleryView.h"
#include "gallery/StoredCards.h"
#include "gallery/ThumbnailCache.h"
#include "log/ConfirmationArchive.h"
#include "view/Accessibility.h"
#include "view/CardMenu.h"
#include "view/LogGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

GalleryWindow::GalleryWindow(
    LogGrid *grid, const QString &login, const QString &cardFolder, Hooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_grid(grid)
    , m_hooks(std::move(hooks))
    , m_folder(cardFolder)
{
    setObjectName(u"galleryWindow"_s);
    // A window of its own to a screen reader, not a filler of the main window.
    Accessibility::setRole(this, QAccessible::Window);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Галерея карточек - "_s + login);

    // The first tiles too are looked up in the stored listing, not in one made here.
    m_model = new GalleryModel(grid ? grid->logModel() : nullptr, cardFolder, m_hooks.newCards, m_hooks.hints,
        this, m_hooks.storedCards ? m_hooks.storedCards->listing(cardFolder) : nullptr);
    if (StoredCards *stored = m_hooks.storedCards) {
        connect(stored, &StoredCards::listed, this, [this, stored](const QString &folder) {
            if (folder == m_folder) {
                m_model->setListing(stored->listing(folder));
                m_cache->retryFailed(); // a card made readable again, or replaced by hand
            }
        });
    }
    m_view = new GalleryView(this);
    m_view->setAccessibleName(u"Карточки"_s);
    m_cache = new ThumbnailCache(m_view->pictureBox(), ThumbnailCache::DefaultBudget, this);
    m_view->setGallery(m_model, m_cache);

    auto *sizeLabel = new QLabel(u"Размер:"_s, this);
    m_size = new QComboBox(this);
    m_size->setObjectName(u"sizeCombo"_s);
    m_size->addItem(u"Обычный"_s, GalleryView::NormalWidth);
    m_size->addItem(u"Крупный"_s, GalleryView::LargeWidth);
    sizeLabel->setBuddy(m_size);
    m_size->setAccessibleName(u"Размер"_s); // a combo box reads as its current item otherwise
    m_onlyNew = new QCheckBox(u"Только новые"_s, this);
    m_onlyNew->setObjectName(u"onlyNewBox"_s);
    m_onlyNew->setToolTip(u"Только карточки, полученные после запуска программы"_s);
    m_count = new QLabel(this);
    m_count->setObjectName(u"countLabel"_s);

    auto *top = new QHBoxLayout;
    top->addWidget(sizeLabel);
    top->addWidget(m_size);
    top->addSpacing(12);
    top->addWidget(m_onlyNew);
    top->addStretch(1);
    top->addWidget(m_count);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);

    connect(m_size, &QComboBox::currentIndexChanged, this,
        [this] { m_view->setPictureWidth(m_size->currentData().toInt()); });
    connect(m_onlyNew, &QCheckBox::toggled, m_model, &GalleryModel::setOnlyNew);
    connect(m_view, &GalleryView::openRequested, this, &GalleryWindow::openTile);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex index = m_view->indexAt(pos);
        if (!index.isValid())
            return;
        m_view->setCurrentIndex(index);
        tileMenu(index.row())->popup(m_view->viewport()->mapToGlobal(pos));
    });
    connect(m_view, &GalleryView::currentTileChanged, this, [this](int tile) {
        // The grid's current row is the tile's row: the main window's commands act on it.
        if (m_grid && m_model->idAt(tile) >= 0 && m_grid->currentId() != m_model->idAt(tile))
            m_grid->setCurrentId(m_model->idAt(tile));
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, &GalleryWindow::updateCount);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &GalleryWindow::updateCount);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &GalleryWindow::updateCount);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &GalleryWindow::updateCount);
    if (grid) {
        // The accounts dialog rebuilds the tabs: the grid this window shows is gone.
        connect(grid, &QObject::destroyed, this,
            [this] { QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection); });
    }
    updateCount();
    loadShelfIfNeeded();

    // Four tiles across to begin with.
    const QSize tile = m_view->tileSize();
    resize(4 * tile.width() + m_view->verticalScrollBar()->sizeHint().width() + 2 * m_view->frameWidth() + 12
            + 4,
        std::max(3 * tile.height(), 480));
    followGrid();
}

GalleryWindow::~GalleryWindow()
{
    delete m_view; // before the model and the cache it paints from
}

void GalleryWindow::followGrid()
{
    if (!m_grid)
        return;
    const int tile = m_model->tileOf(m_grid->currentId());
    // A row without a tile falls back to the first tile. With no tiles at all the index is invalid
    // and nothing moves.
    const QModelIndex index = m_model->index(tile >= 0 ? tile : 0);
    if (index.isValid()) {
        m_view->setCurrentIndex(index);
        m_view->scrollTo(index);
    }
}

void GalleryWindow::changeEvent(QEvent *event)
{
    // The user may have mended a card elsewhere (a file manager) in a way the watch does not see.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_cache)
        m_cache->retryFailed();
    QWidget::changeEvent(event);
}

void GalleryWindow::keyPressEvent(QKeyEvent *event)
{
    // Only the bare key closes; with a modifier it goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GalleryWindow::openTile(int tile)
{
    const QModelIndex index = m_model->index(tile);
    if (!index.isValid())
        return;
    Q_EMIT cardOpenRequested(
        index.data(GalleryModel::PathRole).toString(), index.data(GalleryModel::CaptionRole).toString());
}

void GalleryWindow::updateCount()
{
    m_count->setText(u"Карточек: %1"_s.arg(m_model->rowCount()));
    loadShelfIfNeeded();
}

QMenu *GalleryWindow::tileMenu(int tile)
{
    const QModelIndex index = m_model->index(tile);
    const CardMenuItem card { index.data(GalleryModel::PathRole).toString(),
        index.data(GalleryModel::CallRole).toString(), m_folder };
    return makeCardMenu(this, card, [this, tile] { openTile(tile); });
}

// The cards of the folder, for a grid without a log: the names first (the tiles appear at
// once), then what the archive knows of them.
void GalleryWindow::loadShelfIfNeeded()
{
    if (m_shelfLoaded || m_shelfLoading || !m_model->showsShelf())
        return;
    m_shelfLoading = true;
    auto *op = new Job(this);
    connect(op, &Job::finished, this, [this, op] {
        op->deleteLater();
        m_shelfLoading = false;
        m_shelfLoaded = true;
    });
    op->start([this, folder = m_folder, archivePath = m_hooks.archivePath](Job &self) {
        auto cards = std::make_shared<std::vector<ShelfCard>>(listShelf(folder));
        self.post([this, named = *cards]() mutable {
            m_model->setShelf(std::move(named));
            followGrid();
        });
        if (cards->empty() || archivePath.isEmpty() || self.stopRequested())
            return;
        const ArchiveFile archive = readArchive(archivePath);
        annotateShelf(*cards, archive.archive);
        self.post([this, cards] { m_model->updateShelf(std::move(*cards)); });
    });
}
