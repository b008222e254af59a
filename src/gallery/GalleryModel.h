// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The gallery's tiles: one per shown row of an account's log grid whose card file is on disk,
// in the grid's current order and filter. It keeps no copy of the log: every tile is a RowId
// into the grid's own model, read through its public interface, and it follows that model's
// signals (sort, filter, import, a card stored by a run). While the grid holds no log (before
// any import) the tiles are the cards of the folder instead (setShelf), newest first.
// Core class (Qt Core/Gui only).
#include "cards/NewCards.h"
#include "common/DateText.h"
#include "gallery/CardShelf.h"
#include "log/CardFile.h"
#include "log/LogModel.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QString>

class QMimeData;

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Where a row's card would be on disk, and the QSO's date and time as the row gives them.
struct RowCard
{
    QString path; // <card folder>/<file name of call and QSO stamp>
    QDateTime qso; // wall clock of the log (UTC)
};
// nullopt when the row has no call sign or its date and time cannot be read. `reader` reads
// the date text (a fresh one when none is given).
std::optional<RowCard> rowCard(const QString &call, const QString &dateText, const QString &cardFolder,
    DateText::DateTimeReader *reader = nullptr);

class GalleryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1, // the card file
        CaptionRole, // the viewer's caption
        CallRole,
        WhenRole, // date and time
        BandModeRole, // "20M  SSB"
        RowIdRole, // -1 for a card of the folder
        NewRole, // stored since the program started
    };

    // `hints`: whether tiles carry their row's comment as a hint now (asked at every hint).
    // `newCards`: the cards this start of the program stored (none when null). `listing`: as
    // setListing(), already for the first tiles.
    GalleryModel(LogModel *source, const QString &cardFolder, const NewCards *newCards = nullptr,
        std::function<bool()> hints = {}, QObject *parent = nullptr,
        std::shared_ptr<CardFolderIndex> listing = {});

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A tile dragged out is its card file (file URLs), for file managers, mail and image programs.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction; }

    // The cards of the folder (CardShelf), shown while the grid holds no log.
    void setShelf(std::vector<ShelfCard> cards);
    // The same cards with what the archive knows of them (same files, same order).
    void updateShelf(std::vector<ShelfCard> cards);
    bool showsShelf() const { return !m_source || !hasLog(*m_source); }
    // The folder's listing to look cards up in (kept by StoredCards, made off the UI thread);
    // without one the model lists the folder itself. Cards stored since the program started
    // count as present whatever the listing says.
    void setListing(std::shared_ptr<CardFolderIndex> listing);
    // Only the cards stored since the program started.
    void setOnlyNew(bool onlyNew);
    bool onlyNew() const { return m_onlyNew; }

    RowId idAt(int tile) const; // -1 when out of range
    int tileOf(RowId id) const; // -1 when the row has no tile
    QString pathAt(int tile) const;
    LogModel *source() const { return m_source; }

    // Whether any shown row of `model` has its card file in `cardFolder`; stops at the first.
    static bool anyStoredCard(
        const LogModel &model, const QString &cardFolder, const NewCards *newCards = nullptr);
    static bool anyStoredCard(
        const LogModel &model, CardFolderIndex &listing, const NewCards *newCards = nullptr);
    // The grid holds rows of a log (not only the empty row of a cleared grid).
    static bool hasLog(const LogModel &model);

Q_SIGNALS:
    // The card file of a tile was written again (a run stored it anew): its picture is stale.
    void cardRewritten(const QString &path);

private:
    struct Tile
    {
        RowId id = -1;
        int shelf = -1; // index in m_shelf for a card of the folder
        QString path;
        QDateTime qso;
        bool stored = false; // the row's mark read "N" when last seen
    };

    void rebuild();
    // Whether the card at `path` is on disk, after the listing (or a listing made now).
    std::function<bool(const QString &)> presence(std::optional<CardFolderIndex> &own);
    QString cellOf(const Tile &t, int column) const;
    void appendFrom(int firstShown);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    std::optional<Tile> tileFor(RowId id, const std::function<bool(const QString &)> &present,
        DateText::DateTimeReader &reader) const;
    int insertPosition(int shownRow) const;
    void reindexFrom(int tile);

    QPointer<LogModel> m_source;
    QString m_folder;
    std::function<bool()> m_hints;
    const NewCards *m_newCards;
    bool isNew(const QString &path) const { return m_newCards && m_newCards->contains(path); }
    std::shared_ptr<CardFolderIndex> m_listing;
    std::vector<ShelfCard> m_shelf;
    bool m_onlyNew = false;
    std::vector<Tile> m_tiles; // in the grid's shown order
    std::vector<int> m_tileOfId; // per RowId: index in m_tiles, -1 without a tile
};
