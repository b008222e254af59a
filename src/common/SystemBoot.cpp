// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/SystemBoot.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <ctime>
#endif

std::optional<QDateTime> systemBootTime()
{
    // The time since the start counts the time asleep too: a laptop that was suspended has not
    // started again.
#if defined(Q_OS_WIN)
    const qint64 sinceBootMs = qint64(GetTickCount64());
#elif defined(Q_OS_LINUX)
    timespec t {};
    if (::clock_gettime(CLOCK_BOOTTIME, &t) != 0)
        return std::nullopt;
    const qint64 sinceBootMs = qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
#else
    const qint64 sinceBootMs = -1;
#endif
    if (sinceBootMs < 0)
        return std::nullopt;
    return QDateTime::currentDateTimeUtc().addMSecs(-sinceBootMs);
}

bool writtenBeforeBoot(const QDateTime &modified)
{
    const std::optional<QDateTime> boot = systemBootTime();
    return boot && modified.isValid() && modified < *boot;
}
