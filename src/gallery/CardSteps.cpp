// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/CardSteps.h"

#include "gallery/GalleryModel.h"

CardSteps::CardSteps(const GalleryModel *tiles, RowId current)
    : m_tiles(tiles)
    , m_current(current)
{
}

CardSteps::CardSteps(LogModel *grid, const QString &cardFolder, RowId current)
    : m_grid(grid)
    , m_folder(cardFolder)
    , m_current(current)
{
}

CardSteps::~CardSteps() = default;

const GalleryModel *CardSteps::tiles()
{
    if (!m_tiles && m_grid) {
        m_own = std::make_unique<GalleryModel>(m_grid, m_folder);
        m_tiles = m_own.get();
    }
    return m_tiles;
}

std::optional<CardSteps::Card> CardSteps::step(int delta)
{
    const GalleryModel *t = tiles();
    if (!t)
        return std::nullopt;
    const int from = t->tileOf(m_current);
    if (from < 0)
        return std::nullopt;
    const QModelIndex to = t->index(from + delta);
    if (!to.isValid())
        return std::nullopt;
    m_current = t->idAt(to.row());
    return Card { m_current, to.data(GalleryModel::PathRole).toString(),
        to.data(GalleryModel::CaptionRole).toString() };
}
