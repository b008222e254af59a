// SPDX-License-Identifier: GPL-3.0-or-later
// The floor for the program's start-up: a minimal Qt Widgets program with a main window, four
// menus and a nine-column table, nothing else. Like the program under
// QUORVANE_EXIT_AT_FIRST_PAINT, it prints the moment its first frame has been drawn and ends, so
// that the two compare the way from their start to the first painted window:
//
//   QUORVANE_EXIT_AT_FIRST_PAINT=1 build/quorvane      against      build/floor_window
//
// (bench/startup.sh runs both in turn under one X server and prints medians and spread.)
#include <QApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {
class ExitAtFirstPaint : public QObject
{
public:
    explicit ExitAtFirstPaint(QWidget *window)
        : m_window(window)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            m_seen = true;
            QMetaObject::invokeMethod(
                this,
                [] {
                    // The moment of the frame, as the program prints it (bench/startup.sh).
                    const auto now = std::chrono::system_clock::now().time_since_epoch();
                    std::printf("%lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                    std::fflush(stdout);
                    std::_Exit(0);
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget *m_window;
    bool m_seen = false;
};
} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(u"Floor"_s);
    for (const QString &title : { u"Файл"_s, u"Правка"_s, u"Вид"_s, u"Справка"_s }) {
        QMenu *menu = window.menuBar()->addMenu(title);
        menu->addAction(title + u" 1"_s);
        menu->addAction(title + u" 2"_s);
    }
    auto *table = new QTableWidget(2, 9, &window);
    table->setHorizontalHeaderLabels({ u"Позывной"_s, u"*"_s, u"Дата и время"_s, u"Диапазон"_s,
        u"Модуляция"_s, u"RS(T)"_s, u"Локатор"_s, u"Комментарий"_s, QString() });
    window.setCentralWidget(table);
    window.statusBar()->showMessage(u" "_s);
    window.resize(692, 480);
    ExitAtFirstPaint exit(&window);
    if (!app.arguments().contains(u"--stay"_s))
        app.installEventFilter(&exit);
    window.show();
    return app.exec();
}
