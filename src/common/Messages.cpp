#include "common/Messages.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex sinkMutex;
MessageSink &sink()
{
    static MessageSink s;
    return s;
}

void deliver(MessageKind kind, const QString &text)
{
    MessageSink s;
    {
        std::lock_guard lock(sinkMutex);
        s = sink();
    }
    if (s) {
        s(kind, text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
}  // namespace

void setMessageSink(MessageSink s)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(s);
}

void showMessage(const QString &text) { deliver(MessageKind::Info, text); }
void showError(const QString &text) { deliver(MessageKind::Error, text); }
