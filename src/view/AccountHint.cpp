// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/AccountHint.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace {
// A menu's or an item's words as the user reads them: without the mnemonic's "&".
QString shownText(QString text)
{
    // A doubled "&&" is a literal ampersand, so it is parked as U+0001 while the single marks are
    // removed: "A&&B &C" ends as "A&B C".
    text.replace(u"&&"_s, u"\x01"_s);
    text.remove(u'&');
    text.replace(u'\x01', u'&');
    return text;
}
} // namespace

AccountHint::AccountHint(QMenu *menu, QAction *accounts, QWidget *parent)
    : QLabel(parent)
    , m_menu(menu)
    , m_accounts(accounts)
{
    setObjectName(u"accountHint"_s);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setMargin(12);
    setTextFormat(Qt::PlainText);
    // The signal reports only later changes of the item, so the constructor also calls
    // updateText() itself for the first text.
    connect(accounts, &QAction::changed, this, &AccountHint::updateText);
    updateText();
}

void AccountHint::updateText()
{
    QString text = u"Добавьте учетную запись: "_s + shownText(m_menu->title()) + u" → "_s
        + shownText(m_accounts->text());
    const QKeySequence key = m_accounts->shortcut();
    // An item without a shortcut gets no empty parentheses after its name.
    if (!key.isEmpty())
        text += u" ("_s + key.toString(QKeySequence::NativeText) + u')';
    setText(text);
}
