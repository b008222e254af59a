#pragma once
// The program's command line. Without options the program opens its window; "--help" and
// "--version" are answered on the console and need no display.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class CommandLine
{
public:
    enum class Action { OpenWindow, ShowHelp, ShowVersion, Fail };

    // Before QApplication exists its own options (-platform, -style, -display …) are still in
    // the list: with LeaveUnknownToQt an option this program does not know is taken for one of
    // them and the answer is OpenWindow; the list QApplication leaves is then read Strict.
    enum class Unknown { Strict, LeaveUnknownToQt };

    CommandLine();

    Action parse(const QStringList &arguments, Unknown unknown = Unknown::Strict);
    // Prints the answer to an action other than OpenWindow (help and version on stdout, an error
    // on stderr) and gives the exit code. Needs a QCoreApplication (the usage line names it).
    int answer(Action action) const;

    QString helpText() const;
    QString versionText() const;  // "Quorvane 1.0.0"
    QString errorText() const;    // of the last Fail, with a pointer to --help

    // argv as the list QCoreApplication would make of it, for reading before it exists.
    static QStringList fromArgv(int argc, char **argv);

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
    QString m_error;
};
