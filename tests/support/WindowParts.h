// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window's parts as a test reaches them: its widgets and actions by object name, the main
// window's per-account records field by field.
#include "WindowParts.h"
#include "app/MainWindow.h"

#include <QObject>
#include <QTest>

#include <vector>

// The child of `owner` named `name`; a missing one fails the test at once.
template <class T> T *part(const QObject &owner, const char *name)
{
    T *found = owner.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qFatal("%s has no %s", qPrintable(owner.objectName()), name);
    return found;
}

// One field of every account tab, in tab order.
template <class T> std::vector<T> tabField(const MainWindow &window, T AccountTab::*field)
{
    std::vector<T> values;
    for (int i = 0; i < window.accountTabCount(); ++i)
        values.push_back(window.accountTab(i).*field);
    return values;
}
