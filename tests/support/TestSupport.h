// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Small helpers shared by the tests.
namespace testsupport {
// Reads a whole file; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Writes a whole file; false on failure.
bool writeAll(const QString &path, const QByteArray &bytes);

// A symbolic link at `link` to `target` (on Windows a real one: QFile::link makes a shortcut
// there). False where the system refuses it (Windows without the right to make links).
bool makeLink(const QString &target, const QString &link);
// In a test: the link, or the test (its row) skipped where the system makes none.
#define QUORVANE_MAKE_LINK_OR_SKIP(target, link)                                                             \
    do {                                                                                                     \
        if (!testsupport::makeLink(target, link))                                                            \
            QSKIP("this system makes no symbolic links here (Windows without the right, or Wine)");          \
    } while (false)

// Card times are checked in Europe/Berlin: away from UTC, with summer time, so a shift or a
// wrong offset shows. A Windows program takes the system's zone instead (under Wine the zone
// scripts/wine-run starts it in, Europe/Berlin), and its C runtime would misread the POSIX TZ that
// Wine hands over from its own environment: there the variable goes. True when the zone is in
// force.
bool useBerlinTime();

// `text` in the system's code page (UTF-8 on Linux, the ANSI code page on Windows): the form in
// which the program reads a file or an answer that has no byte-order mark. Nothing when the code
// page cannot hold the text.
std::optional<QByteArray> inSystemCodePage(const QString &text);

// The service's inbox log of `records`: its seven header lines, then one record per line, in the
// system's code page as the service's own file comes (or UTF-8 after a byte-order mark).
QByteArray inboxLog(const QStringList &records, bool byteOrderMark = false);

// A small file system of its own for one test: a tmpfs mounted in a temporary folder (Linux,
// root only; CI runs as root), to fill the disk for real. Unmounted when it goes. Under Wine a
// folder on the tmpfs that scripts/wine-run mounts (as root) for the test program.
//
//   SmallDisk disk(256 * 1024);
//   if (!disk.isMounted()) QSKIP(qPrintable(disk.whyNot()));
//   disk.leaveFree(4096);          // a filler file takes all but 4 KiB
class SmallDisk
{
public:
    explicit SmallDisk(qint64 bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool isMounted() const { return m_mounted; }
    QString whyNot() const { return m_why; }
    QString path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }

    qint64 freeBytes() const;
    // Grows or shrinks a filler file so that about `bytes` stay free (0: the disk is full).
    bool leaveFree(qint64 bytes);
    // Remounts it read-only: not even root writes there then (Linux only).
    bool canBeMadeReadOnly() const;
    bool makeReadOnly();

private:
    QString m_path;
    QString m_why;
    bool m_mounted = false;
    qint64 m_filler = 0;
};

// For one scope the process acts as another user ("nobody", with no groups of ours), so that a
// file without rights for others is out of reach for real, as it is for a user who does not own
// it. Linux, root only (CI runs as root): root itself reads and writes past every permission.
//
//   OtherUser other;
//   if (!other.isActive()) QSKIP(qPrintable(other.whyNot()));
class OtherUser
{
public:
    OtherUser();
    ~OtherUser(); // back to root
    OtherUser(const OtherUser &) = delete;
    OtherUser &operator=(const OtherUser &) = delete;

    bool isActive() const { return m_active; }
    QString whyNot() const { return m_why; }
    // Its ids, for chown() of files it should own.
    static constexpr unsigned Id = 65534;

private:
    bool m_active = false;
    QString m_why;
    QList<unsigned> m_groups;
};
} // namespace testsupport
