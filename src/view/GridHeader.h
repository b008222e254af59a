// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log grid's column header. It measures each section in the font the section is drawn in.
#include <QHeaderView>

class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit GridHeader(QWidget *parent = nullptr);

protected:
    // Qt's header measures every section in the bold face of its font, for headers that show the
    // current column's section in bold. This one never does (its sections are not highlighted),
    // so its sections are measured as they are drawn. The height comes out the same (a family's
    // bold and regular faces share their line metrics), and the bold faces of the three header
    // fonts are never loaded: on the way to the first frame they cost more than all the rest of
    // the grid.
    QSize sectionSizeFromContents(int logicalIndex) const override;
};
