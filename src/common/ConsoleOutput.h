// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text for the console: help, the version, mistakes on the command line, the lines of a run
// without a window. On Windows a console gets its characters as Unicode (Cyrillic reads right
// whatever the console's code page), anything else (a file, a pipe) gets UTF-8; elsewhere the
// text goes in the locale's encoding.
#include <QString>
#include <QStringList>
#include <cstdio>

// Writes `text` as it stands (no line break added) and flushes the stream.
void writeConsoleText(std::FILE *stream, const QString &text);

// Whether the stream is a terminal or console window (progress lines are shown only there).
bool isTerminal(std::FILE *stream);

// Windows: a program with a window of its own has no console; started from one (cmd,
// PowerShell) for an answer on the command line, it writes into the console it was started from,
// unless its output already goes elsewhere. Elsewhere nothing to do.
void attachToParentConsole();

// The program's arguments as the system gave them, before any QCoreApplication exists: on Windows
// from the wide command line (a name in any alphabet survives), elsewhere decoded from argv.
QStringList commandLineArguments(int argc, char **argv);
