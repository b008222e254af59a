// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/CardMenu.h"

#include "log/CardFile.h"

#include <QAction>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

using namespace Qt::StringLiterals;

QMenu *makeCardMenu(QWidget *parent, const CardMenuItem &card, const std::function<void()> &openCard)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"cardMenu"_s);
    // The menu deletes itself once closed, and the actions go with it as its children, so a caller
    // must not delete it or use the pointer after that.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The items are triggered after this function has returned, so each closure holds its own copy
    // of the path, folder, call sign or callback, not a reference to `card`.
    const auto add = [menu](const char *name, const QString &text, bool enabled, std::function<void()> run) {
        auto *a = new QAction(text, menu);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        QObject::connect(a, &QAction::triggered, menu, [run = std::move(run)] { run(); });
        menu->addAction(a);
    };
    // Looked up once while the menu is built; both items that open the card share the answer.
    const bool stored = !card.path.isEmpty() && CardFile::present(card.path);
    add("openCardAction", u"Открыть карточку"_s, stored, [openCard] {
        if (openCard)
            openCard();
    });
    add("openExternallyAction", u"Открыть в программе просмотра изображений"_s, stored,
        [path = card.path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    // Depends on the folder alone, so it stays enabled for a row whose card file is absent.
    add("openFolderAction", u"Открыть папку карточек"_s,
        !card.folder.isEmpty() && QFileInfo(card.folder).isDir(), [f = card.folder] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()));
        });
    menu->addSeparator();
    add("copyCallAction", u"Копировать позывной"_s, !card.call.trimmed().isEmpty(),
        [call = card.call.trimmed()] { QGuiApplication::clipboard()->setText(call); });
    return menu;
}
