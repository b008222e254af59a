// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Writing a whole file so that nothing is lost and nothing is written elsewhere.
//
// The bytes go to a new temporary file beside the target (created exclusively, so nothing that
// lies there already is opened), every write, the sync and the close are checked, and only a
// complete file is renamed over the target. The target itself is never opened: a symlink or
// any other non-regular entry there is replaced by the new regular file, never followed; a
// folder there is refused. On any failure the previous file stays as it was and the temporary
// file is removed.
//
//   AtomicFile file(path);
//   file.open();
//   file.write(header);  file.write(rows);
//   file.commit();            // all or nothing; throws FileWriteError
#include "common/UserError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <stdexcept>

class QFile;

class FileWriteError : public UserError
{
public:
    enum class Reason { DiskFull, NameTooLong, NotAFile, Other };
    FileWriteError(Reason reason, const QString &cause);

    Reason reason() const { return m_reason; }
    // Why it failed, in the program's words, without the path: "недостаточно места на диске".
    QString cause() const;

private:
    Reason m_reason;
};

class AtomicFile
{
public:
    explicit AtomicFile(QString path);
    ~AtomicFile(); // a temporary file that was not committed is removed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Each throws FileWriteError.
    void open();
    void write(QByteArrayView bytes);
    // Bytes written so far, read again from the temporary file: up to `count` from `offset`;
    // gives how many were read.
    qint64 readBack(qint64 offset, char *out, qint64 count);
    void commit(); // sync, close, rename over the target

    QString path() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// For a file the user may keep as a link (a dotfile manager's): the path that the link at `path`
// finally points to, after every link in the chain (relative targets taken from the link's own
// folder); `path` itself when it is no link. Writing that path atomically keeps the links.
// Throws FileWriteError for a chain that loops and for a final target that exists but is no
// regular file (a folder, a device): nothing is written there.
QString linkFinalTarget(const QString &path);

// open(), write(bytes), commit() in one.
void writeFileAtomically(const QString &path, QByteArrayView bytes);

// Removes the temporary files that a process killed while writing (SIGKILL, a power cut) left in
// `folder`, complete or not, and gives their number. Only regular files named exactly as this
// program names its temporaries, and only those nobody can still be writing: last written
// before the system started or more than an hour ago.
int removeStaleTemporaries(const QString &folder);

// Opens `file` (its name set) for reading: 0 when it is open, else why not as an errno value
// (on Windows the system's own reason, as the program has words for it).
int openForReading(QFile &file);

// Reads the whole file at `path` into *bytes. 0 when it was read, else why not as an errno value:
// ENOENT when nothing is at that name, EISDIR for a folder, EACCES, EIO... (on Windows the
// system's own reason, as the program has words for it).
int readWholeFile(const QString &path, QByteArray *bytes);

// The cause of a failed file operation from its error number, in the program's words
// (ErrorTexts::fileError); 0, no number known, is a plain "ошибка записи".
QString fileErrorCause(int errorNumber);
FileWriteError::Reason fileErrorReason(int errorNumber);
