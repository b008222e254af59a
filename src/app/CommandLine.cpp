#include "app/CommandLine.h"

#include "settings/Settings.h"
#include "update/UpdateAllCli.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {
const char *const UpdateAllOption = "update-all";
}

bool wantsCommandLineRun(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--update-all") == 0)
            return true;
    }
    return false;
}

int runCommandLine(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The same name as the window's: the user's config folder (key file, settings) is found by it.
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));

    QCommandLineParser parser;
    const QCommandLineOption updateAll(QString::fromLatin1(UpdateAllOption),
        QStringLiteral("Получить новое для всех учетных записей без окна."));
    parser.addOption(updateAll);
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString why = parser.errorText().isEmpty()
            ? QStringLiteral("Лишние аргументы: ") + parser.positionalArguments().join(u' ')
            : parser.errorText();
        std::fputs(
            (why + QStringLiteral("\nИспользование: quorvane [--update-all]\n")).toLocal8Bit().constData(),
            stderr);
        return 2;
    }
    return runUpdateAll(Settings::defaultPath(), stdout, stderr, isTerminal(stdout));
}
