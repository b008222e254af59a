#include "view/GridColumns.h"

#include "common/uCommon.h"

#include <QAbstractScrollArea>
#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>

int VScrollWidth(const QWidget *widget)
{
    const auto *area = qobject_cast<const QAbstractScrollArea *>(widget);
    if (!area)
        return 0;
    const bool shown = area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn
                       || (area->verticalScrollBar() && area->verticalScrollBar()->isVisible());
    return shown ? area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area) : 0;
}

void FitColumns(QTableView *grid)
{
    if (!grid)
        return;
    QHeaderView *header = grid->horizontalHeader();
    // The header may refuse a width (its minimum section size); the arithmetic goes on with
    // the width it actually took.
    const auto widths = FitColumnWidths(grid->width(), VScrollWidth(grid), [header](int column, int width) {
        header->resizeSection(column, width);
        return header->sectionSize(column);
    });
    for (int column = 0; column < int(widths.size()); ++column)
        header->resizeSection(column, widths[column]);
    grid->viewport()->update();
}
