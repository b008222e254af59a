// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The steps of a safe replace that each system does its own way: moving a finished file over the
// old one and (Windows) getting its bytes onto the disk. They give an error number (errno's
// values, 0 for success), so one set of words (ErrorTexts) describes a failure on every system.
#include <QString>

// Moves `from` over `to` in one step; whatever entry has `to`'s name (a file, a link) is
// replaced, never followed. On Windows a target that another program holds open for a moment (a
// virus scanner, a thumbnail maker) is tried again for up to two seconds before the move fails.
int replaceFile(const QString &from, const QString &to);

#ifdef Q_OS_WIN
// Puts the closed file at `path` on the disk (FlushFileBuffers; POSIX systems fsync the open
// descriptor instead). Some file systems (network ones, quotas) report a full disk only here.
int flushClosedFile(const QString &path);

// Why a new file cannot be made at `path`, as an errno value (0: it can be). On Windows a failed
// QFile::open leaves no errno; the program asks the system again for the reason.
int createFailure(const QString &path);

// Why the existing file at `path` cannot be opened for reading, as an errno value (0: it can be).
int openFailure(const QString &path);

// Windows' own error codes as the errno values the program has words for (ENOSPC, ENAMETOOLONG,
// EACCES, ...); EIO for the rest.
int errnoFromWindowsError(unsigned long windowsError);
#endif
