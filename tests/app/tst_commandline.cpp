/*
 * Checks a command-line parser against a table of argument lists. One parser object reads a list
 * twice, first leaving Qt's own options to Qt and then strictly, and both resulting actions are
 * compared with the table. The message left by the strict reading must end with the hint to the
 * help option, and begin with the row's text where one is given; when that reading succeeds, it
 * must be empty. A separate test looks at the version and help texts.
 */
#include "app/CommandLine.h"

#include <QTest>

using Action = CommandLine::Action;
using Unknown = CommandLine::Unknown;

// Lets Action travel inside a QVariant, which the table's columns and QFETCH rely on.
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
        auto row = [](const char *name, QStringList args, Action before, Action strict, QString error = {}) {
            // The program's own path goes first, as in argv, so that a row lists just what the
            // user typed after it.
            args.prepend(u"/usr/bin/quorvane"_qs);
            QTest::newRow(name) << args << before << strict << error;
        };
        row("nothing", {}, Action::OpenWindow, Action::OpenWindow);
        row("--help", { u"--help"_qs }, Action::ShowHelp, Action::ShowHelp);
        row("-h", { u"-h"_qs }, Action::ShowHelp, Action::ShowHelp);
        row("--version", { u"--version"_qs }, Action::ShowVersion, Action::ShowVersion);
        row("-v", { u"-v"_qs }, Action::ShowVersion, Action::ShowVersion);
        row("help wins over version", { u"--version"_qs, u"--help"_qs }, Action::ShowHelp, Action::ShowHelp);
        // A Qt option with its value is left to QApplication; read strictly it is a mistake.
        row("Qt's -platform", { u"-platform"_qs, u"offscreen"_qs }, Action::OpenWindow, Action::Fail,
            u"Неизвестный параметр \"platform\"."_qs);
        row("Qt's -reverse is not -r -e -v …", { u"-reverse"_qs }, Action::OpenWindow, Action::Fail,
            u"Неизвестный параметр \"reverse\"."_qs);
        row("version beside a Qt option", { u"--version"_qs, u"-style"_qs, u"fusion"_qs }, Action::OpenWindow,
            Action::Fail, u"Неизвестный параметр \"style\"."_qs);
        // Without an unknown option nothing can explain an extra argument: a mistake at once.
        row("extra argument", { u"log.adi"_qs }, Action::Fail, Action::Fail, u"Лишний аргумент \"log.adi\"."_qs);
        row("Qt's option with two dashes", { u"--platform"_qs, u"offscreen"_qs }, Action::OpenWindow, Action::Fail,
            u"Неизвестный параметр \"platform\"."_qs);
        row("Qt's -nograb", { u"-nograb"_qs }, Action::OpenWindow, Action::Fail, u"Неизвестный параметр \"nograb\"."_qs);
        // An option neither this program nor Qt reads is a mistake before any display is needed.
        row("unknown long option", { u"--bogus"_qs }, Action::Fail, Action::Fail,
            u"Неизвестный параметр \"bogus\"."_qs);
        row("unknown option beside a Qt option", { u"-style"_qs, u"fusion"_qs, u"--bogus"_qs }, Action::Fail,
            Action::Fail, u"Неизвестный параметр \"bogus\"."_qs);
        row("unknown single-dash word", { u"-bogus"_qs }, Action::Fail, Action::Fail,
            u"Неизвестный параметр \"bogus\"."_qs);
        // The row gives no error text, so parse() checks just the closing help hint here.
        row("value given to --version", { u"--version=2"_qs }, Action::Fail, Action::Fail);
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(Action, beforeQt);
        QFETCH(Action, strict);
        QFETCH(QString, error);
        CommandLine line;
        // The order matters: the strict reading runs on the same object and has to replace the
        // first result. For "--platform offscreen" OpenWindow must turn into Fail.
        QCOMPARE(line.parse(arguments, Unknown::LeaveQtOptionsToQt), beforeQt);
        QCOMPARE(line.parse(arguments, Unknown::Strict), strict);
        // The text examined from here on is that of the strict reading, the last one made; the
        // first reading is judged by its action alone.
        if (strict == Action::Fail) {
            QVERIFY2(line.errorText().endsWith(u"\nСправка: quorvane --help"_qs), qPrintable(line.errorText()));
            if (!error.isEmpty())
                QVERIFY2(line.errorText().startsWith(error), qPrintable(line.errorText()));
        } else {
            QCOMPARE(line.errorText(), QString());
        }
    }

    void helpAndVersion_texts()
    {
        CommandLine line;
        // The macro must expand to a string literal, since QStringLiteral accepts nothing else.
        QCOMPARE(line.versionText(), u"Quorvane "_qs + QStringLiteral(QUORVANE_TEST_VERSION));
        const QString help = line.helpText();
        QVERIFY2(help.contains(u"--help"_qs) && help.contains(u"--version"_qs), qPrintable(help));
        QVERIFY2(help.contains(u"Пакетная загрузка изображений eQSL-карточек"_qs), qPrintable(help));
    }
};

// This macro creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
