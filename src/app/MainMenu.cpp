// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's menu: every command with its caption, shortcut and hint, connected to its
// handler in MainWindow.cpp.
#include "app/MainWindow.h"

#include "service/ServiceClient.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

using namespace Qt::StringLiterals;

// Fills the menu bar and keeps each action in a member, because the rest of the window enables,
// checks and reads them later. Every command is made by the local helper act, which gives the
// action to the window, puts it in a menu or on the window itself, and connects it to a handler.
// It has to run in the constructor before the account hint is made, which takes the settings menu
// and the accounts action, and before the first showing, which sets the two check marks from the
// settings.
void MainWindow::createMenu()
{
    const QString site = serviceSiteName();
    auto act = [this](QMenu *menu, const char *name, const QString &caption, const QKeySequence &key,
                   const QString &hint, auto handler) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        // The two save commands pass an empty sequence and so have no shortcut.
        if (!key.isEmpty())
            a->setShortcut(key);
        if (!hint.isEmpty())
            a->setToolTip(hint); // shown while hints are on; a status tip would blank the panes
        if (menu)
            menu->addAction(a);
        else
            addAction(a); // hidden item: never shown, its shortcut still works
        // triggered comes from the user's choice and not from setChecked, so loading the check
        // marks from the settings does not run the toggle handlers.
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    m_logMenu = menuBar()->addMenu(u"Журнал"_s);
    m_logMenu->setObjectName(u"logMenu"_s);
    m_logMenu->setToolTip(u"Основные настройки и действия"_s);
    // Enabled per tab: refreshForCurrentTab turns it off while the account shown is not verified.
    m_downloadAllAction
        = act(m_logMenu, "downloadAllAction", u"Получить (все)"_s, QKeySequence(Qt::ALT | Qt::Key_A),
            u"Загрузка карточек с сервера "_s + site + u" в соответствии с настройками"_s,
            &MainWindow::downloadAll);
    m_downloadNewAction = act(m_logMenu, "downloadNewAction", u"Получить (новые)"_s,
        QKeySequence(Qt::ALT | Qt::Key_N), {}, &MainWindow::downloadNew);
    m_updateAllAction = act(m_logMenu, "updateAllAction", u"Получить новое для всех"_s,
        QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_N),
        u"Новые подтверждения и изображения их карточек для всех проверенных учетных записей"_s,
        &MainWindow::updateAll);
    // Its handler only sets the flag that a card run reads. A running import connects its own
    // requestStop to this same action, so one Ctrl+C reaches both kinds of job.
    m_stopAction = act(nullptr, "stopAction", u"Прервать загрузку"_s, QKeySequence(Qt::CTRL | Qt::Key_C), {},
        &MainWindow::stopDownload);
    m_logMenu->addSeparator();
    m_showRowsMenu = m_logMenu->addMenu(u"Показывать в таблице"_s);
    m_showRowsMenu->setObjectName(u"showRowsMenu"_s);
    // These four filter the grid of the current tab only; each tab keeps its own filter text for
    // the status bar.
    m_showAllAction = act(m_showRowsMenu, "showAllAction", u"Все"_s, QKeySequence(Qt::CTRL | Qt::Key_A), {},
        &MainWindow::showAllRows);
    m_showMarkedAction = act(m_showRowsMenu, "showMarkedAction", u"Отмеченные"_s,
        QKeySequence(Qt::CTRL | Qt::Key_M), {}, &MainWindow::showMarkedRows);
    m_showUnmarkedAction = act(m_showRowsMenu, "showUnmarkedAction", u"Не отмеченные"_s,
        QKeySequence(Qt::CTRL | Qt::Key_U), {}, &MainWindow::showUnmarkedRows);
    m_showFailedAction = act(m_showRowsMenu, "showFailedAction", u"Ошибочные"_s,
        QKeySequence(Qt::CTRL | Qt::Key_E), {}, &MainWindow::showFailedRows);
    m_saveCsvAction
        = act(m_logMenu, "saveCsvAction", u"Сохранить в формате CSV"_s, {}, {}, &MainWindow::saveCsv);
    m_saveAdifAction = act(m_logMenu, "saveAdifAction", u"Сохранить в формате ADIF"_s, {},
        u"Записи показанных строк из архива подтверждений, для импорта в программу ведения журнала"_s,
        &MainWindow::saveAdif);
    m_logMenu->addSeparator();
    // Leaving through close() brings the program to closeEvent, which stops the running jobs and
    // writes the settings.
    m_exitAction = act(m_logMenu, "exitAction", u"Выход"_s, QKeySequence(Qt::ALT | Qt::Key_X),
        u"Завершение работы программы"_s, &QWidget::close);

    m_cardsMenu = menuBar()->addMenu(u"Карточки"_s);
    m_cardsMenu->setObjectName(u"cardsMenu"_s);
    // Enabled only when the tab's last import read at least one record and made at least one row.
    m_fetchCardsAction = act(m_cardsMenu, "fetchCardsAction", u"Получить изображения"_s,
        QKeySequence(Qt::ALT | Qt::Key_I), {}, &MainWindow::fetchCards);
    m_cardsMenu->addSeparator();
    // updateMarkActions keeps this and the unmark command opposite: on a marked row this one is
    // off, unmarking is on, and showing the card is off as well.
    m_markAction = act(m_cardsMenu, "markAction", u"Отметить текущую"_s, QKeySequence(Qt::Key_Insert), {},
        &MainWindow::markCurrentRow);
    m_markAllAction = act(m_cardsMenu, "markAllAction", u"Отметить все"_s,
        QKeySequence(Qt::CTRL | Qt::Key_Insert), {}, &MainWindow::markAllRows);
    m_unmarkAction = act(m_cardsMenu, "unmarkAction", u"Снять отметку"_s, QKeySequence(Qt::Key_Delete), {},
        &MainWindow::unmarkCurrentRow);
    m_unmarkAllAction = act(m_cardsMenu, "unmarkAllAction", u"Снять все отметки"_s,
        QKeySequence(Qt::CTRL | Qt::Key_Delete), {}, &MainWindow::unmarkAllRows);
    m_cardsMenu->addSeparator();
    // Key_Enter is the key of the numeric pad and Key_Return the main one. setShortcuts replaces
    // the list set here, which is why it names Key_Enter again.
    m_showCardAction = act(m_cardsMenu, "showCardAction", u"Отобразить текущую"_s,
        QKeySequence(Qt::Key_Enter), {}, &MainWindow::showCurrentCard);
    // The menu shows the first one: "Enter", as the key is labelled; both keys work.
    m_showCardAction->setShortcuts({ QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return) });
    m_galleryAction = act(m_cardsMenu, "galleryAction", u"Галерея карточек"_s,
        QKeySequence(Qt::CTRL | Qt::Key_G), {}, &MainWindow::showGallery);

    m_settingsMenu = menuBar()->addMenu(u"Настройки"_s);
    m_settingsMenu->setObjectName(u"settingsMenu"_s);
    m_accountsAction = act(m_settingsMenu, "accountsAction", u"Подключения к "_s + site + u"..."_s,
        QKeySequence(Qt::SHIFT | Qt::Key_K), u"Настройка параметров соединения с сервером"_s,
        &MainWindow::editAccounts);
    m_settingsMenu->addSeparator();
    m_uniqueCallsAction = act(m_settingsMenu, "uniqueCallsAction", u"Уникальные позывные"_s,
        QKeySequence(Qt::SHIFT | Qt::Key_C), {}, &MainWindow::toggleUniqueCalls);
    // A checkable action has already changed its state when triggered arrives, so the handler
    // stores isChecked() as the new setting. An import reads the mark from the action itself.
    m_uniqueCallsAction->setCheckable(true);

    m_helpMenu = menuBar()->addMenu(u"Справка"_s);
    m_helpMenu->setObjectName(u"helpMenu"_s);
    m_helpMenu->setToolTip(u"Справки и помощь"_s);
    m_aboutAction = act(m_helpMenu, "aboutAction", u"О программе..."_s, QKeySequence(Qt::ALT | Qt::Key_F1),
        u"Сведения о программе"_s, &MainWindow::showAbout);
    m_hintsAction = act(m_helpMenu, "hintsAction", u"Подсказки в формах"_s,
        QKeySequence(Qt::SHIFT | Qt::Key_F1), {}, &MainWindow::toggleHints);
    // buildAccountTabs passes this mark to each new grid, so it has to be set before the tabs are
    // built.
    m_hintsAction->setCheckable(true);
    m_descriptionAction = act(m_helpMenu, "descriptionAction", u"Описание..."_s,
        QKeySequence(Qt::CTRL | Qt::Key_F1), {}, &MainWindow::showDescription);
}
