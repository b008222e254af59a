#include "common/uCommon.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

    // Only a regular file is stamped, never what a link at its place points to.
    QFile file;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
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
    file.setFileTime(local, QFileDevice::FileModificationTime);  // access and birth times stay
}
