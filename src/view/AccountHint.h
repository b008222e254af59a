// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's word to a new user: where the tabs of the accounts would be, it names the
// menu item (and its shortcut) that adds the first account. The window shows it only while there
// is no account.
#include <QLabel>

class QAction;
class QMenu;

class AccountHint : public QLabel
{
    Q_OBJECT
public:
    // `accounts`: the item that opens the accounts dialog, in `menu`; the text follows their words.
    AccountHint(QMenu *menu, QAction *accounts, QWidget *parent = nullptr);

private:
    void updateText();
    QMenu *m_menu;
    QAction *m_accounts;
};
