/*
 * Sets up one template grid with the design widths, hidden column and row height, then builds
 * further log grids by copying that layout from it.
 */
#include "view/tMain.h"

#include <QHeaderView>

TtplMain::TtplMain(QWidget *parent)
    : QWidget(parent)
    , AdvColumnGrid0(new LogGrid(false, this))
{
    setObjectName(QStringLiteral("tplMain"));
    AdvColumnGrid0->setObjectName(QStringLiteral("AdvColumnGrid0"));
    for (int column = 0; column < LogCol::Count; ++column)
        AdvColumnGrid0->setColumnWidth(column, DesignWidths[column]);
    AdvColumnGrid0->hideColumn(LogCol::Submode);
    AdvColumnGrid0->verticalHeader()->setDefaultSectionSize(LogGrid::RowHeight);
}

// Reads the template's layout at the time of the call; later changes to the template don't reach
// grids already made.
LogGrid *TtplMain::makeGrid(int index, bool hints, QWidget *parent) const
{
    auto *grid = new LogGrid(hints, parent);
    grid->setObjectName(QStringLiteral("Grid") + QString::number(index));
    const QHeaderView *model = AdvColumnGrid0->horizontalHeader();
    for (int column = 0; column < LogCol::Count; ++column) {
        const bool hidden = model->isSectionHidden(column);
        // Qt reports size 0 for a hidden section, so its width is not copied.
        if (!hidden)
            grid->setColumnWidth(column, model->sectionSize(column));
        grid->setColumnHidden(column, hidden);
    }
    grid->verticalHeader()->setDefaultSectionSize(AdvColumnGrid0->verticalHeader()->defaultSectionSize());
    return grid;
}
