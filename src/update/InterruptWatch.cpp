// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/InterruptWatch.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <QMetaObject>
#include <QPointer>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
namespace {
// The console handler receives only an event code, so it finds the watch through this global,
// which holds one watch at a time.
InterruptWatch *g_watch = nullptr;

BOOL WINAPI consoleHandler(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE;
    if (InterruptWatch *w = g_watch) // runs on a thread of its own: hand over to the watch's
        QMetaObject::invokeMethod(w, "deliver", Qt::QueuedConnection);
    // For Ctrl+C and Ctrl+Break, TRUE keeps the default handler from ending the process.
    return TRUE;
}
} // namespace

struct InterruptWatch::Impl
{
};

InterruptWatch::InterruptWatch(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    g_watch = this;
    SetConsoleCtrlHandler(consoleHandler, TRUE);
}

InterruptWatch::~InterruptWatch()
{
    SetConsoleCtrlHandler(consoleHandler, FALSE);
    g_watch = nullptr;
}
#else
namespace {
// onSignal writes to [1] and the notifier reads [0]; -1 means no pair is open.
int g_pipe[2] = { -1, -1 };

extern "C" void onSignal(int)
{
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

struct InterruptWatch::Impl
{
    struct sigaction oldInt = {};
    struct sigaction oldTerm = {};
    std::unique_ptr<QSocketNotifier> notifier;
};

InterruptWatch::InterruptWatch(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Impl>())
{
    // On failure no handler is installed, and [0] stays -1, so the destructor restores nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    // Non-blocking lets the read loop end once drained and keeps a full buffer from blocking the
    // signal handler.
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    d->notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        ssize_t n = 0;
        while ((n = ::read(g_pipe[0], buffer, sizeof buffer)) > 0) {
            // One byte is one signal: two bytes read together still give counts 1 and 2.
            for (ssize_t i = 0; i < n; ++i)
                deliver();
        }
    });
    // Installed last, when the pair and its reader already exist.
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, &d->oldInt);
    ::sigaction(SIGTERM, &sa, &d->oldTerm);
}

InterruptWatch::~InterruptWatch()
{
    if (g_pipe[0] < 0)
        return;
    ::sigaction(SIGINT, &d->oldInt, nullptr);
    ::sigaction(SIGTERM, &d->oldTerm, nullptr);
    // The old handlers are back by now, so no new signal writes to a closed descriptor; the
    // notifier goes before the descriptor it watches.
    d->notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}
#endif

void InterruptWatch::deliver()
{
    // runUpdateAll stops gently on count 1 and at once on later ones.
    Q_EMIT interrupted(++m_count);
}
