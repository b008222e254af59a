// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/FolderEdit.h"

#include <QHBoxLayout>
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
    m_button->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_edit);
    // Dropping text onto a field that refuses typing would be typing by other means.
    m_edit->setAcceptDrops(false);
    connect(m_edit, &QLineEdit::textChanged, this, &FolderEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, &FolderEdit::buttonClicked);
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
