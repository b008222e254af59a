// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Галерея карточек": the stored cards of one account as thumbnails, in its grid's current
// order and filter. Selecting a tile makes its row current in the grid; Enter or a double
// click opens the card in the viewer. The window follows the grid while it lives (sort,
// filter, import, cards stored by a run), closes when the grid goes, and remembers nothing.
// Before any import (the grid holds no log) it shows the cards of the folder, newest first,
// named from the archive of confirmations; the folder and the archive are read off the UI
// thread. "Только новые" keeps the cards stored since the program started.
#include <QPointer>
#include <QWidget>

#include <functional>

class GalleryModel;
class QCheckBox;
class QMenu;
class StoredCards;
class GalleryView;
class LogGrid;
class NewCards;
class QComboBox;
class QLabel;
class ThumbnailCache;

class GalleryWindow : public QWidget
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool()> hints; // the Hints setting as it stands
        QString archivePath; // the account's archive of confirmations
        StoredCards *storedCards = nullptr; // the folder's listing, kept off the UI thread
        const NewCards *newCards = nullptr; // the cards stored since the program started
    };

    GalleryWindow(LogGrid *grid, const QString &login, const QString &cardFolder, Hooks hooks,
        QWidget *parent = nullptr);
    ~GalleryWindow() override;

    LogGrid *grid() const { return m_grid; }
    GalleryModel *model() const { return m_model; }
    GalleryView *view() const { return m_view; }
    ThumbnailCache *cache() const { return m_cache; }
    QComboBox *sizeBox() const { return m_size; }
    QCheckBox *onlyNewBox() const { return m_onlyNew; }
    // True while the folder and the archive are being read for the tiles.
    bool loadingShelf() const { return m_shelfLoading; }
    // The context menu of a tile (deleted when closed); shown by a right click.
    QMenu *tileMenu(int tile);

    // Makes the tile of the grid's current row current, when that row has one.
    void followGrid();

protected:
    void keyPressEvent(QKeyEvent *event) override; // Esc closes
    void changeEvent(QEvent *event) override; // back in the window: failed cards are tried again

Q_SIGNALS:
    // Enter or a double click on a tile: the card for the viewer.
    void cardOpenRequested(const QString &path, const QString &caption);

private:
    void openTile(int tile);
    void updateCount();
    void loadShelfIfNeeded();

    QPointer<LogGrid> m_grid;
    Hooks m_hooks;
    GalleryModel *m_model;
    ThumbnailCache *m_cache;
    GalleryView *m_view;
    QComboBox *m_size;
    QCheckBox *m_onlyNew;
    QLabel *m_count;
    QString m_folder;
    bool m_shelfLoaded = false;
    bool m_shelfLoading = false;
};
