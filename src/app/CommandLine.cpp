// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include "common/ConsoleOutput.h"
#include "common/VersionInfo.h"
#include "settings/Settings.h"
#include "update/UpdateAllCli.h"

#include <QFileInfo>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
// The options QApplication and its platforms read from the command line (Qt's documentation of
// QGuiApplication and QApplication, and the X11 platform's own), without their dashes.
bool isQtOption(const QString &name)
{
    static const QStringList names { u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s,
        u"qmljsdebugger"_s, u"qwindowgeometry"_s, u"geometry"_s, u"qwindowicon"_s, u"icon"_s,
        u"qwindowtitle"_s, u"title"_s, u"reverse"_s, u"session"_s, u"testability"_s, u"display"_s, u"name"_s,
        u"visual"_s, u"ncols"_s, u"cmap"_s, u"nograb"_s, u"dograb"_s, u"sync"_s, u"style"_s, u"stylesheet"_s,
        u"widgetcount"_s };
    return names.contains(name);
}

// Those of them that take the next argument as their value ("-style fusion"), unless it is
// given after "=" ("-style=fusion").
bool qtOptionTakesValue(const QString &name)
{
    static const QStringList names { u"platform"_s, u"platformpluginpath"_s, u"platformtheme"_s, u"plugin"_s,
        u"qmljsdebugger"_s, u"qwindowgeometry"_s, u"geometry"_s, u"qwindowicon"_s, u"icon"_s,
        u"qwindowtitle"_s, u"title"_s, u"session"_s, u"display"_s, u"name"_s, u"visual"_s, u"ncols"_s,
        u"style"_s, u"stylesheet"_s };
    return names.contains(name);
}

// The arguments without Qt's options and their values, as QApplication will leave them; empty
// with `*missing` set to the option when one that takes a value comes last.
QStringList withoutQtOptions(const QStringList &arguments, QString *missing)
{
    QStringList rest;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        if (i == 0 || !arg.startsWith(u'-') || arg == u"--"_s) {
            rest.append(arg);
            continue;
        }
        QString name = arg.mid(arg.startsWith(u"--"_s) ? 2 : 1);
        const bool inlineValue = name.contains(u'=');
        name = name.section(u'=', 0, 0);
        if (!isQtOption(name)) {
            rest.append(arg);
            continue;
        }
        if (!inlineValue && qtOptionTakesValue(name)) {
            if (i + 1 == arguments.size()) {
                *missing = arg;
                return {};
            }
            ++i;
        }
    }
    return rest;
}
} // namespace

CommandLine::CommandLine()
    : m_help({ u"h"_s, u"help"_s }, u"Показать эту справку и выйти."_s)
    , m_version({ u"v"_s, u"version"_s }, u"Показать версию программы и выйти."_s)
    , m_updateAll(u"update-all"_s,
          u"Получить новое для всех проверенных учетных записей без окна: новые "
          "подтверждения и изображения их карточек."_s)
{
    // Single-dash words are read whole, as Qt reads its own options ("-platform", not "-p -l …").
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setApplicationDescription(VersionInfo().comments());
    m_parser.addOption(m_help);
    m_parser.addOption(m_version);
    m_parser.addOption(m_updateAll);
}

CommandLine::Action CommandLine::parse(const QStringList &arguments, Unknown unknown)
{
    m_error.clear();
    const bool parsed = m_parser.parse(arguments);
    const QStringList extra = m_parser.positionalArguments();
    if (!parsed || !extra.isEmpty()) {
        // A value after one of Qt's options ("-style fusion") reads as an extra argument too.
        // A run without a window takes none of Qt's options: anything unknown there is a mistake.
        const QStringList unknownNames = m_parser.unknownOptionNames();
        const auto notQt = std::find_if(unknownNames.cbegin(), unknownNames.cend(),
            [](const QString &name) { return !isQtOption(name); });
        QString missing;
        if (unknown == Unknown::LeaveQtOptionsToQt && !unknownNames.isEmpty() && notQt == unknownNames.cend()
            && !arguments.contains(u"--update-all"_s)) {
            // Only Qt's options: whatever they leave must read strictly, and each must have its
            // value. Otherwise QApplication would be made for nothing, and without a display it
            // ends the process instead of answering the mistake.
            const QStringList rest = withoutQtOptions(arguments, &missing);
            if (missing.isEmpty()) {
                CommandLine strict;
                if (strict.parse(rest) != Action::Fail)
                    return Action::OpenWindow;
                m_error = strict.errorText();
                return Action::Fail;
            }
        }
        if (!missing.isEmpty())
            m_error = u"Параметру \"%1\" не задано значение."_s.arg(missing);
        else if (!unknownNames.isEmpty())
            m_error = u"Неизвестный параметр \"%1\"."_s.arg(
                notQt != unknownNames.cend() ? *notQt : unknownNames.constFirst());
        else if (!extra.isEmpty())
            m_error = u"Лишний аргумент \"%1\"."_s.arg(extra.constFirst());
        else
            m_error = m_parser.errorText();
        const QString program
            = arguments.isEmpty() ? u"quorvane"_s : QFileInfo(arguments.constFirst()).fileName();
        m_error += u"\nСправка: %1 --help"_s.arg(program);
        return Action::Fail;
    }
    if (m_parser.isSet(m_help))
        return Action::ShowHelp;
    if (m_parser.isSet(m_version))
        return Action::ShowVersion;
    if (m_parser.isSet(m_updateAll))
        return Action::UpdateAll;
    return Action::OpenWindow;
}

int CommandLine::answer(Action action) const
{
    auto print = [](std::FILE *to, const QString &text) {
        writeConsoleText(to, text.endsWith(u'\n') ? text : text + u'\n');
    };
    switch (action) {
    case Action::ShowHelp:
        print(stdout, helpText());
        return 0;
    case Action::ShowVersion:
        print(stdout, versionText());
        return 0;
    case Action::Fail:
        print(stderr, errorText());
        return 2; // the usual status of a usage mistake, apart from a run that failed (1)
    case Action::UpdateAll:
        return runUpdateAll(Settings::defaultPath(), stdout, stderr, isTerminal(stdout));
    case Action::OpenWindow:
        break;
    }
    return 0;
}

QString CommandLine::helpText() const
{
    return m_parser.helpText();
}

QString CommandLine::versionText() const
{
    const VersionInfo info;
    return info.productName() + u' ' + info.fileVersion();
}

QString CommandLine::errorText() const
{
    return m_error;
}
