// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Messages.h"

#include "common/ConsoleOutput.h"

#include <cstdio>
#include <mutex>

namespace {
// Passes each message to the installed sink, or to stderr while none is set; the mutex lets one
// thread replace the sink while another sends.
std::mutex sinkMutex;
MessageSink &sink()
{
    static MessageSink s;
    return s;
}

void deliver(MessageKind kind, const QString &text)
{
    // The copy is called after the lock is released: a sink that itself sends a message would
    // otherwise deadlock on the mutex.
    MessageSink s;
    {
        std::lock_guard lock(sinkMutex);
        s = sink();
    }
    if (s) {
        s(kind, text);
        return;
    }
    writeConsoleText(stderr, text + u'\n');
}
} // namespace

void setMessageSink(MessageSink s)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(s);
}

void showMessage(const QString &text)
{
    deliver(MessageKind::Info, text);
}
void showError(const QString &text)
{
    deliver(MessageKind::Error, text);
}
