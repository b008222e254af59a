/*
 * Writes text to a standard stream, tells whether a stream is a console, and decodes the program's
 * arguments, once for Windows and once for other systems. On Windows the writing and the terminal
 * test both ask consoleOf(), so they agree on what a console is. Attaching to the parent's console
 * has to come before the first write meant for it, since that step points stdout and stderr there.
 */
#include "common/ConsoleOutput.h"

#include <QString>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#ifdef Q_OS_WIN

namespace {
HANDLE consoleOf(std::FILE *stream)
{
    const int fd = _fileno(stream);
    if (fd < 0)
        return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    // A pipe or a file is never a console, whatever GetConsoleMode says of it (Wine answers yes
    // for a pipe while the process has a console, and WriteConsoleW then converts to a code page).
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_CHAR
        || !GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}
} // namespace

void writeConsoleText(std::FILE *stream, const QString &text)
{
    // Text still held in the stdio buffer goes out first, because WriteConsoleW bypasses that
    // buffer and would overtake it.
    std::fflush(stream);
    if (const HANDLE console = consoleOf(stream)) {
        const auto *at = reinterpret_cast<const wchar_t *>(text.utf16());
        DWORD left = DWORD(text.size());
        while (left > 0) {
            DWORD written = 0;
            // One call may take only part of the text, so the loop continues after the units
            // written; a failed or empty write ends it, or it would never finish.
            if (!WriteConsoleW(console, at, left, &written, nullptr) || written == 0)
                return;
            at += written;
            left -= written;
        }
        return;
    }
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE *stream)
{
    return consoleOf(stream) != nullptr;
}

void attachToParentConsole()
{
    auto redirected = [](DWORD which) {
        const HANDLE h = GetStdHandle(which);
        return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
    };
    const bool out = redirected(STD_OUTPUT_HANDLE);
    const bool err = redirected(STD_ERROR_HANDLE);
    // AttachConsole also fails when the parent has no console or this process already has one; the
    // streams then stay as they are.
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!out)
        std::freopen("CONOUT$", "w", stdout);
    if (!err)
        std::freopen("CONOUT$", "w", stderr);
}

QStringList commandLineArguments(int, char **)
{
    QStringList list;
    int count = 0;
    wchar_t **args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args)
        return list;
    for (int i = 0; i < count; ++i)
        list.append(QString::fromWCharArray(args[i]));
    // The array and its strings are one block, so a single LocalFree after the copying releases
    // both.
    LocalFree(args);
    return list;
}

#else

void writeConsoleText(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

bool isTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

void attachToParentConsole() { }

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.append(QString::fromLocal8Bit(argv[i]));
    return list;
}

#endif
