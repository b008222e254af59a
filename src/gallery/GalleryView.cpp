// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/GalleryView.h"

#include "gallery/GalleryModel.h"
#include "gallery/ThumbnailCache.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Lays out the tiles, paints them from a thumbnail cache, and tells that cache which pictures to
// prepare. Painting decodes nothing: the delegate reads a picture's state and draws the image, a
// failure mark or a placeholder. Scrolling, resizing, model changes and painting a missing picture
// all lead to scheduleAsk(), whose timer runs askNow() once per burst. askNow() works out the
// tiles in sight and hands the cache their paths plus those likely to come next. When a picture is
// ready, thumbnailReady() repaints just its tile, so m_shown links the asking and the repainting.
constexpr int Margin = 8; // around the picture, inside the tile
constexpr int TextGap = 4; // between the picture and the text
constexpr int TextLines = 3; // call sign; date and time; band and mode
} // namespace

// Paints a tile from the cache; a tile whose picture nobody asked for yet makes the view ask.
class GalleryDelegate : public QStyledItemDelegate
{
public:
    explicit GalleryDelegate(GalleryView *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    // One size for every tile, which setUniformItemSizes() relies on; the same tileSize() also
    // sets the grid.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return m_view->tileSize();
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view paints all its tiles with this one painter, so pen, brush, font and
        // antialiasing must be put back at the end.
        p->save();
        const QRect tile = option.rect.adjusted(2, 2, -2, -2);
        const QPalette &pal = option.palette;
        const bool selected = option.state & QStyle::State_Selected;
        if (selected)
            p->fillRect(tile, pal.brush(QPalette::Highlight));
        const QSize boxSize = m_view->pictureBox();
        // The tile is already inset by 2, so Margin - 2 puts the picture exactly Margin below the
        // item's top, as tileSize() reckons.
        const QRect box(tile.left() + (tile.width() - boxSize.width()) / 2, tile.top() + Margin - 2,
            boxSize.width(), boxSize.height());
        paintPicture(p, box, index.data(GalleryModel::PathRole).toString(), pal);
        if (index.data(GalleryModel::NewRole).toBool())
            paintNewMark(p, box, option.font);

        const QFontMetrics fm(option.font);
        // QRect::bottom() is the last row inside the box, hence the + 1 before the gap.
        QRect line(tile.left() + 4, box.bottom() + 1 + TextGap, tile.width() - 8, fm.height());
        p->setPen(pal.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QFont bold = option.font;
        bold.setBold(true);
        const QString texts[TextLines]
            = { index.data(GalleryModel::CallRole).toString(), index.data(GalleryModel::WhenRole).toString(),
                  index.data(GalleryModel::BandModeRole).toString() };
        for (int i = 0; i < TextLines; ++i) {
            p->setFont(i == 0 ? bold : option.font);
            const QFontMetrics lineFm(p->font());
            p->drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                lineFm.elidedText(texts[i], Qt::ElideRight, line.width()));
            line.translate(0, fm.lineSpacing());
        }
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(pal.color(QPalette::Highlight).darker(130), 1, Qt::DotLine));
            p->setBrush(Qt::NoBrush);
            p->drawRect(tile.adjusted(0, 0, -1, -1));
        }
        p->restore();
    }

private:
    // A small green label in the picture's corner: the card was stored by this run of the program.
    static void paintNewMark(QPainter *p, const QRect &box, const QFont &font)
    {
        QFont small = font;
        small.setBold(true);
        // At least 6 points: 10 gives 8.5, but 6 would give 5.1. A font sized in pixels reports -1
        // and also ends at 6.
        small.setPointSizeF(std::max(6.0, font.pointSizeF() * 0.85));
        const QFontMetrics fm(small);
        const QString text = u"новая"_s;
        const QRect label(box.left() + 4, box.top() + 4, fm.horizontalAdvance(text) + 8, fm.height() + 2);
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(0x2e, 0x7d, 0x32));
        p->drawRoundedRect(label, 3, 3);
        p->setFont(small);
        p->setPen(Qt::white);
        p->drawText(label, Qt::AlignCenter, text);
    }

    void paintPicture(QPainter *p, const QRect &box, const QString &path, const QPalette &pal) const
    {
        ThumbnailCache *cache = m_view->m_cache;
        const ThumbnailCache::State state = cache ? cache->state(path) : ThumbnailCache::State::Missing;
        if (state == ThumbnailCache::State::Ready) {
            const QImage image = cache->image(path);
            // Fitted into the box but never enlarged: in a 200 x 128 box a 100 x 50 image scales
            // to 200 x 100, then is cut back to 100 x 50 and centred.
            const QSize size = image.size().scaled(box.size(), Qt::KeepAspectRatio).boundedTo(image.size());
            const QRect target(box.left() + (box.width() - size.width()) / 2,
                box.top() + (box.height() - size.height()) / 2, size.width(), size.height());
            p->drawImage(target, image);
            return;
        }
        if (state == ThumbnailCache::State::Failed) {
            // Unreadable: a red cross over a pale box, and the words.
            p->fillRect(box, QColor(0xfb, 0xe9, 0xe7));
            p->setPen(QPen(QColor(0xc6, 0x28, 0x28), 2));
            p->drawRect(box.adjusted(1, 1, -1, -1));
            const int s = std::min(box.width(), box.height()) / 4;
            const QPoint c = box.center();
            p->drawLine(c + QPoint(-s, -s), c + QPoint(s, s));
            p->drawLine(c + QPoint(-s, s), c + QPoint(s, -s));
            p->drawText(box.adjusted(4, 0, -4, -6), Qt::AlignHCenter | Qt::AlignBottom, u"Не читается"_s);
            return;
        }
        // Not decoded yet: a quiet box.
        p->fillRect(box, pal.color(QPalette::Midlight));
        p->setPen(pal.color(QPalette::Mid));
        p->drawRect(box.adjusted(0, 0, -1, -1));
        // Only Missing asks; other undecoded states just keep the box. The request goes through
        // the timer, so the cache's work list does not change in the middle of a paint.
        if (state == ThumbnailCache::State::Missing)
            m_view->scheduleAsk();
    }

    GalleryView *m_view;
};

GalleryView::GalleryView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(u"galleryView"_s);
    setViewMode(QListView::ListMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Must come before the drag settings below: in QListView, setMovement(Static) switches
    // dragging off.
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSpacing(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A tile dragged out is its card file; nothing is dropped in.
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setItemDelegate(new GalleryDelegate(this));
    setGridSize(tileSize());
    verticalScrollBar()->setSingleStep(20);
    m_askTimer.setSingleShot(true);
    // Zero delay: the ask runs once control is back in the event loop, so many scroll steps or
    // model signals in one turn cost one pass.
    m_askTimer.setInterval(0);
    connect(&m_askTimer, &QTimer::timeout, this, &GalleryView::askNow);
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) {
        if (i.isValid())
            Q_EMIT openRequested(i.row());
    });
}

// Neither pointer may be null here, although painting and asking cope with a view that has not
// been given them yet.
void GalleryView::setGallery(GalleryModel *model, ThumbnailCache *cache)
{
    m_model = model;
    m_cache = cache;
    setModel(model);
    // The cache must know the picture size before the first paths are asked for.
    m_cache->setBox(pictureBox());
    connect(m_cache, &ThumbnailCache::ready, this, &GalleryView::thumbnailReady);
    connect(m_model, &GalleryModel::cardRewritten, m_cache, &ThumbnailCache::forget);
    connect(m_model, &QAbstractItemModel::modelReset, this, &GalleryView::scheduleAsk);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &GalleryView::scheduleAsk);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &GalleryView::scheduleAsk);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &GalleryView::scheduleAsk);
    scheduleAsk();
}

// The + 527 rounds the division up: width 200 gives 67727 / 528 = 128, where the exact height is
// 127.27. With 127 the height would limit the fit and leave the card narrower than the box.
QSize GalleryView::pictureBox() const
{
    // The service's cards are 528 x 336 (rounded up, so that such a card fills the width);
    // other proportions are fitted into the same box.
    return { m_width, (m_width * 336 + 527) / 528 };
}

QSize GalleryView::tileSize() const
{
    const QFontMetrics fm(font());
    const QSize box = pictureBox();
    // At width 200 a tile is 216 wide and 148 plus three text lines high. paint() places its parts
    // by the same constants, so change both together.
    return { box.width() + 2 * Margin,
        Margin + box.height() + TextGap + TextLines * fm.lineSpacing() + Margin };
}

void GalleryView::setPictureWidth(int width)
{
    if (width == m_width)
        return;
    // Set first, because pictureBox() and tileSize() below both derive from it.
    m_width = width;
    if (m_cache)
        m_cache->setBox(pictureBox());
    setGridSize(tileSize());
    // Lays out at once, so that scrollTo() works with the new positions and keeps the current tile
    // in sight after the size change.
    doItemsLayout();
    if (currentIndex().isValid())
        scrollTo(currentIndex());
    viewport()->update();
    scheduleAsk();
}

void GalleryView::scheduleAsk()
{
    if (!m_askTimer.isActive())
        m_askTimer.start();
}

void GalleryView::askNow()
{
    // A direct call also covers a request still waiting on the timer.
    m_askTimer.stop();
    if (!m_model || !m_cache)
        return;
    // Runs a pending layout first, so that the rectangles measured below belong to the current
    // tiles and size.
    executeDelayedItemsLayout();
    // Cleared before the early return too, so that an empty or hidden view reports no shown tiles.
    m_shown.clear();
    const int n = m_model->rowCount();
    if (n == 0 || !isVisible()) {
        // Empty lists withdraw the earlier wishes; a hidden view needs no pictures.
        m_cache->want({}, {});
        return;
    }
    const QRect area = viewport()->rect();
    // Finds a starting row near the top instead of measuring from row 0 on a long list. When no
    // tile lies under the point, the search does start at 0.
    QModelIndex first = indexAt(QPoint(1, 1));
    int from = first.isValid() ? first.row() : 0;
    // The tile under the corner may be a little above the first one in full sight.
    while (from > 0 && visualRect(m_model->index(from - 1)).intersects(area))
        --from;
    for (int i = from; i < n; ++i) {
        const QRect r = visualRect(m_model->index(i));
        // Tiles run left to right and then down, so once one starts at the lower edge, no later
        // one can be in sight.
        if (r.top() >= area.bottom())
            break;
        if (r.intersects(area))
            m_shown.append(i);
    }
    QStringList visible;
    for (int i : std::as_const(m_shown))
        visible.append(m_model->pathAt(i));

    // Next: the tiles after the shown ones (where scrolling usually goes), some before.
    const QSize box = pictureBox();
    // Bytes of one full picture at 4 per pixel: 200 x 128 x 4 = 102400. The floor of 1 keeps the
    // division below valid.
    const qint64 perTile = std::max<qint64>(1, qint64(box.width()) * box.height() * 4);
    // Places left in the cache's budget after the shown tiles: a budget of 10240000 holds 100 such
    // pictures, so 12 shown leave room for 88. It is 0 when the shown ones alone fill it.
    const int room = int(std::max<qint64>(0, m_cache->budget() / perTile - m_shown.size()));
    QStringList ahead;
    int next = m_shown.isEmpty() ? from : m_shown.last() + 1;
    int prev = (m_shown.isEmpty() ? from : m_shown.first()) - 1;
    // Two tiles after, then one before, nearest first; when one side runs out the other takes the
    // rest. With rows 10 to 15 shown of 20 and room for 6, the order is 16, 17, 9, 18, 19, 8.
    while (ahead.size() < room && (next < n || prev >= 0)) {
        for (int k = 0; k < 2 && next < n && ahead.size() < room; ++k)
            ahead.append(m_model->pathAt(next++));
        if (prev >= 0 && ahead.size() < room)
            ahead.append(m_model->pathAt(prev--));
    }
    m_cache->want(visible, ahead);
}

void GalleryView::thumbnailReady(const QString &path)
{
    if (!m_model)
        return;
    // Searches only the tiles in sight; a picture decoded ahead needs no repaint until it is
    // scrolled to.
    for (int i : std::as_const(m_shown)) {
        if (m_model->pathAt(i) == path) {
            update(m_model->index(i));
            return;
        }
    }
}

void GalleryView::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries KeypadModifier, which would fail the test for no modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (currentIndex().isValid())
            Q_EMIT openRequested(currentIndex().row());
        // Accepted even without a current tile, so the key does not travel on to the parent
        // window.
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void GalleryView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QListView::currentChanged(current, previous);
    // Nothing is sent when the current tile vanishes, as on a model reset, so listeners always get
    // a real row.
    if (current.isValid())
        Q_EMIT currentTileChanged(current.row());
}

void GalleryView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    scheduleAsk();
}

void GalleryView::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    // After the base class has moved the contents, since askNow() measures tiles against the
    // viewport.
    scheduleAsk();
}
