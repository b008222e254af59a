// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A date-only field in the user's short date format that may also be empty (a QDateEdit
// cannot be), with a drop-down calendar offering "Сегодня" and "Сброс".
#include <QDate>
#include <QWidget>

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QPushButton;
class QToolButton;

class DateField : public QWidget
{
    Q_OBJECT
public:
    explicit DateField(QWidget *parent = nullptr);

    // The date as text in the short date format, or empty. setText() takes the text as it
    // stands, so a stored text shows unchanged.
    QString text() const { return m_text; }
    void setText(const QString &text);

    QLineEdit *lineEdit() const { return m_edit; }
    void showCalendar();
    QFrame *popup() const { return m_popup; }

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitTyped();
    void pick(const QDate &date); // invalid: empty

    QString m_text;
    QLineEdit *m_edit;
    QToolButton *m_drop;
    QFrame *m_popup;
    QCalendarWidget *m_calendar;
    QPushButton *m_today;
    QPushButton *m_reset;
};
