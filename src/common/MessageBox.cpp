// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/MessageBox.h"

#include "common/Messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

// Shows messages as modal boxes on the application's thread, whichever thread sends them; the
// sender waits until the user closes the box.
static void showBox(MessageKind kind, const QString &text)
{
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
        QApplication::applicationName(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

void installMessageBoxSink()
{
    setMessageSink([](MessageKind kind, const QString &text) {
        // A blocking queued call to the thread it is made from would deadlock, so the
        // application's thread opens the box directly.
        if (QThread::currentThread() == qApp->thread())
            showBox(kind, text);
        else
            QMetaObject::invokeMethod(
                qApp, [=] { showBox(kind, text); }, Qt::BlockingQueuedConnection);
    });
}
