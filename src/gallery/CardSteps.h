// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The viewer's way through an account's stored cards: from the card shown, the previous or next
// row of its grid (in the grid's order and filter) whose card file is on disk, the gallery's
// tiles; before any import, the gallery's cards of the folder. Core class (no widgets).
#include "log/LogModel.h"

#include <QString>

#include <functional>

#include <memory>
#include <optional>

class CardFolderIndex;
class GalleryModel;
class NewCards;

class CardSteps
{
public:
    struct Card
    {
        RowId id = -1;
        QString path;
        QString caption; // as the viewer is captioned: "CALL (date time)"
    };

    // Over a gallery's tiles, which follow the grid while they live. A card of the folder has
    // no row: it is found by its path.
    CardSteps(const GalleryModel *tiles, RowId current, const QString &currentPath = {});
    // Over a grid's rows: the tiles are made at the first step, so a card that is only looked
    // at costs no look at the folder. They are looked up in the folder's stored listing, made
    // off the UI thread (null while it is being made: no step until it is in); `newCards`, the
    // cards stored since, count as present.
    CardSteps(LogModel *grid, const QString &cardFolder, RowId current,
        std::function<std::shared_ptr<CardFolderIndex>()> listing, const NewCards *newCards = nullptr);
    ~CardSteps();

    // The card `delta` tiles away from the current one, which it then becomes; nothing beyond
    // either end or when the current row has no card (any more).
    std::optional<Card> step(int delta);
    RowId current() const { return m_current; }

private:
    const GalleryModel *tiles();
    int currentTile(const GalleryModel &tiles) const;

    const GalleryModel *m_tiles = nullptr;
    std::unique_ptr<GalleryModel> m_own;
    LogModel *m_grid = nullptr;
    QString m_folder;
    std::function<std::shared_ptr<CardFolderIndex>()> m_listing;
    const NewCards *m_newCards = nullptr;
    RowId m_current;
    QString m_path;
    int m_tileHint = -1; // where the current card was last
};
