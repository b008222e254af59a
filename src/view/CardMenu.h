// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The context menu of a card, on a gallery tile and on a grid row: the viewer, the system's
// image viewer, the card folder in the file manager, the call sign to the clipboard.
#include <QString>

#include <functional>

class QMenu;
class QWidget;

struct CardMenuItem
{
    QString path; // the card file (it may be absent: a row whose card is not fetched)
    QString call;
    QString folder; // the account's card folder
};

// A new menu (deleted when closed); `openCard` shows the card in the program's viewer.
QMenu *makeCardMenu(QWidget *parent, const CardMenuItem &card, const std::function<void()> &openCard);
