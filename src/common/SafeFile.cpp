#include "common/SafeFile.h"

#include "common/ErrorTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

bool isDiskFull(int err)
{
#ifdef EDQUOT
    if (err == EDQUOT)  // the user's quota: for the user the same as a full disk
        return true;
#endif
    return err == ENOSPC;
}

// The program's words for an error number; the system's text only where there is no number
// (Windows), after words of ours.
FileWriteError errorFrom(int err, const QString &systemText)
{
    const FileWriteError::Reason reason = fileErrorReason(err);
    if (err != 0 || systemText.isEmpty())
        return FileWriteError(reason, fileErrorCause(err));
    return FileWriteError(reason, fileErrorCause(0) + QStringLiteral(" (") + systemText + QLatin1Char(')'));
}

// A failed call on the temporary file: errno as the call left it (Qt only formats it), and
// Qt's own text where there is none (Windows).
FileWriteError errorOf(const QFile &file, int err)
{
    if (err == 0 && file.error() == QFileDevice::ResourceError)  // Qt's name for ENOSPC
        err = ENOSPC;
    return errorFrom(err, file.errorString());
}

FileWriteError errorOf(const std::error_code &ec)
{
    int err = 0;
    if (ec == std::errc::no_space_on_device)
        err = ENOSPC;
    else if (ec == std::errc::filename_too_long)
        err = ENAMETOOLONG;
    else if (ec == std::errc::is_a_directory)
        err = EISDIR;
#ifdef Q_OS_UNIX
    else
        err = ec.value();  // an errno on these systems
#endif
    return errorFrom(err, QString::fromLocal8Bit(ec.message()));
}

QString randomTag()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString tag;
    for (int i = 0; i < 10; ++i)
        tag += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return tag;
}
}  // namespace

FileWriteError::FileWriteError(Reason reason, const QString &cause)
    : std::runtime_error(cause.toStdString()), m_reason(reason)
{
}

QString FileWriteError::cause() const
{
    return QString::fromStdString(what());
}

FileWriteError::Reason fileErrorReason(int err)
{
    if (isDiskFull(err))
        return FileWriteError::Reason::DiskFull;
    if (err == ENAMETOOLONG)
        return FileWriteError::Reason::NameTooLong;
    if (err == EISDIR)
        return FileWriteError::Reason::NotAFile;
    return FileWriteError::Reason::Other;
}

QString fileErrorCause(int err)
{
    return err != 0 ? ErrorTexts::fileError(err) : QStringLiteral("ошибка записи");
}

struct AtomicFile::Impl
{
    QString path;
    QFile temp;
    bool committed = false;
};

AtomicFile::AtomicFile(QString path) : d(std::make_unique<Impl>())
{
    d->path = std::move(path);
}

AtomicFile::~AtomicFile()
{
    if (d->committed || d->temp.fileName().isEmpty())
        return;
    d->temp.close();
    d->temp.remove();
}

QString AtomicFile::path() const
{
    return d->path;
}

void AtomicFile::open()
{
    const QFileInfo target(d->path);
    // isSymLink() looks at the entry itself; a link to a folder is replaced like any link.
    if (!target.isSymLink() && target.isDir())
        throw FileWriteError(FileWriteError::Reason::NotAFile, fileErrorCause(EISDIR));
    // A short name of its own: a target name near the file system's limit still gets a
    // temporary, and the rename alone tells whether that name can be held.
    const QString folder = target.absolutePath() + QLatin1Char('/');
    for (int attempt = 0;; ++attempt) {
        d->temp.setFileName(folder + QStringLiteral(".quorvane-") + randomTag() + QStringLiteral(".tmp"));
        errno = 0;
        // NewOnly creates the file exclusively: nothing that lies at that name is opened.
        if (d->temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        const int err = errno;
        if (attempt < 20 && (err == EEXIST || QFileInfo::exists(d->temp.fileName())))
            continue;
        const FileWriteError e = errorOf(d->temp, err);
        d->temp.setFileName(QString());  // not ours: never removed
        throw e;
    }
    // A replaced file keeps its permissions (a settings file kept private stays private).
    if (target.exists() && target.isFile() && !target.isSymLink())
        d->temp.setPermissions(target.permissions());
}

void AtomicFile::write(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    errno = 0;
    if (d->temp.write(bytes.data(), bytes.size()) != bytes.size())
        throw errorOf(d->temp, errno);
}

void AtomicFile::commit()
{
#ifdef Q_OS_UNIX
    // Some file systems (network ones, quotas) report a full disk only here.
    if (::fsync(d->temp.handle()) != 0)
        throw errorOf(d->temp, errno);
#endif
    errno = 0;
    d->temp.close();
    if (d->temp.error() != QFileDevice::NoError)
        throw errorOf(d->temp, errno);
    // rename() replaces whatever entry has the target's name (a link is replaced, never followed).
    std::error_code ec;
    std::filesystem::rename(fsPath(d->temp.fileName()), fsPath(d->path), ec);
    if (ec)
        throw errorOf(ec);
    d->committed = true;
}

void writeFileAtomically(const QString &path, QByteArrayView bytes)
{
    AtomicFile file(path);
    file.open();
    file.write(bytes);
    file.commit();
}
