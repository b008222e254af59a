#include "log/CardFile.h"

#include <QDir>
#include <QFileInfo>

namespace CardFile {
QString qsoStamp(const QDateTime &qso)
{
    return qso.toString(u"yyyyMMddHHmm");
}

QString fileName(const QString &call, const QString &qsoStamp)
{
    QString name = call;
    for (QChar &c : name) {
        if (c == u'/')
            c = u'-';
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || QStringView(u"\\:*?\"<>|").contains(c))
            c = u'_';
    }
    return name + u'_' + qsoStamp + u".jpg";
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
