// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An account's log grid: a table view over its own LogModel, with header-click sorting,
// check boxes in the mark column and hints that can be switched off for the grid's lifetime.
#include "log/LogModel.h"

#include <QTableView>

class LogGrid : public QTableView
{
    Q_OBJECT
public:
    static constexpr int RowHeight = 21;

    // `hints`: cell and header hints are shown; fixed for the grid's lifetime.
    explicit LogGrid(bool hints, QWidget *parent = nullptr);

    LogModel *logModel() const { return m_model; }
    bool hintsEnabled() const { return m_hints; }

    // Applies the mark filter, then makes the first shown row current and scrolls to it.
    void applyFilter(MarkFilter filter);

    // Sorts as header clicks would: by `column`, descending or ascending (nothing where a
    // click would do nothing).
    void sortBy(int column, Qt::SortOrder order);

    RowId currentId() const; // the current row's RowId, -1 when none
    void setCurrentId(RowId id); // select the row (when shown) and scroll it into view

    // A long run's moves: the row becomes current without a screen reader hearing each one;
    // announceRunProgress() lets it hear the row it stands on once per tenth of the run.
    void setCurrentIdQuietly(RowId id);
    void announceRunProgress(int percent);

Q_SIGNALS:
    void checkBoxToggled(RowId id); // the user toggled a mark
    void cellDoubleClicked(int shownRow, int column);
    void currentRowChanged();

protected:
    bool event(QEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void headerClicked(int column);
    void syncSortIndicator();
    void selectFirstRow();
    void announceMarkChange(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    LogModel *m_model;
    bool m_hints;
    bool m_quietMove = false;
    int m_announcedTenth = -1;
};
