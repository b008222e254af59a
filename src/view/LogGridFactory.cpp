// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/LogGridFactory.h"

#include <QHeaderView>

#include <algorithm>

using namespace Qt::StringLiterals;

LogGridFactory::LogGridFactory(QWidget *parent)
    : QWidget(parent)
    , m_modelGrid(new LogGrid(false, this))
{
    setObjectName(u"gridFactory"_s);
    m_modelGrid->setObjectName(u"modelGrid"_s);
    // The designed widths hold whatever the style would make a column's least width (it grows
    // with the font: the Windows style under a larger font widened the 40-pixel column).
    QHeaderView *header = m_modelGrid->horizontalHeader();
    header->setMinimumSectionSize(
        std::min(header->minimumSectionSize(), *std::min_element(DesignWidths.begin(), DesignWidths.end())));
    for (int column = 0; column < LogCol::Count; ++column)
        m_modelGrid->setColumnWidth(column, DesignWidths[column]);
    m_modelGrid->hideColumn(LogCol::Submode);
    m_modelGrid->verticalHeader()->setDefaultSectionSize(LogGrid::RowHeight);
}

LogGrid *LogGridFactory::makeGrid(int index, bool hints, QWidget *parent) const
{
    auto *grid = new LogGrid(hints, parent);
    grid->setObjectName(u"Grid"_s + QString::number(index));
    const QHeaderView *model = m_modelGrid->horizontalHeader();
    grid->horizontalHeader()->setMinimumSectionSize(model->minimumSectionSize());
    for (int column = 0; column < LogCol::Count; ++column) {
        const bool hidden = model->isSectionHidden(column);
        if (!hidden)
            grid->setColumnWidth(column, model->sectionSize(column));
        grid->setColumnHidden(column, hidden);
    }
    grid->verticalHeader()->setDefaultSectionSize(m_modelGrid->verticalHeader()->defaultSectionSize());
    return grid;
}
