// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The viewer's way through an account's stored cards: from the card shown, the previous or next
// row of its grid (in the grid's order and filter) whose card file is on disk, the gallery's
// tiles. Core class (no widgets).
#include "log/LogModel.h"

#include <QString>

#include <memory>
#include <optional>

class GalleryModel;

class CardSteps
{
public:
    struct Card
    {
        RowId id = -1;
        QString path;
        QString caption; // as the viewer is captioned: "CALL (date time)"
    };

    // Over a gallery's tiles, which follow the grid while they live.
    CardSteps(const GalleryModel *tiles, RowId current);
    // Over a grid's rows: the tiles are made at the first step, so a card that is only looked
    // at costs no look at the folder.
    CardSteps(LogModel *grid, const QString &cardFolder, RowId current);
    ~CardSteps();

    // The card `delta` tiles away from the current one, which it then becomes; nothing beyond
    // either end or when the current row has no card (any more).
    std::optional<Card> step(int delta);
    RowId current() const { return m_current; }

private:
    const GalleryModel *tiles();

    const GalleryModel *m_tiles = nullptr;
    std::unique_ptr<GalleryModel> m_own;
    LogModel *m_grid = nullptr;
    QString m_folder;
    RowId m_current;
};
