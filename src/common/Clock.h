// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <QtGlobal>

// The millisecond tick counter and the way an operation waits on it. The real clock
// waits on the operation's thread (interruptibly); tests pass a fake clock whose wait
// simply advances its time, so no test sleeps for real.
class Clock
{
public:
    virtual ~Clock() = default;
    // Unsigned 32-bit milliseconds; differences are taken modulo 2^32.
    virtual quint32 tickCount() = 0;
    // Waits about `ms` milliseconds. Returns false when the wait was interrupted
    // (the operation is being stopped); the caller then stops waiting.
    virtual bool sleepFor(quint32 ms) = 0;
};

// steady_clock truncated to 32 bits; sleeps the calling thread (never use it on the UI thread).
// Operations use Job::clock(), whose waits end at once when the operation stops.
class SteadyClock : public Clock
{
public:
    quint32 tickCount() override;
    bool sleepFor(quint32 ms) override;
};

// Deterministic clock for tests: sleepFor() advances the time by exactly the amount asked.
class FakeClock : public Clock
{
public:
    explicit FakeClock(quint32 start = 0)
        : m_now(start)
    {
    }
    quint32 tickCount() override { return m_now; }
    bool sleepFor(quint32 ms) override
    {
        m_now += ms;
        m_slept += ms;
        return true;
    }
    void advance(quint32 ms) { m_now += ms; }
    quint64 totalSlept() const { return m_slept; }

private:
    quint32 m_now;
    quint64 m_slept = 0;
};
