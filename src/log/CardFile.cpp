#include "log/CardFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace CardFile {
QString qsoStamp(const QDateTime &qso) { return qsoStamp(qso.date(), qso.time()); }

QString qsoStamp(const QDate &date, const QTime &time)
{
    const int year = date.year();
    if (year < 1 || year > 9999)
        return QDateTime(date, time, Qt::UTC).toString(u"yyyyMMddHHmm");
    const int parts[4] = {date.month(), date.day(), time.hour(), time.minute()};
    QString s(12, u'0');
    QChar *p = s.data();
    int y = year;
    for (int i = 3; i >= 0; --i, y /= 10)
        p[i] = QChar(u'0' + y % 10);
    for (int i = 0; i < 4; ++i) {
        p[4 + 2 * i] = QChar(u'0' + parts[i] / 10);
        p[5 + 2 * i] = QChar(u'0' + parts[i] % 10);
    }
    return s;
}

QString fileName(const QString &call, const QString &qsoStamp)
{
    // Made in one piece: the import asks for one name per row.
    QString name;
    name.reserve(call.size() + qsoStamp.size() + 5);
    for (const QChar c : call) {
        const char16_t u = c.unicode();
        if (u == u'/')
            name.append(u'-');
        else if (u < 0x20 || u == 0x7f || u == u'\\' || u == u':' || u == u'*' || u == u'?' || u == u'"' || u == u'<'
                 || u == u'>' || u == u'|')
            name.append(u'_');
        else
            name.append(c);
    }
    name.append(u'_');
    name.append(qsoStamp);
    name.append(u".jpg");
    return name;
}

QString filePath(const QString &folder, const QString &call, const QString &qsoStamp)
{
    return folder + QDir::separator() + fileName(call, qsoStamp);
}

bool present(const QString &path)
{
    return QFileInfo(path).isFile();
}
}  // namespace CardFile

CardFolderIndex::CardFolderIndex(const QString &folder, int lookupsBeforeListing)
    : m_folder(folder), m_lookupsLeft(lookupsBeforeListing)
{
}

bool CardFolderIndex::present(const QString &call, const QString &qsoStamp)
{
    if (m_lookupsLeft > 0) {
        --m_lookupsLeft;
        return CardFile::present(CardFile::filePath(m_folder, call, qsoStamp));
    }
    list();
    return m_names.contains(key(CardFile::fileName(call, qsoStamp)));
}

bool CardFolderIndex::presentPath(const QString &path)
{
    list();
    return !m_names.isEmpty() && m_names.contains(key(path.mid(path.lastIndexOf(QDir::separator()) + 1)));
}

bool CardFolderIndex::isEmpty()
{
    list();
    return m_names.isEmpty();
}

void CardFolderIndex::list()
{
    if (m_listed)
        return;
    // The folder as filePath() names it: with a separator added, so that an empty folder
    // text means the same folder here as there.
    QDirIterator it(m_folder + QDir::separator(), QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        m_names.insert(key(it.fileName()));
    }
    m_listed = true;
}

QString CardFolderIndex::key(const QString &name)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return name.toCaseFolded();
#else
    return name;
#endif
}
