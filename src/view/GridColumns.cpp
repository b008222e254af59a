// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/GridColumns.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

// Shares a grid's width among columns 0 to 7. fitColumns hands the outer and scroll bar widths to
// fitColumnWidths, which sizes columns 0 to 6 through a callback and leaves the remainder to
// column 7.
int verticalScrollBarWidth(const QWidget *widget)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
    if (!area)
        return 0;
    // An always-on bar counts even before the widget is shown, while isVisible() is still false.
    const bool shown = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
        || (area->verticalScrollBar() && area->verticalScrollBar()->isVisible());
    return shown ? area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area) : 0;
}

void fitColumns(QTableView *grid)
{
    if (!grid)
        return;
    QHeaderView *header = grid->horizontalHeader();
    // The header may refuse a width (its minimum section size); the arithmetic goes on with
    // the width it actually took.
    const auto widths
        = fitColumnWidths(grid->width(), verticalScrollBarWidth(grid), [header](int column, int width) {
              header->resizeSection(column, width);
              return header->sectionSize(column);
          });
    // Column 7 is first sized here, as the callback runs only for columns 0 to 6.
    for (int column = 0; column < int(widths.size()); ++column)
        header->resizeSection(column, widths[column]);
    grid->viewport()->update();
}

std::array<int, 8> fitColumnWidths(
    int outerWidth, int scrollWidth, const std::function<int(int, int)> &reported)
{
    std::array<int, 8> widths {};
    const int w = outerWidth - scrollWidth;
    int remaining = w;
    for (int k = 0; k < 7; ++k) {
        const int asked = w * ColumnPercents[size_t(k)] / 100;
        widths[size_t(k)] = reported ? reported(k, asked) : asked;
        remaining -= widths[size_t(k)] + 1; // one pixel of grid line
    }
    widths[7] = remaining + 3;
    return widths;
}
