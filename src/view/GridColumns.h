// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Proportional column widths of the log grids.
#include <array>
#include <functional>

class QTableView;
class QWidget;

// Share, in percent of the usable grid width, of log grid columns 0 to 6; column 7 takes the rest.
inline constexpr std::array<int, 7> ColumnPercents { 11, 7, 17, 10, 11, 7, 12 };

// Widths of columns 0..7 for a grid of `outerWidth` with a vertical scroll bar of `scrollWidth`.
// `reported(k, w)` is the width the grid reports after column k was set to w (identity when the
// grid takes every width as given).
std::array<int, 8> fitColumnWidths(
    int outerWidth, int scrollWidth, const std::function<int(int, int)> &reported = {});

// Width of the vertical scroll bar the widget shows (always-on or currently visible), else 0.
int verticalScrollBarWidth(const QWidget *widget);

// Columns 0..7 from the grid's outer width less its scroll bar (ColumnPercents, column 7 the rest);
// column 8 stays hidden and unsized.
void fitColumns(QTableView *grid);
