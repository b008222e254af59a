// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/SafeFile.h"

#include "common/ErrorTexts.h"
#include "common/NativeFiles.h"
#include "common/SystemBoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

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
    if (err == EDQUOT) // the user's quota: for the user the same as a full disk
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
    return FileWriteError(reason, fileErrorCause(0) + u" ("_s + systemText + QLatin1Char(')'));
}

// errno as a failed call on the file left it. Qt's file calls on Windows leave errno alone: the
// system's own code is asked then (ERROR_DISK_FULL for a full disk), where the program has words
// for it; Qt's text stands for the rest.
int errnoOfFailedCall()
{
    const int err = errno;
#ifdef Q_OS_WIN
    if (err == 0) {
        const int known = errnoFromWindowsError(GetLastError());
        return known == EIO ? 0 : known;
    }
#endif
    return err;
}

// A failed call on the temporary file: errno as the call left it (Qt only formats it), and
// Qt's own text where there is none.
FileWriteError errorOf(const QFile &file, int err)
{
    if (err == 0 && file.error() == QFileDevice::ResourceError) // Qt's name for ENOSPC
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
        err = ec.value(); // an errno on these systems
#endif
    return errorFrom(err, QString::fromLocal8Bit(ec.message()));
}

// A temporary's name: ".quorvane-" + ten of these letters + ".tmp". Short, so that a target name
// near the file system's limit still gets a temporary; fixed, so that one a killed process
// left behind is known for the program's own.
constexpr char TempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr int TempTagLength = 10;

QString temporaryName()
{
    QString tag;
    for (int i = 0; i < TempTagLength; ++i)
        tag += QLatin1Char(TempLetters[QRandomGenerator::global()->bounded(int(sizeof TempLetters - 1))]);
    return u".quorvane-"_s + tag + u".tmp"_s;
}

bool isTemporaryName(const QString &name)
{
    static const QRegularExpression pattern(
        u"^\\.quorvane-[%1]{%2}\\.tmp$"_s.arg(QLatin1String(TempLetters)).arg(TempTagLength));
    return pattern.match(name).hasMatch();
}

// A whole card is written within seconds, and every write renews the time.
constexpr qint64 StaleTemporarySecs = 3600;
} // namespace

FileWriteError::FileWriteError(Reason reason, const QString &cause)
    : UserError(cause)
    , m_reason(reason)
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

int openForReading(QFile &file)
{
    errno = 0;
    if (file.open(QIODevice::ReadOnly))
        return 0;
    int err = errno;
#ifdef Q_OS_WIN
    if (err == 0) // Qt's open on Windows leaves errno alone
        err = openFailure(file.fileName());
#endif
    return err != 0 ? err : EIO;
}

int readWholeFile(const QString &path, QByteArray *bytes)
{
    bytes->clear();
    // Qt opens a folder and then refuses it without an error number.
    if (QFileInfo(path).isDir())
        return EISDIR;
    QFile file(path);
    if (const int err = openForReading(file))
        return err;
    errno = 0;
    *bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        bytes->clear();
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

QString fileErrorCause(int err)
{
    return err != 0 ? ErrorTexts::fileError(err) : u"ошибка записи"_s;
}

struct AtomicFile::Impl
{
    QString path;
    QFile temp;
    bool committed = false;
};

AtomicFile::AtomicFile(QString path)
    : d(std::make_unique<Impl>())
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
    // A short name of its own: the rename alone tells whether the target's name can be held.
    const QString folder = target.absolutePath() + QLatin1Char('/');
    for (int attempt = 0;; ++attempt) {
        d->temp.setFileName(folder + temporaryName());
        errno = 0;
        // NewOnly creates the file exclusively: nothing that lies at that name is opened.
        if (d->temp.open(QIODevice::ReadWrite | QIODevice::NewOnly | QIODevice::Unbuffered))
            break;
        int err = errno;
#ifdef Q_OS_WIN
        if (err == 0) // Qt's open on Windows leaves errno alone
            err = createFailure(d->temp.fileName());
#endif
        if (attempt < 20 && (err == EEXIST || QFileInfo::exists(d->temp.fileName())))
            continue;
        const FileWriteError e = errorOf(d->temp, err);
        d->temp.setFileName(QString()); // not ours: never removed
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
#ifdef Q_OS_WIN
    SetLastError(ERROR_SUCCESS);
#endif
    if (d->temp.write(bytes.data(), bytes.size()) != bytes.size())
        throw errorOf(d->temp, errnoOfFailedCall());
}

qint64 AtomicFile::readBack(qint64 offset, char *out, qint64 count)
{
    const qint64 end = d->temp.size();
    qint64 got = -1;
    errno = 0;
    if (d->temp.seek(offset))
        got = d->temp.read(out, count);
    // What is written next goes to the end again.
    if (got < 0 || !d->temp.seek(end))
        throw errorOf(d->temp, errnoOfFailedCall());
    return got;
}

void AtomicFile::commit()
{
#ifdef Q_OS_UNIX
    // Some file systems (network ones, quotas) report a full disk only here.
    if (::fsync(d->temp.handle()) != 0)
        throw errorOf(d->temp, errno);
#endif
    errno = 0;
#ifdef Q_OS_WIN
    SetLastError(ERROR_SUCCESS);
#endif
    d->temp.close();
    if (d->temp.error() != QFileDevice::NoError)
        throw errorOf(d->temp, errnoOfFailedCall());
#ifdef Q_OS_WIN
    if (const int err = flushClosedFile(d->temp.fileName()))
        throw errorFrom(err, QString());
#endif
    // The move replaces whatever entry has the target's name (a link is replaced, never followed).
    if (const int err = replaceFile(d->temp.fileName(), d->path))
        throw errorFrom(err, QString());
    d->committed = true;
}

QString linkFinalTarget(const QString &path)
{
    namespace fs = std::filesystem;
    fs::path current = fsPath(QFileInfo(path).absoluteFilePath());
    std::error_code ec;
    // The system's own bound on a chain of links (Linux: 40).
    for (int hops = 0; fs::is_symlink(fs::symlink_status(current, ec)); ++hops) {
        if (hops == 40)
            throw FileWriteError(FileWriteError::Reason::Other, fileErrorCause(ELOOP));
        const fs::path target = fs::read_symlink(current, ec);
        if (ec)
            throw errorOf(ec);
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
#ifdef Q_OS_WIN
    const QString finalPath = QFileInfo(QString::fromStdWString(current.wstring())).absoluteFilePath();
#else
    const QString finalPath
        = QFileInfo(QFile::decodeName(QByteArray::fromStdString(current.string()))).absoluteFilePath();
#endif
    if (finalPath == QFileInfo(path).absoluteFilePath())
        return path;
    const fs::file_status status = fs::status(current, ec);
    if (fs::is_directory(status))
        throw FileWriteError(FileWriteError::Reason::NotAFile, fileErrorCause(EISDIR));
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw FileWriteError(
            FileWriteError::Reason::Other, u"ссылка указывает не на обычный файл (%1)"_s.arg(finalPath));
    return finalPath;
}

void writeFileAtomically(const QString &path, QByteArrayView bytes)
{
    AtomicFile file(path);
    file.open();
    file.write(bytes);
    file.commit();
}

int removeStaleTemporaries(const QString &folder)
{
    int removed = 0;
    if (folder.isEmpty()) // never the working folder by accident
        return removed;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList candidates = QDir(folder).entryInfoList(
        { u".quorvane-*.tmp"_s }, QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    for (const QFileInfo &info : candidates) {
        if (!isTemporaryName(info.fileName()) || info.isSymLink() || !info.isFile())
            continue;
        const QDateTime modified = info.lastModified();
        if (!writtenBeforeBoot(modified) && modified.secsTo(now) <= StaleTemporarySecs)
            continue; // perhaps another copy of the program writing there now
        if (QFile::remove(info.filePath()))
            ++removed;
    }
    return removed;
}
