// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the windows stood when the program last closed: the main window's and the gallery's
// place, the gallery's tile size, the log grid's column order and sort. A file of its own
// beside the settings file, "<settings base name>.state" in QSettings' INI format; the settings
// file's bytes are never touched for it. A missing or damaged file reads as "nothing known":
// every value is checked as it is read, and one that does not make sense is left out.
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

struct WindowPlace
{
    QRect geometry; // the window's normal (not maximised) geometry, without its frame
    bool maximized = false;

    friend bool operator==(const WindowPlace &a, const WindowPlace &b)
    {
        return a.geometry == b.geometry && a.maximized == b.maximized;
    }
};

struct WindowState
{
    std::optional<WindowPlace> mainWindow;
    std::optional<WindowPlace> gallery;
    int galleryTileWidth = 0; // 0: not known
    QList<int> columnOrder; // the logical column at each place from the left; empty: as designed
    int sortColumn = -1; // -1: import order
    Qt::SortOrder sortOrder = Qt::DescendingOrder;

    // "quorvane.ini" -> "quorvane.state", in the same folder.
    static QString pathFor(const QString &settingsPath);

    static WindowState load(const QString &path);
    // Written with the checked atomic writer; throws FileWriteError.
    void save(const QString &path) const;

    bool operator==(const WindowState &) const = default;
};

// Where to put a window that stood at `window` when the screens' available areas are
// `screens` (the primary first). A window still reachable, its top strip (where the title bar
// is grabbed) showing on a screen, stays there, no larger than that screen (a side cut to the
// screen's starts where the screen does); one that is not (its screen is gone, the desktop got
// smaller) moves to the middle of the primary screen, no larger than that screen.
QRect placeOnScreens(const QRect &window, const QList<QRect> &screens);
