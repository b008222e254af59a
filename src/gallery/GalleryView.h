// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The gallery's tiles in rows that wrap with the window: a card's picture (or a quiet
// placeholder until it is decoded, or a clear mark when it cannot be read), the call sign,
// date and time, band and mode under it. It tells the thumbnail cache which cards it shows
// (those first) and which come next, after every scroll, resize or change of the tiles.
#include <QListView>
#include <QTimer>

class GalleryModel;
class ThumbnailCache;

class GalleryView : public QListView
{
    Q_OBJECT
public:
    static constexpr int NormalWidth = 200; // a card is about this wide on its tile
    static constexpr int LargeWidth = 400;

    explicit GalleryView(QWidget *parent = nullptr);

    // Both live at least as long as the view.
    void setGallery(GalleryModel *model, ThumbnailCache *cache);

    // The width of the pictures; the cache is asked for pictures of the new size.
    void setPictureWidth(int width);
    int pictureWidth() const { return m_width; }
    QSize pictureBox() const; // the box a card is fitted into
    QSize tileSize() const;

    // The tiles at least partly in sight, top left to bottom right (as last told to the cache).
    QList<int> shownTiles() const { return m_shown; }
    // Tells the cache now instead of with the next turn of the event loop.
    void askNow();

Q_SIGNALS:
    void openRequested(int tile); // Enter or a double click
    void currentTileChanged(int tile);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    friend class GalleryDelegate;
    void scheduleAsk();
    void thumbnailReady(const QString &path);

    GalleryModel *m_model = nullptr;
    ThumbnailCache *m_cache = nullptr;
    int m_width = NormalWidth;
    QTimer m_askTimer;
    QList<int> m_shown;
};
