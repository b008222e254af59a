// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/NewCards.h"

#include <QDir>

namespace {
// One spelling of a path for both sides: the card run and the gallery build it alike, but a
// doubled separator must not make a card look old.
QString normal(const QString &path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}
} // namespace

NewCards::NewCards(QObject *parent)
    : QObject(parent)
{
}

void NewCards::note(const QString &cardPath)
{
    const QString p = normal(cardPath);
    if (!m_paths.contains(p)) {
        m_paths.insert(p);
        Q_EMIT added(p);
    }
}

bool NewCards::contains(const QString &cardPath) const
{
    return m_paths.contains(normal(cardPath));
}
