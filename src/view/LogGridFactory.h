// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Makes the account grids: holds a model grid, never shown, whose layout every account grid
// copies.
#include "view/LogGrid.h"

#include <QWidget>

#include <array>

class LogGridFactory : public QWidget
{
    Q_OBJECT
public:
    // Design-time widths of columns 0..8; fitColumns replaces 0..7 once the grid has a size.
    static constexpr std::array<int, LogCol::Count> DesignWidths { 75, 40, 115, 70, 75, 45, 80, 165, 64 };

    explicit LogGridFactory(QWidget *parent = nullptr);

    // A new account grid named "Grid<index>" with the model grid's layout. `hints` as the
    // hint switch stands now; the grid keeps it until it is destroyed.
    LogGrid *makeGrid(int index, bool hints, QWidget *parent) const;

private:
    LogGrid *m_modelGrid;
};
