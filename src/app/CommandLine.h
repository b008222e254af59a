// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's command line. Without options the program opens its window; "--help" and
// "--version" are answered on the console and need no display; "--update-all" runs without a
// window (UpdateAllCli.h).
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class CommandLine
{
public:
    enum class Action { OpenWindow, ShowHelp, ShowVersion, UpdateAll, Fail };

    // Before QApplication exists its own options (-platform, -style, -display …) are still in
    // the list: with LeaveQtOptionsToQt one of them (with the value it may take) gives the
    // answer OpenWindow, and the list QApplication leaves is then read Strict. An option
    // neither reads is a mistake at once: the answer must not wait for a display.
    enum class Unknown { Strict, LeaveQtOptionsToQt };

    CommandLine();

    Action parse(const QStringList &arguments, Unknown unknown = Unknown::Strict);
    // Prints the answer to an action other than OpenWindow (help and version on stdout, an error
    // on stderr) and gives the exit code (2 for a mistake in the command line); UpdateAll runs
    // the update without a window. Needs a QCoreApplication (the usage line names it).
    int answer(Action action) const;

    QString helpText() const;
    QString versionText() const; // "Quorvane 1.0.0"
    QString errorText() const; // of the last Fail, with a pointer to --help

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QCommandLineOption m_updateAll;
    QString m_error;
};
