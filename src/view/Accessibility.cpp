// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/Accessibility.h"

#include "view/StatusWidgets.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Supplies the accessible interfaces that Qt asks for through one installed factory, and sends
// change events. The factory picks the meter's interface, the counters pane's, or a plain one
// whose role setRole stored on the widget as a property under this key. Both custom interfaces
// compute their name from the widget's current state at each query, so no copy of it can go stale.
const char *const kRoleProperty = "quorvaneAccessibleRole";

Accessibility::Listener &listener()
{
    static Accessibility::Listener l;
    return l;
}

// The meter: its caption and its state as one name, since it has no text of its own.
class MeterAccessible : public QAccessibleWidget
{
public:
    explicit MeterAccessible(MeterWidget *meter)
        : QAccessibleWidget(meter, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return u"Индикатор загрузки: "_s
                + Accessibility::meterWords(static_cast<MeterWidget *>(widget())->value());
        return QAccessibleWidget::text(t);
    }
};

// The counters pane reads its "272 / 300" as words.
class CountAccessible : public QAccessibleWidget
{
public:
    explicit CountAccessible(QLabel *pane)
        : QAccessibleWidget(pane, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return Accessibility::countWords(static_cast<QLabel *>(widget())->text());
        return QAccessibleWidget::text(t);
    }
};

// Qt calls this with the object's own class name first, then with each base class's; nullptr
// passes the query on, so other widgets keep Qt's own interfaces.
QAccessibleInterface *factory(const QString &key, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return nullptr;
    if (key == u"MeterWidget"_s)
        return new MeterAccessible(static_cast<MeterWidget *>(widget));
    if (key == u"QLabel"_s && object->objectName() == u"countPane"_s)
        return new CountAccessible(static_cast<QLabel *>(widget));
    const QVariant role = object->property(kRoleProperty);
    // Only the query for the object's own class takes the role, which comes before Qt tries a base
    // class.
    if (role.isValid() && key == QLatin1StringView(object->metaObject()->className()))
        return new QAccessibleWidget(widget, QAccessible::Role(role.toInt()));
    return nullptr;
}

} // namespace

namespace Accessibility {

void installInterfaces()
{
    // The static's initializer runs once, so repeated calls don't install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    installInterfaces();
    widget->setProperty(kRoleProperty, int(role));
}

QString meterWords(int value)
{
    switch (value) {
    case 1:
        return u"журнал загружен"_s;
    case 2:
        return u"обработка ответа"_s;
    case 3:
        return u"запрос отправлен"_s;
    default:
        return u"журнал не загружен"_s;
    }
}

QString countWords(const QString &paneText)
{
    // "272 / 300" captures 272 and 300 and gives "строк 272 из 300"; text of another shape, empty
    // included, comes back unchanged.
    static const QRegularExpression counts(u"^\\s*(\\d+)\\s*/\\s*(\\d+)\\s*$"_s);
    const QRegularExpressionMatch m = counts.match(paneText);
    if (!m.hasMatch())
        return paneText;
    return u"строк %1 из %2"_s.arg(m.captured(1), m.captured(2));
}

void announce(QAccessibleEvent &event)
{
    // Calling an empty std::function would throw, so it is tested first.
    if (listener())
        listener()(event);
    QAccessible::updateAccessibility(&event);
}

void setListener(Listener l)
{
    listener() = std::move(l);
}

} // namespace Accessibility
