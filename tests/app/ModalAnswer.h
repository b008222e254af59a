// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Answers the next modal dialog from inside its event loop: remembers which one it was and lets
// `answer` close it. Stops looking when it goes out of scope.
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <functional>

class ModalAnswer
{
public:
    explicit ModalAnswer(std::function<void(QDialog *)> answer)
        : m_answer(std::move(answer))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // Once it is the active window: an activation still on its way would otherwise
            // arrive after the main window took over again.
            if (!dialog || QApplication::activeWindow() != dialog)
                return;
            m_timer.stop();
            seen = dialog;
            m_answer(dialog);
        });
        m_timer.start();
    }

    QWidget *seen = nullptr;

private:
    QTimer m_timer;
    std::function<void(QDialog *)> m_answer;
};
