// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/FirstFrame.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>

// Watches every event of the application until the window, or a widget inside it, gets its first
// Paint, then unhooks itself and queues one call that runs the collected work. That call is made
// only once, so work has to reach then() before it runs.
FirstFrame::FirstFrame(QWidget *window)
    : m_window(window)
{
    QCoreApplication::instance()->installEventFilter(this);
}

FirstFrame::~FirstFrame()
{
    if (!m_seen)
        QCoreApplication::instance()->removeEventFilter(this);
}

void FirstFrame::printMoment()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::printf(
        "%lld\n", static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
}

void FirstFrame::then(std::function<void()> work)
{
    m_work.push_back(std::move(work));
}

bool FirstFrame::eventFilter(QObject *watched, QEvent *event)
{
    // A child's paint counts too, since window() gives its top-level widget; a dialog is its own
    // window and does not match.
    if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget *>(watched)->window() == m_window) {
        m_seen = true;
        QCoreApplication::instance()->removeEventFilter(this);
        // Queued: it runs once the painting pass has flushed the frame to the window.
        QMetaObject::invokeMethod(
            this,
            [this] {
                for (const auto &work : m_work)
                    work();
                m_work.clear();
            },
            Qt::QueuedConnection);
    }
    // The event still goes on to its receiver.
    return false;
}
