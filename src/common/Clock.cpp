// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Clock.h"

#include <chrono>
#include <thread>

quint32 SteadyClock::tickCount()
{
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the count wraps to 0 about every 49.7 days; only
    // differences mean anything.
    return static_cast<quint32>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool SteadyClock::sleepFor(quint32 ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
}
