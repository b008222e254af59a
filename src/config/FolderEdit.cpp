// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/FolderEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::StringLiterals;

FolderEdit::FolderEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_button(new QToolButton(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_edit, 1);
    row->addWidget(m_button);
    m_button->setText(u"..."_s);
    // Tab reaches the button (a field that refuses typing has no other way to change); a click
    // leaves the focus where it was.
    m_button->setFocusPolicy(Qt::TabFocus);
    m_button->setAccessibleName(u"Выбрать папку"_s);
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    // Dropping text onto a field that refuses typing would be typing by other means.
    m_edit->setAcceptDrops(false);
    connect(m_edit, &QLineEdit::textChanged, this, &FolderEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &FolderEdit::buttonClicked);
}

bool FolderEdit::eventFilter(QObject *watched, QEvent *event)
{
    // F4 or Alt+Down in the field opens the folder choice, as in the date field.
    if (watched == m_edit && event->type() == QEvent::KeyPress && !m_readOnly) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F4
            || ((key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_Down)) {
            Q_EMIT buttonClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString FolderEdit::text() const
{
    return m_edit->text();
}

void FolderEdit::setText(const QString &text)
{
    m_edit->setText(text);
}

void FolderEdit::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    apply();
}

void FolderEdit::setTypingAllowed(bool allowed)
{
    m_typing = allowed;
    apply();
}

void FolderEdit::apply()
{
    // A read-only line edit refuses typing, pasting and cutting but still lets the user
    // select and copy the path.
    m_edit->setReadOnly(m_readOnly || !m_typing);
    m_button->setVisible(!m_readOnly);
}
