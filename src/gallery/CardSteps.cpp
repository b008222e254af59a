// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/CardSteps.h"

#include "gallery/GalleryModel.h"

// Walks from the card shown to its neighbours in a GalleryModel, either one handed in or one built
// from the grid at the first step that finds a listing ready. The current card is held by row id,
// or by path when the id is negative. step() looks up its tile anew each time, so tiles may be
// added or moved between two steps.
CardSteps::CardSteps(const GalleryModel *tiles, RowId current, const QString &currentPath)
    : m_tiles(tiles)
    , m_current(current)
    , m_path(currentPath)
{
}

CardSteps::CardSteps(LogModel *grid, const QString &cardFolder, RowId current,
    std::function<std::shared_ptr<CardFolderIndex>()> listing, const NewCards *newCards)
    : m_grid(grid)
    , m_folder(cardFolder)
    , m_listing(std::move(listing))
    , m_newCards(newCards)
    , m_current(current)
{
}

CardSteps::~CardSteps() = default;

const GalleryModel *CardSteps::tiles()
{
    if (!m_tiles && m_grid) {
        std::shared_ptr<CardFolderIndex> listing = m_listing ? m_listing() : nullptr;
        if (!listing)
            return nullptr; // never a listing of the folder here, on the UI thread
        m_own = std::make_unique<GalleryModel>(
            m_grid, m_folder, m_newCards, std::function<bool()>(), nullptr, std::move(listing));
        m_tiles = m_own.get();
    }
    return m_tiles;
}

int CardSteps::currentTile(const GalleryModel &t) const
{
    if (m_current >= 0 || m_path.isEmpty())
        return t.tileOf(m_current);
    // The tile reached last is tried first; the search below is needed only before the first step
    // or when the tiles have shifted.
    if (t.pathAt(m_tileHint) == m_path)
        return m_tileHint;
    for (int tile = 0; tile < t.rowCount(); ++tile)
        if (t.pathAt(tile) == m_path)
            return tile;
    return -1;
}

std::optional<CardSteps::Card> CardSteps::step(int delta)
{
    const GalleryModel *t = tiles();
    if (!t)
        return std::nullopt;
    const int from = currentTile(*t);
    if (from < 0)
        return std::nullopt;
    // Beyond either end the index is invalid, and the current card stays as it was.
    const QModelIndex to = t->index(from + delta);
    if (!to.isValid())
        return std::nullopt;
    m_current = t->idAt(to.row());
    m_path = t->pathAt(to.row());
    m_tileHint = to.row();
    return Card { m_current, m_path, to.data(GalleryModel::CaptionRole).toString() };
}
