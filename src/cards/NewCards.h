// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card files the card runs of this start of the program have stored: the gallery marks their
// tiles "новая" and can show only them. One list per window, fed by the runs' cardStored signal;
// used on the window's thread.
#include <QObject>
#include <QSet>
#include <QString>

class NewCards : public QObject
{
    Q_OBJECT
public:
    explicit NewCards(QObject *parent = nullptr);

    void note(const QString &cardPath);
    bool contains(const QString &cardPath) const;
    int count() const { return int(m_paths.size()); }

Q_SIGNALS:
    void added(const QString &cardPath);

private:
    QSet<QString> m_paths;
};
