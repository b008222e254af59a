// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder field: a line edit with a "..." button beside it. Read-only hides the button;
// with typing refused the button stays and is the only way to change the text.
#include <QWidget>

class QLineEdit;
class QToolButton;

class FolderEdit : public QWidget
{
    Q_OBJECT
public:
    explicit FolderEdit(QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    void setTypingAllowed(bool allowed);

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *button() const { return m_button; }

Q_SIGNALS:
    void textChanged(const QString &text);
    void buttonClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply();

    QLineEdit *m_edit;
    QToolButton *m_button;
    bool m_readOnly = false;
    bool m_typing = true;
};
