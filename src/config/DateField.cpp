// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/DateField.h"

#include "common/DateText.h"

#include <QCalendarWidget>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

DateField::DateField(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_drop(new QToolButton(this))
    , m_popup(new QFrame(this, Qt::Popup))
    , m_calendar(new QCalendarWidget(m_popup))
    , m_today(new QPushButton(u"Сегодня"_s, m_popup))
    , m_reset(new QPushButton(u"Сброс"_s, m_popup))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_edit, 1);
    row->addWidget(m_drop);
    m_drop->setArrowType(Qt::DownArrow);
    m_drop->setFocusPolicy(Qt::NoFocus); // F4 or Alt+Down in the field opens the calendar
    m_drop->setAccessibleName(u"Открыть календарь"_s);
    setFocusProxy(m_edit);

    // Typing is limited to what a short date can hold; the text counts only once it reads
    // as a date (or is empty) when the field is left or Enter is pressed.
    m_edit->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9./\\- ]{0,12}"_s), m_edit));
    m_edit->installEventFilter(this);

    m_popup->setFrameShape(QFrame::StyledPanel);
    auto *box = new QVBoxLayout(m_popup);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(m_calendar);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_today);
    buttons->addWidget(m_reset);
    box->addLayout(buttons);
    m_calendar->setGridVisible(true);
    m_calendar->setLocale(DateText::locale());

    connect(m_drop, &QToolButton::clicked, this, &DateField::showCalendar);
    connect(m_edit, &QLineEdit::editingFinished, this, &DateField::commitTyped);
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateField::pick);
    connect(m_calendar, &QCalendarWidget::activated, this, &DateField::pick);
    connect(m_today, &QPushButton::clicked, this, [this] { pick(QDate::currentDate()); });
    connect(m_reset, &QPushButton::clicked, this, [this] { pick(QDate()); });
}

void DateField::setText(const QString &text)
{
    // Done before the early return because the two texts can differ: with "07.04.2022" accepted
    // and "7.4.2022" typed, the edit is rewritten but no signal goes out.
    if (m_edit->text() != text)
        m_edit->setText(text);
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged(m_text);
}

void DateField::showCalendar()
{
    m_calendar->setLocale(DateText::locale());
    m_calendar->setSelectedDate(DateText::textToDate(m_text).value_or(QDate::currentDate()));
    // The size must be settled first, since the placement below uses the popup's width and height.
    m_popup->adjustSize();
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen *scr = screen()) {
        const QRect area = scr->availableGeometry();
        at.setX(qBound(area.left(), at.x(), area.right() - m_popup->width()));
        // Without room below, the popup goes above the field: with the screen's bottom at 1079, a
        // top at 900 and a height of 250 reach 1150, so it flips.
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
    }
    m_popup->move(at);
    m_popup->show();
    m_calendar->setFocus();
}

void DateField::commitTyped()
{
    const QString typed = m_edit->text().trimmed();
    if (typed == m_text)
        return;
    if (typed.isEmpty()) {
        setText(QString());
        return;
    }
    // Single-digit days and months are fine when typed ("7.4.2022").
    std::optional<QDate> date = DateText::textToDate(typed);
    if (!date) {
        QString loose = DateText::shortDateFormat();
        loose.replace(u"dd"_s, u"d"_s).replace(u"MM"_s, u"M"_s);
        const QDate d = DateText::locale().toDate(typed, loose);
        if (d.isValid())
            date = d;
    }
    if (date)
        setText(DateText::dateToText(*date));
    else
        m_edit->setText(m_text); // unreadable: the last good value comes back
}

void DateField::pick(const QDate &date)
{
    m_popup->hide();
    setText(date.isValid() ? DateText::dateToText(date) : QString());
}

bool DateField::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_F4
            || ((key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_Down)) {
            showCalendar();
            // Consumes the key so that the line edit doesn't handle it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
