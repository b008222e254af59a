// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Pacing.h"

void waitSince(quint32 &stamp, quint32 ms, Clock &clock)
{
    if (ms > 0) {
        for (;;) {
            const quint32 elapsed = clock.tickCount() - stamp; // modulo 2^32
            if (elapsed >= ms)
                break;
            if (!clock.sleepFor(ms - elapsed))
                break; // the operation is stopping
        }
    }
    stamp = clock.tickCount();
}
