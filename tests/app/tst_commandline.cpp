// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CommandLine.h"

#include <QTest>

using namespace Qt::StringLiterals;

using Action = CommandLine::Action;
using Unknown = CommandLine::Unknown;

// Checks how CommandLine reads an argument list in its two modes: LeaveQtOptionsToQt, which
// tolerates Qt's options, and Strict, which rejects them. Each row of parse_data holds the
// arguments, the action expected from either mode and the expected start of the error texts; parse
// runs both modes in turn on one CommandLine object. Declaring the metatype lets an Action be a
// column of that table. The texts for help and version are checked apart from the table.
Q_DECLARE_METATYPE(CommandLine::Action)

// What each command line asks for, before QApplication exists (Qt's own options still in the
// list) and after it has taken them out.
class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<Action>("beforeQt");
        QTest::addColumn<Action>("strict");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("beforeQtError"); // when it differs from the strict one
        // Puts a program path in front, as in a real argument list. The values must be streamed in
        // the order of the addColumn calls. An empty beforeError repeats the strict text, so a row
        // names a second text only where the two modes differ.
        auto row = [](const char *name, QStringList args, Action before, Action strict, QString error = {},
                       QString beforeError = {}) {
            args.prepend(u"/usr/bin/quorvane"_s);
            QTest::newRow(name) << args << before << strict << error
                                << (beforeError.isEmpty() ? error : beforeError);
        };
        row("nothing", {}, Action::OpenWindow, Action::OpenWindow);
        row("--help", { u"--help"_s }, Action::ShowHelp, Action::ShowHelp);
        row("-h", { u"-h"_s }, Action::ShowHelp, Action::ShowHelp);
        row("--version", { u"--version"_s }, Action::ShowVersion, Action::ShowVersion);
        row("-v", { u"-v"_s }, Action::ShowVersion, Action::ShowVersion);
        // The version option comes first here, so precedence decides and not position.
        row("help wins over version", { u"--version"_s, u"--help"_s }, Action::ShowHelp, Action::ShowHelp);
        // A Qt option with its value is left to QApplication; read strictly it is a mistake.
        row("Qt's -platform", { u"-platform"_s, u"offscreen"_s }, Action::OpenWindow, Action::Fail,
            u"Неизвестный параметр \"platform\"."_s);
        row("Qt's -reverse is not -r -e -v …", { u"-reverse"_s }, Action::OpenWindow, Action::Fail,
            u"Неизвестный параметр \"reverse\"."_s);
        // Beside a Qt option even --version is put off: the first mode answers OpenWindow. Strict
        // then fails, because the Qt option is still in the list.
        row("version beside a Qt option", { u"--version"_s, u"-style"_s, u"fusion"_s }, Action::OpenWindow,
            Action::Fail, u"Неизвестный параметр \"style\"."_s);
        // Without an unknown option nothing can explain an extra argument: a mistake at once.
        row("extra argument", { u"log.adi"_s }, Action::Fail, Action::Fail,
            u"Лишний аргумент \"log.adi\"."_s);
        // Two dashes are accepted for a Qt option as well as one, and the strict error names the
        // option without them.
        row("Qt's option with two dashes", { u"--platform"_s, u"offscreen"_s }, Action::OpenWindow,
            Action::Fail, u"Неизвестный параметр \"platform\"."_s);
        row("Qt's -nograb", { u"-nograb"_s }, Action::OpenWindow, Action::Fail,
            u"Неизвестный параметр \"nograb\"."_s);
        // An option neither this program nor Qt reads is a mistake before any display is needed.
        row("unknown long option", { u"--bogus"_s }, Action::Fail, Action::Fail,
            u"Неизвестный параметр \"bogus\"."_s);
        // The value "fusion" is not taken for an extra argument. Both modes name "bogus", although
        // "style" stands before it.
        row("unknown option beside a Qt option", { u"-style"_s, u"fusion"_s, u"--bogus"_s }, Action::Fail,
            Action::Fail, u"Неизвестный параметр \"bogus\"."_s);
        row("unknown single-dash word", { u"-bogus"_s }, Action::Fail, Action::Fail,
            u"Неизвестный параметр \"bogus\"."_s);
        // Gives no error text, so parse checks only the action and the closing help line.
        row("value given to --version", { u"--version=2"_s }, Action::Fail, Action::Fail);
        // A mistake beside Qt's options is answered before QApplication, which without a display
        // would end the process instead.
        row("Qt's -style without its value", { u"-style"_s }, Action::Fail, Action::Fail,
            u"Неизвестный параметр \"style\"."_s, u"Параметру \"-style\" не задано значение."_s);
        // The option is known but its value is missing, so the first mode complains about the
        // value and quotes the option as typed, dashes included. Strict knows no such option and
        // calls it unknown.
        row("Qt's --platform without its value", { u"--version"_s, u"--platform"_s }, Action::Fail,
            Action::Fail, u"Неизвестный параметр \"platform\"."_s,
            u"Параметру \"--platform\" не задано значение."_s);
        // "fusion" is used up as the value of -style, which leaves "extra" as the surplus word.
        row("extra argument after a Qt option's value", { u"-style"_s, u"fusion"_s, u"extra"_s },
            Action::Fail, Action::Fail, u"Неизвестный параметр \"style\"."_s,
            u"Лишний аргумент \"extra\"."_s);
        row("Qt's -style=fusion", { u"-style=fusion"_s }, Action::OpenWindow, Action::Fail,
            u"Неизвестный параметр \"style\"."_s);
        // The value is joined by "=", so the next word is not consumed as one and counts as extra.
        row("Qt's -style=fusion and an extra argument", { u"-style=fusion"_s, u"extra"_s }, Action::Fail,
            Action::Fail, u"Неизвестный параметр \"style\"."_s, u"Лишний аргумент \"extra\"."_s);
        // -reverse takes no value, so -platform after it is read as an option in its own right.
        // Strict reports the first of the two.
        row("Qt's options without and with a value", { u"-reverse"_s, u"-platform"_s, u"offscreen"_s },
            Action::OpenWindow, Action::Fail, u"Неизвестный параметр \"reverse\"."_s);
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, beforeQt);
        QFETCH(Action, strict);
        QFETCH(QString, error);
        QFETCH(QString, beforeQtError);
        CommandLine line;
        // Runs before the strict parse on the same object. In rows with two different errors the
        // second check therefore also shows that the later text replaces the earlier one.
        QCOMPARE(line.parse(arguments, Unknown::LeaveQtOptionsToQt), beforeQt);
        if (beforeQt == Action::Fail) {
            QVERIFY2(
                line.errorText().endsWith(u"\nСправка: quorvane --help"_s), qPrintable(line.errorText()));
            // Empty only when the row gave neither text.
            if (!beforeQtError.isEmpty())
                QVERIFY2(line.errorText().startsWith(beforeQtError), qPrintable(line.errorText()));
        }
        QCOMPARE(line.parse(arguments, Unknown::Strict), strict);
        if (strict == Action::Fail) {
            QVERIFY2(
                line.errorText().endsWith(u"\nСправка: quorvane --help"_s), qPrintable(line.errorText()));
            if (!error.isEmpty())
                QVERIFY2(line.errorText().startsWith(error), qPrintable(line.errorText()));
        } else {
            // A successful parse must leave no error text.
            QCOMPARE(line.errorText(), QString());
        }
    }

    void helpAndVersion_texts()
    {
        CommandLine line;
        QCOMPARE(line.versionText(), u"Quorvane "_s + QStringLiteral(QUORVANE_TEST_VERSION));
        // Only fragments are looked for, so the rest of the help can be reworded freely, whereas
        // the version line must match exactly.
        const QString help = line.helpText();
        QVERIFY2(help.contains(u"--help"_s) && help.contains(u"--version"_s), qPrintable(help));
        QVERIFY2(help.contains(u"Пакетная загрузка изображений eQSL-карточек"_s), qPrintable(help));
    }
};

// Runs on QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
