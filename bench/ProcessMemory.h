// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The memory of this process as the kernel counts it, for the benchmarks' memory figures.
#include <QByteArray>
#include <QFile>

using namespace Qt::StringLiterals;

namespace ProcessMemory {
// VmRSS / VmHWM (resident now / its high-water mark) in kB, -1 when unknown.
inline qint64 statusKb(const char *key)
{
    QFile f(u"/proc/self/status"_s);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Sets the high-water mark back to the resident size (writing "5" to clear_refs).
inline bool resetPeak()
{
    QFile f(u"/proc/self/clear_refs"_s);
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}
} // namespace ProcessMemory
