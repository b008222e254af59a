// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the program tells a screen reader beyond what Qt's widgets tell by themselves: the
// interfaces of its own widgets and the announcements of what changed.
#include <QAccessible>

#include <functional>

class QWidget;

namespace Accessibility {

// Registers the interfaces of the program's own widgets; idempotent, called by the widgets that
// need them, so the start-up knows nothing of it.
void installInterfaces();

// A plain widget that stands for something a screen reader knows (a picture, a link): it gets
// that role; its name is its accessible name. Before anything asks for the widget's interface
// (setting its accessible name does), since Qt keeps the first one it made.
void setRole(QWidget *widget, QAccessible::Role role);

// The meter's state in words ("журнал загружен"), the counters pane's "строк 272 из 300".
QString meterWords(int value);
QString countWords(const QString &paneText);

// Sends an event to the screen reader, and to the listener a test has set.
void announce(QAccessibleEvent &event);
using Listener = std::function<void(QAccessibleEvent &)>;
void setListener(Listener listener);

} // namespace Accessibility
