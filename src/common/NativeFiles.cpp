// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/NativeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cstdio>
#endif

#ifdef Q_OS_WIN

int errnoFromWindowsError(unsigned long windowsError)
{
    switch (windowsError) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295: // ERROR_DISK_QUOTA_EXCEEDED, which mingw's headers lack
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
        return ENAMETOOLONG;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

namespace {
// The path in the form that has no 260-character limit ("\\?\C:\...", "\\?\UNC\server\..."),
// as Qt opens files, so a name the file system can hold is never refused for its folder's length.
const wchar_t *nativePath(const QString &path, std::wstring &holder)
{
    QString native = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QLatin1String("\\\\"))) // a network share
        native = QLatin1String("\\\\?\\UNC\\") + native.mid(2);
    else
        native = QLatin1String("\\\\?\\") + native;
    holder = native.toStdWString();
    return holder.c_str();
}

// Windows names one error for different causes: "path not found" for a missing folder and for
// a file where a folder belongs; "not found" or "invalid name" (Wine, NTFS) for a name longer
// than the file system holds. The path tells them apart, so the user reads the real cause and
// a card run marks a card whose name cannot be held, and goes on.
int errnoForPath(DWORD error, const QString &path)
{
    constexpr qsizetype MaxNameLength = 255; // UTF-16 units of one name, NTFS and FAT alike
    const bool notFound = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (notFound || error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE) {
        const QStringList names = QDir::fromNativeSeparators(path).split(u'/', Qt::SkipEmptyParts);
        for (const QString &name : names) {
            if (name.size() > MaxNameLength)
                return ENAMETOOLONG;
        }
    }
    if (notFound) {
        // Up the folders to the first that exists; a share's root may not call itself a root,
        // so the walk also ends where a step no longer moves.
        QString folder = QFileInfo(path).absolutePath();
        for (QString previous; folder != previous;
             previous = folder, folder = QFileInfo(folder).absolutePath()) {
            const QFileInfo up(folder);
            if (up.exists())
                return up.isDir() ? ENOENT : ENOTDIR;
            if (up.isRoot())
                break;
        }
    }
    return errnoFromWindowsError(error);
}

bool isMomentaryHold(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}
} // namespace

int flushClosedFile(const QString &path)
{
    std::wstring name;
    const HANDLE file = CreateFileW(nativePath(path, name), GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
        nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return errnoFromWindowsError(GetLastError());
    const bool flushed = FlushFileBuffers(file);
    const DWORD error = flushed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
    return errnoFromWindowsError(error);
}

int createFailure(const QString &path)
{
    std::wstring name;
    const HANDLE file = CreateFileW(
        nativePath(path, name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return errnoForPath(GetLastError(), path);
    CloseHandle(file);
    DeleteFileW(name.c_str());
    return 0;
}

int openFailure(const QString &path)
{
    std::wstring name;
    const HANDLE file = CreateFileW(nativePath(path, name), GENERIC_READ,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
        nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return errnoForPath(GetLastError(), path);
    CloseHandle(file);
    return 0;
}

int replaceFile(const QString &from, const QString &to)
{
    std::wstring source, target;
    nativePath(from, source);
    nativePath(to, target);
    constexpr int Attempts = 40; // 40 × 50 ms
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = GetLastError();
        if (!isMomentaryHold(error) || attempt == Attempts)
            return errnoForPath(error, to);
        QThread::msleep(50);
    }
}

#else

int replaceFile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ? 0
                                                                                                    : errno;
}

#endif
