#include "gallery/GalleryWindow.h"

#include "gallery/GalleryModel.h"
#include "gallery/GalleryView.h"
#include "gallery/ThumbnailCache.h"
#include "view/LogGrid.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

GalleryWindow::GalleryWindow(LogGrid *grid, const QString &login, const QString &cardFolder, Hooks hooks,
                             QWidget *parent)
    : QWidget(parent, Qt::Window), grid_(grid), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("frmGallery"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Галерея карточек - ") + login);

    model_ = new GalleryModel(grid ? grid->logModel() : nullptr, cardFolder, hooks_.hints, this);
    view_ = new GalleryView(this);
    cache_ = new ThumbnailCache(view_->pictureBox(), ThumbnailCache::DefaultBudget, this);
    view_->setGallery(model_, cache_);

    auto *sizeLabel = new QLabel(QStringLiteral("Размер:"), this);
    size_ = new QComboBox(this);
    size_->setObjectName(QStringLiteral("cbSize"));
    size_->addItem(QStringLiteral("Обычный"), GalleryView::NormalWidth);
    size_->addItem(QStringLiteral("Крупный"), GalleryView::LargeWidth);
    sizeLabel->setBuddy(size_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("lbCount"));

    auto *top = new QHBoxLayout;
    top->addWidget(sizeLabel);
    top->addWidget(size_);
    top->addStretch(1);
    top->addWidget(count_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(view_, 1);

    connect(size_, &QComboBox::currentIndexChanged, this,
            [this] { view_->setPictureWidth(size_->currentData().toInt()); });
    connect(view_, &GalleryView::openRequested, this, &GalleryWindow::openTile);
    connect(view_, &GalleryView::currentTileChanged, this, [this](int tile) {
        // The grid's current row is the tile's row: the main window's commands act on it.
        if (grid_ && grid_->currentId() != model_->idAt(tile))
            grid_->setCurrentId(model_->idAt(tile));
    });
    connect(model_, &QAbstractItemModel::modelReset, this, &GalleryWindow::updateCount);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &GalleryWindow::updateCount);
    connect(model_, &QAbstractItemModel::rowsInserted, this, &GalleryWindow::updateCount);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, &GalleryWindow::updateCount);
    if (grid) {
        // The accounts dialog rebuilds the tabs: the grid this window shows is gone.
        connect(grid, &QObject::destroyed, this, [this] {
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        });
    }
    updateCount();

    // Four tiles across to begin with.
    const QSize tile = view_->tileSize();
    resize(4 * tile.width() + view_->verticalScrollBar()->sizeHint().width() + 2 * view_->frameWidth() + 12 + 4,
           std::max(3 * tile.height(), 480));
    followGrid();
}

GalleryWindow::~GalleryWindow()
{
    delete view_;  // before the model and the cache it paints from
}

void GalleryWindow::followGrid()
{
    if (!grid_)
        return;
    const int tile = model_->tileOf(grid_->currentId());
    const QModelIndex index = model_->index(tile >= 0 ? tile : 0);
    if (index.isValid()) {
        view_->setCurrentIndex(index);
        view_->scrollTo(index);
    }
}

void GalleryWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GalleryWindow::openTile(int tile)
{
    const QModelIndex index = model_->index(tile);
    if (!index.isValid() || !hooks_.openCard)
        return;
    hooks_.openCard(index.data(GalleryModel::PathRole).toString(), index.data(GalleryModel::CaptionRole).toString());
}

void GalleryWindow::updateCount()
{
    count_->setText(QStringLiteral("Карточек: %1").arg(model_->rowCount()));
}
