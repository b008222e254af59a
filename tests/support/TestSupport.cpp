// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#ifdef Q_OS_WIN
#include <ctime>
#include <windows.h>
#endif
#ifdef Q_OS_LINUX
#include <grp.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

#ifdef Q_OS_WIN
namespace {
// As the program's main() does: Windows programs take the system's zone (under Wine the one
// scripts/wine-run starts it in), never the POSIX TZ that Wine copies into their environment.
const bool systemZone = [] {
    // Runs during static initialisation; _tzset() makes the C runtime drop what it had read from
    // the variable.
    qunsetenv("TZ");
    _tzset();
    return true;
}();
} // namespace
#endif

namespace testsupport {
// An empty file and an unreadable one give the same result; check for existence where the
// difference matters.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}
bool makeLink(const QString &target, const QString &link)
{
#ifdef Q_OS_WIN
    // Windows needs to be told when a link leads to a folder, so the target should exist before
    // the link is made; a missing one gets a file link.
    const DWORD folder = QFileInfo(target).isDir() ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    const std::wstring from = QDir::toNativeSeparators(link).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    // Unprivileged links need the developer mode; an administrator may make them anyway. Wine
    // answers success and makes nothing: only a link that is there counts.
    const bool made
        = CreateSymbolicLinkW(from.c_str(), to.c_str(), folder | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)
        || CreateSymbolicLinkW(from.c_str(), to.c_str(), folder);
    // These attributes describe the link itself and not its target, so the reparse flag shows that
    // a link was really made.
    const DWORD attributes = GetFileAttributesW(from.c_str());
    return made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
#else
    return QFile::link(target, link);
#endif
}

bool useBerlinTime()
{
#ifdef Q_OS_WIN
    qunsetenv("TZ");
    _tzset();
#else
    qputenv("TZ", "Europe/Berlin");
#endif
    // One summer and one winter date, since a zone with a fixed offset would pass one of them:
    // Berlin is 7200 s ahead of UTC in July and 3600 s in January.
    return QDateTime(QDate(2016, 7, 14), QTime(18, 42)).offsetFromUtc() == 7200
        && QDateTime(QDate(2016, 1, 14), QTime(18, 42)).offsetFromUtc() == 3600;
}

std::optional<QByteArray> inSystemCodePage(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System);
    const QByteArray bytes = encoder.encode(text);
    // Decoding back catches a character that was replaced without an error being raised.
    if (encoder.hasError() || QStringDecoder(QStringConverter::System).decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

QByteArray inboxLog(const QStringList &records, bool byteOrderMark)
{
    QByteArray text = byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    text += "ADIF 2 Export from eQSL.cc\r\n"
            "Received eQSLs for K1ABC\r\n"
            "Generated on Tuesday, December 15, 2026 at 12:00 PM UTC\r\n"
            "\r\n"
            "<PROGRAMID:21>eQSL.cc DownloadInBox\r\n"
            "<ADIF_Ver:1>2\r\n"
            "<EOH>\r\n";
    // The encoder writes no byte-order mark by default, so the one put in front above stays the
    // only one. The header lines are plain ASCII and need no encoding.
    QStringEncoder encoder(byteOrderMark ? QStringConverter::Utf8 : QStringConverter::System);
    for (const QString &r : records)
        text += QByteArray(encoder.encode(r)) + "\r\n";
    return text;
}

SmallDisk::SmallDisk(qint64 bytes)
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0) {
        m_why = u"a full disk is made with a tmpfs mount, which needs root"_s;
        return;
    }
    QByteArray dir = QDir::tempPath().toLocal8Bit() + "/quorvane-disk-XXXXXX";
    if (!::mkdtemp(dir.data())) {
        m_why = u"no temporary folder for the mount"_s;
        return;
    }
    m_path = QString::fromLocal8Bit(dir);
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", dir.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_why = u"tmpfs cannot be mounted here: "_s + QString::fromLocal8Bit(std::strerror(errno));
        ::rmdir(dir.constData());
        return;
    }
    m_mounted = true;
#elif defined(Q_OS_WIN)
    // Under Wine: scripts/wine-run, as root, mounts a small tmpfs for each test program and names
    // it here (Wine passes a full disk through as ERROR_DISK_FULL). Each disk is a folder of its
    // own there, and a filler leaves it `bytes` free, as a disk of that size would.
    const QString shared = qEnvironmentVariable("QUORVANE_TEST_DISK");
    if (shared.isEmpty() || !QFileInfo(shared).isDir()) {
        m_why = u"a full disk needs the small disk that scripts/wine-run mounts when it runs as root"_s;
        return;
    }
    for (int i = 0; i < 100 && m_path.isEmpty(); ++i) {
        const QString name = u"disk-%1-%2"_s.arg(GetCurrentProcessId()).arg(i);
        if (QDir(shared).mkdir(name))
            m_path = shared + u'/' + name;
    }
    if (m_path.isEmpty()) {
        m_why = u"no folder of its own on the small disk"_s;
        return;
    }
    m_mounted = true;
    if (!leaveFree(bytes)) {
        m_why = u"the small disk cannot be filled"_s;
        QDir(m_path).removeRecursively();
        m_mounted = false;
    }
#else
    Q_UNUSED(bytes);
    m_why = u"a full disk is made with a tmpfs mount (Linux only)"_s;
#endif
}

SmallDisk::~SmallDisk()
{
#ifdef Q_OS_LINUX
    if (m_mounted) {
        const QByteArray dir = m_path.toLocal8Bit();
        ::umount2(dir.constData(), MNT_DETACH);
        ::rmdir(dir.constData());
    }
#elif defined(Q_OS_WIN)
    if (m_mounted)
        QDir(m_path).removeRecursively();
#endif
}

qint64 SmallDisk::freeBytes() const
{
#ifdef Q_OS_LINUX
    struct statvfs st
    {
    };
    if (!m_mounted || ::statvfs(m_path.toLocal8Bit().constData(), &st) != 0)
        return 0;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
#elif defined(Q_OS_WIN)
    ULARGE_INTEGER available {};
    if (!m_mounted
        || !GetDiskFreeSpaceExW(
            reinterpret_cast<const wchar_t *>(m_path.utf16()), &available, nullptr, nullptr))
        return 0;
    return qint64(available.QuadPart);
#else
    return 0;
#endif
}

bool SmallDisk::canBeMadeReadOnly() const
{
#ifdef Q_OS_LINUX
    return m_mounted;
#else
    return false; // the disk under Wine is shared by the program's tests, and Windows cannot remount
#endif
}

// A remount changes flags only, so source and type may be null. The kernel refuses it while a file
// there is open for writing.
bool SmallDisk::makeReadOnly()
{
#ifdef Q_OS_LINUX
    return m_mounted
        && ::mount(nullptr, m_path.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
#else
    return false;
#endif
}

bool SmallDisk::leaveFree(qint64 bytes)
{
    if (!m_mounted)
        return false;
    QFile filler(filePath(u"filler"_s));
    if (!filler.open(QIODevice::ReadWrite))
        return false;
    // Shrink first, then grow in pieces until the free space is down to what is asked
    // (tmpfs counts whole pages, so the last piece may stop a little short).
    filler.resize(0);
    filler.close();
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray piece(4096, 'f');
    while (freeBytes() > bytes) {
        const qint64 want = std::min<qint64>(piece.size(), freeBytes() - bytes);
        if (filler.write(piece.constData(), want) != want)
            break; // full
    }
    return true;
}

OtherUser::OtherUser()
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0) {
        m_why = u"acting as another user needs root (a user's own files stay in its reach)"_s;
        return;
    }
    std::vector<gid_t> groups(size_t(std::max(0, ::getgroups(0, nullptr))));
    if (::getgroups(int(groups.size()), groups.data()) < 0)
        groups.clear();
    for (gid_t g : groups)
        m_groups.append(unsigned(g));
    // Groups first: only root may change them. glibc changes the ids of every thread.
    if (::setgroups(0, nullptr) != 0 || ::setegid(gid_t(Id)) != 0 || ::seteuid(uid_t(Id)) != 0) {
        m_why = u"cannot act as user %1: "_s.arg(Id) + QString::fromLocal8Bit(std::strerror(errno));
        ::seteuid(0);
        ::setegid(0);
        return;
    }
    m_active = true;
#else
    m_why = u"acting as another user is done with seteuid (Linux only)"_s;
#endif
}

OtherUser::~OtherUser()
{
#ifdef Q_OS_LINUX
    if (::geteuid() != 0) {
        ::seteuid(0);
        ::setegid(0);
    }
    std::vector<gid_t> groups;
    for (unsigned g : m_groups)
        groups.push_back(gid_t(g));
    ::setgroups(groups.size(), groups.data());
#endif
}

} // namespace testsupport
