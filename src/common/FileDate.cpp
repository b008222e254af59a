#include "common/uCommon.h"

#include <QFile>

void SetFileDate(const QString &path, const QDateTime &when)
{
    // A DOS date holds the years 1980 to 2107 and even seconds only; outside that range the
    // file keeps the time at which it was written.
    if (!when.isValid())
        return;
    const QDate date = when.date();
    if (date.year() < 1980 || date.year() > 2107)
        return;
    const QTime time = when.time();
    // The wall-clock value itself counts as local time, whatever zone `when` carries, so the
    // file shows the log's date and time in every time zone.
    const QDateTime local(date, QTime(time.hour(), time.minute(), time.second() & ~1), Qt::LocalTime);

    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return;
    file.setFileTime(local, QFileDevice::FileModificationTime);  // access and birth times stay
}
