// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log grid's data: nine columns, rows in import order, a sort and a mark filter on top.
// Core class (Qt Core/Gui only); the grid widget shows it through a QTableView.
//
// Terms:
//  - RowId: a row's stable identity (its index in import order) until the next clear();
//    operations keep RowIds, so results land on the right row after the user sorts or filters.
//  - shown rows: the rows in the view's current order (sort applied, filtered rows left out);
//    Qt's row index of this model is the shown index.
// The grid always has at least one data row: a cleared grid holds one empty row (no check box),
// which the first appended row takes over.
#include "log/LogRows.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

#include <array>
#include <vector>

using RowId = int;

enum class MarkFilter { All, Checked, Unchecked, Error };

class LogModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // data(CellTextRole) is the cell's own text in every column ("Y"/"N"/"?" in the mark
    // column, which DisplayRole leaves empty for the check box); headerData(CellTextRole)
    // is the header's own text ("*" for the mark column, which shows an envelope).
    static constexpr int CellTextRole = Qt::UserRole + 1;

    explicit LogModel(QObject *parent = nullptr);

    // Qt model: shown rows, 9 columns (column 8 hidden by the view). Check state, colours,
    // bold and tool tips through their roles; header texts and fonts.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override; // check box only
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Content.
    void clear(); // one empty row, no sort (filter kept)
    void appendRows(LogRows rows); // in import order; shown per the current filter
    void appendRows(const std::vector<LogRow> &rows);
    int totalRows() const; // every row incl. the empty one
    LogRow row(RowId id) const;
    QString cell(RowId id, int column) const;
    void setCell(RowId id, int column, const QString &text);

    // Shown order.
    int shownCount() const;
    RowId idAt(int shownRow) const; // -1 when out of range

    // What a screen reader says of a shown row (every cell's accessible description): call
    // sign, date and time, band, mode and the mark in words.
    QString rowSummary(int shownRow) const;
    int shownRowOf(RowId id) const; // -1 when hidden

    // Marks: "Y" set, "N" clear; no check box ("?", empty row) reads as not set and is never changed.
    bool isChecked(RowId id) const;
    bool hasCheckBox(RowId id) const;
    void setChecked(RowId id, bool checked); // no-op without a check box
    void setFailed(RowId id); // removes the check box, text "?"
    // Mark or unmark every shown row that has a check box.
    void setAllShownChecked(bool checked);

    // Filter: evaluated once, now; rows whose mark changes later stay as they are.
    void applyFilter(MarkFilter filter);
    MarkFilter filter() const;

    // Header-click sorting: descending, ascending, import order. Only columns 0,1,2,3,4,6 and
    // only with two or more data rows; returns false when the click does nothing.
    bool clickSort(int column);
    void removeSort();
    int sortColumn() const; // -1 when unsorted
    Qt::SortOrder sortOrder() const;

Q_SIGNALS:
    void markToggledByUser(RowId id); // the user clicked a check box

private:
    QModelIndex shownIndex(RowId id, int column) const;
    void notifyCell(RowId id, int column);
    bool passesFilter(RowId id) const;
    RowId shownAt(int shownRow) const { return m_identity ? shownRow : m_shown[size_t(shownRow)]; }
    void evaluateFilter(); // m_visible for every row (left empty when every row passes)
    void rebuildShown();
    void leaveIdentity(RowId rows);
    // Puts the rows into `order` keeping the view's current row and selection on their rows.
    void relayout(std::vector<RowId> order);
    std::vector<RowId> sortedOrder(int column, Qt::SortOrder order) const;

    LogRows m_rows; // import order; index = RowId
    // How the rows are shown. A large log mostly sits unsorted and unfiltered: then the shown
    // order is the import order (m_identity) and nothing beside the rows is kept for it.
    std::vector<char> m_visible; // per RowId: passed the filter when it was last evaluated; empty: all did
    std::vector<RowId> m_order; // every RowId in the current sort order; empty: import order
    std::vector<RowId> m_shown; // m_order less the filtered-out rows (empty while m_identity)
    std::vector<int> m_shownPos; // per RowId: index in m_shown, -1 when hidden (empty while m_identity)
    bool m_identity = true;
    bool m_placeholder = true; // m_rows holds only the empty row of a cleared grid
    MarkFilter m_filter = MarkFilter::All;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;
};
