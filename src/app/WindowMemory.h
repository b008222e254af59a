// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The windows' state between runs (WindowState, a file beside the settings file): put back as
// the windows are made, taken as they close, written when the main window closes.
//  - main window and gallery: place and size, maximised or not; a place on a screen that is no
//    longer there moves to a visible one;
//  - gallery: tile size;
//  - log grids: the column order (every grid the tabs are built with); the sort of the grid
//    that was current, put back once a grid of the first tabs gets its first rows, since the
//    grids start empty and an import begins unsorted.
#include "settings/WindowState.h"

#include <QList>
#include <QObject>
#include <QPointer>

class GalleryWindow;
class LogGrid;
class QWidget;

class WindowMemory : public QObject
{
    Q_OBJECT
public:
    explicit WindowMemory(const QString &settingsPath, QObject *parent = nullptr);

    const WindowState &state() const { return m_state; }
    QString path() const { return m_path; }

    void restoreMainWindow(QWidget *window) const;
    // Also takes the gallery's state when it closes.
    void restoreGallery(GalleryWindow *gallery);
    // `first`: a grid of the tabs the window opens with; it gets the remembered sort with its
    // first rows (gridFilled). A column the user drags in one grid moves in every grid: the
    // order is one for all of them.
    void restoreGrid(LogGrid *grid, bool first);
    void gridFilled(LogGrid *grid);
    // The column order of `grid` (the current one, before the tabs are rebuilt).
    void takeGrid(LogGrid *grid);

    // Takes what is open now and writes the file; a file that cannot be written is let go:
    // the windows then open as designed next time. Returns whether it was written.
    bool save(QWidget *mainWindow, LogGrid *currentGrid, GalleryWindow *gallery);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void takeGallery(GalleryWindow *gallery);
    void applyColumnOrder(LogGrid *grid);
    void columnsMoved(LogGrid *grid);

    QString m_path;
    WindowState m_state;
    QList<QPointer<LogGrid>> m_sortPending; // first grids still to get the remembered sort
    QList<QPointer<LogGrid>> m_filled; // grids an import gave rows in this run
    QList<QPointer<LogGrid>> m_grids; // every grid that follows the column order
    bool m_movingColumns = false;
};
