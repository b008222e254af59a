#include "cards/NewCards.h"

#include <QDir>
#include <QSet>

#include <mutex>

namespace {
std::mutex &guard()
{
    static std::mutex m;
    return m;
}
QSet<QString> &paths()
{
    static QSet<QString> set;
    return set;
}
// One spelling of a path for both sides: the card run and the gallery build it alike, but a
// doubled separator must not make a card look old.
QString normal(const QString &path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }
}  // namespace

namespace NewCards {
void note(const QString &cardPath)
{
    const QString p = normal(cardPath);
    std::lock_guard lock(guard());
    paths().insert(p);
}

bool contains(const QString &cardPath)
{
    const QString p = normal(cardPath);
    std::lock_guard lock(guard());
    return paths().contains(p);
}

int count()
{
    std::lock_guard lock(guard());
    return int(paths().size());
}

void clear()
{
    std::lock_guard lock(guard());
    paths().clear();
}
}  // namespace NewCards
