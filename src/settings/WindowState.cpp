// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/WindowState.h"

#include "common/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Beyond any screen: a value larger than this is a damaged file, not a window.
constexpr int MaxCoordinate = 100000;
// Bounds both the length of a stored column order and the sort column, which may therefore be 0 to
// 63.
constexpr int MaxColumns = 64;

std::optional<WindowPlace> readPlace(QSettings &file, const QString &group)
{
    file.beginGroup(group);
    bool okX = false, okY = false, okW = false, okH = false;
    const int x = file.value(u"x"_s).toInt(&okX);
    const int y = file.value(u"y"_s).toInt(&okY);
    const int w = file.value(u"width"_s).toInt(&okW);
    const int h = file.value(u"height"_s).toInt(&okH);
    const bool maximized = file.value(u"maximized"_s).toString() == u"true";
    file.endGroup();
    if (!(okX && okY && okW && okH) || w <= 0 || h <= 0 || w > MaxCoordinate || h > MaxCoordinate
        || std::abs(x) > MaxCoordinate || std::abs(y) > MaxCoordinate)
        return std::nullopt;
    return WindowPlace { QRect(x, y, w, h), maximized };
}

void writePlace(QSettings &file, const QString &group, const std::optional<WindowPlace> &place)
{
    if (!place)
        return;
    file.beginGroup(group);
    file.setValue(u"x"_s, place->geometry.x());
    file.setValue(u"y"_s, place->geometry.y());
    file.setValue(u"width"_s, place->geometry.width());
    file.setValue(u"height"_s, place->geometry.height());
    file.setValue(u"maximized"_s, place->maximized);
    file.endGroup();
}

// A permutation of 0..n-1, or nothing.
QList<int> readColumnOrder(const QVariant &value)
{
    const QStringList texts = value.toStringList();
    if (texts.isEmpty() || texts.size() > MaxColumns)
        return {};
    QList<int> order;
    // With n entries, each distinct and within 0..n-1, no column can be missing. "2,0,1" is
    // accepted; "0,2" is refused because 2 is not below the size 2, and "0,0" because of the
    // repeat.
    for (const QString &t : texts) {
        bool ok = false;
        const int column = t.trimmed().toInt(&ok);
        if (!ok || column < 0 || column >= texts.size() || order.contains(column))
            return {};
        order.append(column);
    }
    return order;
}

} // namespace

QString WindowState::pathFor(const QString &settingsPath)
{
    // completeBaseName() cuts only the last suffix: "my.log.ini" gives "my.log.state".
    const QFileInfo info(settingsPath);
    return info.dir().filePath(info.completeBaseName() + u".state");
}

WindowState WindowState::load(const QString &path)
{
    WindowState state;
    if (!QFileInfo(path).isFile())
        return state;
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return state;
    state.mainWindow = readPlace(file, u"MainWindow"_s);
    state.gallery = readPlace(file, u"Gallery"_s);
    bool ok = false;
    const int tile = file.value(u"Gallery/tileWidth"_s).toInt(&ok);
    state.galleryTileWidth = ok && tile > 0 && tile <= 4096 ? tile : 0;
    state.columnOrder = readColumnOrder(file.value(u"Grid/columnOrder"_s));
    const int column = file.value(u"Grid/sortColumn"_s).toInt(&ok);
    state.sortColumn = ok && column >= 0 && column < MaxColumns ? column : -1;
    state.sortOrder = file.value(u"Grid/sortOrder"_s).toString() == u"ascending" ? Qt::AscendingOrder
                                                                                 : Qt::DescendingOrder;
    return state;
}

void WindowState::save(const QString &path) const
{
    // QSettings makes the text (its INI format, escapes and all) in a scratch file; the file
    // itself is then written by the checked atomic writer, as every file of the program.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw FileWriteError(FileWriteError::Reason::Other, fileErrorCause(0));
    const QString draft = scratch.filePath(u"state"_s);
    {
        QSettings file(draft, QSettings::IniFormat);
        writePlace(file, u"MainWindow"_s, mainWindow);
        writePlace(file, u"Gallery"_s, gallery);
        if (galleryTileWidth > 0)
            file.setValue(u"Gallery/tileWidth"_s, galleryTileWidth);
        if (!columnOrder.isEmpty()) {
            QStringList texts;
            for (int c : columnOrder)
                texts.append(QString::number(c));
            file.setValue(u"Grid/columnOrder"_s, texts);
        }
        file.setValue(u"Grid/sortColumn"_s, sortColumn);
        file.setValue(
            u"Grid/sortOrder"_s, sortOrder == Qt::AscendingOrder ? u"ascending"_s : u"descending"_s);
        file.sync();
        if (file.status() != QSettings::NoError)
            throw FileWriteError(FileWriteError::Reason::Other, fileErrorCause(0));
    }
    QFile made(draft);
    if (!made.open(QIODevice::ReadOnly))
        throw FileWriteError(FileWriteError::Reason::Other, fileErrorCause(0));
    writeFileAtomically(path, made.readAll());
}

QRect placeOnScreens(const QRect &window, const QList<QRect> &screens)
{
    if (screens.isEmpty() || window.isEmpty())
        return window;
    // Enough of the top strip to take hold of: a little of the width, most of a title bar's height.
    constexpr int Strip = 24, MinWidth = 64;
    const QRect top(window.x(), window.y(), window.width(), Strip);
    for (const QRect &screen : screens) {
        const QRect seen = top & screen;
        if (seen.width() >= std::min(MinWidth, window.width()) && seen.height() >= Strip / 2) {
            // No larger than the screen it opens on: a size beyond it (a damaged or edited file,
            // a screen that got smaller) costs memory for nothing. A side cut to the screen's
            // starts where the screen does.
            QRect placed = window;
            if (window.width() > screen.width())
                placed.setRect(screen.x(), placed.y(), screen.width(), placed.height());
            if (window.height() > screen.height())
                placed.setRect(placed.x(), screen.y(), placed.width(), screen.height());
            return placed;
        }
    }
    const QRect &primary = screens.first();
    QRect placed(QPoint(), window.size().boundedTo(primary.size()));
    placed.moveCenter(primary.center());
    return placed;
}
