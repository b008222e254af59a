// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FileDate.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// The instant at which the local wall clock reads `date` `time`.
//
// The offset is the one in force at that time itself, not the one in force today: the system's
// own tools (`ls -l`, a file manager, QFileInfo::lastModified() in local time) show a file's time
// with the offset of its own date, so a winter QSO stamped in summer still reads as the QSO time.
// (A Windows FAT-style conversion would use today's offset instead; there the explorer shows
// times with today's offset, so the two conventions give the same reading on their platforms.)
//
// A time in the hour skipped when the clocks go forward has no such instant; it is read with the
// offset in force before the change, so 02:30 on a spring-forward night in Berlin is stamped as
// 01:30 UTC and shows as 03:30. Every stored card carries a stamp. A time in the repeated autumn
// hour takes whichever of its two instants the system's conversion gives; both show the QSO time.
QDateTime localInstant(const QDate &date, const QTime &time)
{
    const QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid())
        return local;
    const QDateTime asUtc(date, time, Qt::UTC);
    // A day before, the clock still ran with the offset from before the change (a gap is at most
    // a day long, as when a zone moves across the date line).
    const int offsetBefore
        = QDateTime::fromSecsSinceEpoch(asUtc.toSecsSinceEpoch() - 86400, Qt::LocalTime).offsetFromUtc();
    return QDateTime::fromSecsSinceEpoch(asUtc.toSecsSinceEpoch() - offsetBefore, Qt::LocalTime);
}
} // namespace

void setFileTimeToQso(const QString &path, const QDateTime &when)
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
    const QDateTime local = localInstant(date, QTime(time.hour(), time.minute(), time.second() & ~1));

    // Only a regular file is stamped, never what a link at its place points to.
    QFile file;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
#else
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile())
        return;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return;
#endif
    file.setFileTime(local, QFileDevice::FileModificationTime); // access and birth times stay
}
