#pragma once
#include <QString>

// Small helpers shared by the tests.
namespace testsupport {
// Reads a whole file; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Writes a whole file; false on failure.
bool writeAll(const QString &path, const QByteArray &bytes);

// A symbolic link at `link` to `target` (on Windows a real one: QFile::link makes a shortcut
// there). False where the system refuses it (Windows without the right to make links).
bool makeLink(const QString &target, const QString &link);

// A small file system of its own for one test: a tmpfs mounted in a temporary folder (Linux,
// root only; CI runs as root), to fill the disk for real. Unmounted when it goes.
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
    // Remounts it read-only: not even root writes there then.
    bool makeReadOnly();

private:
    QString m_path;
    QString m_why;
    bool m_mounted = false;
    qint64 m_filler = 0;
};
}  // namespace testsupport
