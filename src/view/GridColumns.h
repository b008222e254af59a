#pragma once
// Proportional column widths of the log grids.
class QTableView;
class QWidget;

// Width of the vertical scroll bar the widget shows (always-on or currently visible), else 0.
int VScrollWidth(const QWidget *widget);

// Columns 0..7 from the grid's outer width less its scroll bar (ColPercent, column 7 the rest);
// column 8 stays hidden and unsized.
void FitColumns(QTableView *grid);
