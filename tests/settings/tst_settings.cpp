// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"
#include "common/SafeFile.h"
#include "settings/PasswordVault.h"
#include "settings/ProgramFolders.h"
#include "settings/Settings.h"
#include "settings/WindowState.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

using testsupport::readAll;
using testsupport::writeAll;

namespace {
// Turns bare "\n" line ends into "\r\n", so that expected texts can be written readably and still
// match the file byte for byte. The input must not hold "\r\n" already, because "a\r\n" would come
// out as "a\r\r\n".
QString crlf(const QString &text)
{
    // QString::replace changes the string in place, so the work is done on a copy of the const
    // argument.
    QString s = text;
    return s.replace(u'\n', u"\r\n"_s);
}

// A date relative to today in the short form of the current DateText locale: 0 is today, -1
// yesterday, 10 ten days ahead. Tests that depend on the present date use it, so their rows don't
// expire as a constant date would.
QString dayText(int daysFromToday)
{
    return DateText::dateToText(QDate::currentDate().addDays(daysFromToday));
}

// The protected form changes with every save (fresh nonce); the rest of the file is exact.
QString maskPasswords(const QByteArray &bytes)
{
    // The pattern needs the "qv1:" prefix, at least one base64 character and the line end. An
    // empty "Password=" and a password left readable therefore pass through unmasked, and a
    // comparison with an expected text that holds "<protected>" fails on them.
    static const QRegularExpression protectedValue(u"Password=qv1:[A-Za-z0-9+/]+=*\r\n"_s);
    // As the file is read: UTF-8 after its mark, else the system's code page.
    const QString text = bytes.startsWith("\xEF\xBB\xBF")
        ? QString::fromUtf8(bytes.mid(3))
        : QStringDecoder(QStringConverter::System).decode(bytes);
    // QRegularExpression replacement works on a temporary copy, and the line end is put back with
    // the marker, since the pattern has consumed it.
    return QString(text).replace(protectedValue, u"Password=<protected>\r\n"_s);
}
#ifdef Q_OS_WIN
// The settings file as another Windows user or computer would have sealed it: every protected
// password's blob altered, which DPAPI then refuses to open.
QByteArray sealedElsewhere(QByteArray file)
{
    // The base64 text is captured without its "qv1:" prefix, so only the blob is decoded and
    // altered while the line keeps its shape.
    static const QRegularExpression sealed(u"Password=qv1:([A-Za-z0-9+/]+=*)\r\n"_s);
    QString text = QString::fromLatin1(file);
    // The iterator walks the text as it was when the match began, so replacing parts of "text"
    // inside the loop doesn't disturb it. Altering bytes leaves the blob's length unchanged, so
    // the new base64 is exactly as long as the old.
    auto it = sealed.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QByteArray blob = QByteArray::fromBase64(m.captured(1).toLatin1());
        // Alters at most the last 40 bytes. A blob of 200 bytes is changed from index 160 on; one
        // of 30 bytes gives max(0, -10) = 0 and is changed as a whole instead of being indexed
        // below zero.
        for (qsizetype i = std::max<qsizetype>(0, blob.size() - 40); i < blob.size(); ++i)
            blob[i] = char(blob[i] ^ 0x55); // the sealed bytes and their signature
        text.replace(m.captured(1), QString::fromLatin1(blob.toBase64()));
    }
    return text.toLatin1();
}
#endif
} // namespace

// Checks how settings, sealed passwords, program folders and window state survive being written
// and read back, including damaged, locked and missing files. Qt Test runs initTestCase once, then
// init before each data row, so a row starts in an empty folder while the vault's key file is
// shared by the whole run. The usual path is loadBytes to write and read a file, a change in
// memory, saveBytes, then a comparison of the bytes or of a second load. The DateText locale, the
// key file path and the current ProgramFolders outlive a single test, so a test that changes one
// puts it back.
class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // Holds the key file for the whole run, unlike "dir", which is replaced for each row.
    // Passwords sealed in one save can thus be opened by a later load, and tests that move or swap
    // the key must restore this one.
    QTemporaryDir keyDir;

    // Names a file inside the current row's folder. It dereferences "dir", so it may be used from
    // init onwards but not in a _data function, which runs before the first init.
    QString path(const QString &name = u"quorvane.ini"_s) const { return dir->filePath(name); }

    // Writes the bytes to the default file name in the row's folder and loads them from there. It
    // overwrites what an earlier call in the same row left at that path.
    Settings loadBytes(const QByteArray &bytes)
    {
        // QVERIFY contains a plain "return;", which doesn't compile in a function that returns a
        // value. The lambda gives it a void function to leave; a failure is recorded, and
        // loadBytes itself carries on.
        [&] { QVERIFY(writeAll(path(), bytes)); }();
        Settings s;
        s.load(path());
        return s;
    }

    // Saves to "out.ini", not to the file loadBytes wrote, so the input stays as it was. Tests
    // load "out.ini" again afterwards to check the round trip.
    QByteArray saveBytes(const Settings &s)
    {
        QString error;
        const bool ok = s.save(path(u"out.ini"_s), &error);
        // The save has already run; only the check sits in the lambda, for the same reason as in
        // loadBytes. The error text becomes the failure message.
        [&] { QVERIFY2(ok, qPrintable(error)); }();
        return readAll(path(u"out.ini"_s));
    }

    // A void helper, so a failed comparison ends the helper and marks the test as failed without
    // returning from the caller.
    static void verifyAccountCount(const Settings &s, int count) { QCOMPARE(s.accountCount(), count); }

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode moves Qt's writable standard locations, such as the config folder, to separate
        // test folders, so a run doesn't touch the user's own settings.
        QStandardPaths::setTestModeEnabled(true);
        // The expected short dates, such as "15.01.2017", are in the Russian form. Without a set
        // locale the date tests would depend on the machine they run on.
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        QVERIFY(keyDir.isValid());
        // Must come before the first save that seals a password, as the key file is made at this
        // path when it is first needed.
        PasswordVault::setKeyFilePath(keyDir.filePath(u"quorvane.key"_s));
    }

    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder with
    // everything in it. A row that took away write permission has to give it back, or that removal
    // would fail.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
    }

    void defaultPath_isExecutableWithIniExtension()
    {
        // Beside the program, or in the user's config folder when the program's folder is closed to us.
        const QString exeDir = QCoreApplication::applicationDirPath();
        // The expectation follows the folder's real permission, so the test holds in a writable
        // build folder as well as in a closed one. The file name comes from the test program's own
        // name, "tst_settings".
        const QString folder = QFileInfo(exeDir).isWritable()
            ? exeDir
            : QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QCOMPARE(Settings::defaultPath(), folder + u"/tst_settings.ini"_s);
    }

    // The program's folders in both modes, from the executable's path and the writable answer.
    void programFolders_portableOrInstalled_data()
    {
        // Columns: the executable's path, the answer given to the "is this folder writable"
        // question, and the expected settings file name. The paths need not exist. The extension
        // gives way to ".ini" with the letter case of the name kept, and a "-cli" ending is
        // dropped, so "quorvane-cli.exe" and "quorvane.exe" share "quorvane.ini".
        QTest::addColumn<QString>("exe");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<QString>("iniName");
        QTest::newRow("portable") << u"/opt/radio/quorvane"_s << true << u"quorvane.ini"_s;
        QTest::newRow("portable, extension replaced")
            << u"/opt/radio/Quorvane.exe"_s << true << u"Quorvane.ini"_s;
        QTest::newRow("installed") << u"/usr/bin/quorvane"_s << false << u"quorvane.ini"_s;
        QTest::newRow("installed, extension replaced")
            << u"/usr/bin/quorvane.bin"_s << false << u"quorvane.ini"_s;
        QTest::newRow("console twin, portable")
            << u"/opt/radio/quorvane-cli.exe"_s << true << u"quorvane.ini"_s;
        QTest::newRow("console twin, installed")
            << u"/usr/bin/quorvane-cli.exe"_s << false << u"quorvane.ini"_s;
    }

    // Windows' per-user installer puts the program in a folder the user may write; the
    // uninstaller beside it makes it an installed copy, and the console twin shares its settings.
    void programFolders_perUserInstall()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Answers "writable" for whatever folder is asked about, so the uninstaller file is the
        // only thing that differs between the two halves of the test.
        const auto writable = [](const QString &) { return true; };
        // The control case: the same folder and the same answer, but no uninstaller yet, gives a
        // portable copy.
        const ProgramFolders before(dir.filePath(u"quorvane.exe"_s), writable);
        QVERIFY(before.portable());
        QFile uninstaller(dir.filePath(u"uninstall.exe"_s));
        // Opening for writing creates an empty file. Its presence under this name is what counts,
        // not its content.
        QVERIFY(uninstaller.open(QIODevice::WriteOnly));
        uninstaller.close();
        // New objects are built now that the uninstaller exists. Both the window program and its
        // console twin must come out as installed and agree on one settings path in the config
        // folder.
        const ProgramFolders window(dir.filePath(u"quorvane.exe"_s), writable);
        const ProgramFolders console(dir.filePath(u"quorvane-cli.exe"_s), writable);
        QVERIFY(!window.portable());
        QCOMPARE(window.settingsPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/quorvane.ini"_s);
        QCOMPARE(console.settingsPath(), window.settingsPath());
        // The recommended card folder must lie outside the program's folder too, although that
        // folder is writable.
        QVERIFY(!window.recommendedStorage().startsWith(QDir::toNativeSeparators(dir.path())));
    }

    void programFolders_portableOrInstalled()
    {
        QFETCH(QString, exe);
        QFETCH(bool, writable);
        QFETCH(QString, iniName);
        QStringList asked;
        // The injected probe records each folder it is asked about and returns the row's answer,
        // so both modes can be tried without real folders or permissions.
        const ProgramFolders folders(exe, [&](const QString &folder) {
            asked.append(folder);
            return writable;
        });
        const QString exeDir = QFileInfo(exe).absolutePath();
        QCOMPARE(asked, QStringList { exeDir }); // decided once, about the program's own folder
        QCOMPARE(folders.portable(), writable);
        if (writable) {
            QCOMPARE(folders.settingsPath(), exeDir + u'/' + iniName);
            // Portable: the cards go beside the program. For "/opt/radio/quorvane" on Linux that
            // is "/opt/radio/eQSL"; the value is compared in native separators, since that is the
            // form the user sees.
            QCOMPARE(
                folders.recommendedStorage(), QDir::toNativeSeparators(exeDir) + QDir::separator() + u"eQSL");
            return;
        }
        // Installed: the settings path keeps forward slashes as Qt gives them, whereas the storage
        // folder below is compared in native form.
        QCOMPARE(folders.settingsPath(),
            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/' + iniName);
        // Installed: the cards go to the user's Pictures folder, inside the user's home.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        QCOMPARE(
            folders.recommendedStorage(), QDir::toNativeSeparators(pictures) + QDir::separator() + u"eQSL");
        QVERIFY2(QDir::fromNativeSeparators(folders.recommendedStorage()).startsWith(QDir::homePath() + u'/'),
            qPrintable(folders.recommendedStorage()));
        QVERIFY(!folders.recommendedStorage().startsWith(QDir::toNativeSeparators(exeDir)));
    }

    // A portable copy that moves (a USB stick under another drive letter) keeps its cards: a card
    // folder inside the program's folder is written relative to it and read back in the folder
    // the copy now lies in. Everything else, and every absolute value of an older file, stays.
    void storage_portableFolderIsKeptRelative_data()
    {
        // Two questions decide whether a folder is written relative: whether the program is
        // portable and whether the settings file is the one beside it. The rows turn each of them
        // off in turn, then vary where the card folder lies.
        QTest::addColumn<bool>("portable");
        QTest::addColumn<bool>("ownSettingsFile"); // else a settings file in another folder
        QTest::addColumn<QString>("folder"); // "<prog>" is the program's folder, "<out>" another one
        QTest::addColumn<QString>("inFile"); // the value written, "<prog>"/"<out>" as above
        // Relative values are written with native separators, so the expected text has to be put
        // together with the platform's own one.
        const QString sep = QDir::separator();
        QTest::newRow("inside the program folder")
            << true << true << u"<prog>/eQSL/R1ABC"_s << u"eQSL"_s + sep + u"R1ABC"_s;
        QTest::newRow("the program folder itself") << true << true << u"<prog>"_s << u"."_s;
        QTest::newRow("another folder") << true << true << u"<out>/R1ABC"_s << u"<out>/R1ABC"_s;
        // Guards against a plain text prefix test: ".../stick/Quorvane-cards/R1ABC" begins with
        // ".../stick/Quorvane" but isn't inside it, so it must stay absolute.
        QTest::newRow("a folder beside it whose name begins alike")
            << true << true << u"<prog>-cards/R1ABC"_s << u"<prog>-cards/R1ABC"_s;
        QTest::newRow("installed program")
            << false << true << u"<prog>/eQSL/R1ABC"_s << u"<prog>/eQSL/R1ABC"_s;
        QTest::newRow("a settings file elsewhere")
            << true << false << u"<out>/eQSL/R1ABC"_s << u"<out>/eQSL/R1ABC"_s;
    }
    void storage_portableFolderIsKeptRelative()
    {
        QFETCH(bool, portable);
        QFETCH(bool, ownSettingsFile);
        QFETCH(QString, folder);
        QFETCH(QString, inFile);
        QTemporaryDir root;
        const QString prog = root.filePath(u"stick/Quorvane"_s);
        const QString out = root.filePath(u"elsewhere"_s);
        QVERIFY(QDir().mkpath(prog) && QDir().mkpath(out));
        // Fills in the placeholders once the temporary folders are known. A text that is relative
        // after that, such as "." or "eQSL/R1ABC", is returned as it stands; an absolute one gets
        // native separators, as in the file.
        const auto native = [&](QString text) {
            text.replace(u"<prog>"_s, prog).replace(u"<out>"_s, out);
            return QDir::isRelativePath(text) ? text : QDir::toNativeSeparators(text);
        };
        const ProgramFolders program(
            prog + u"/quorvane.exe"_s, [portable](const QString &) { return portable; });
        // Replaces the program's folders for the whole process. Both the save and the load below
        // have to run under it, since the first shortens the path and the second expands it again.
        ProgramFolders::setCurrent(program);
        const QString ini = ownSettingsFile ? prog + u"/quorvane.ini"_s : out + u"/quorvane.ini"_s;
        Settings s;
        s.common.storageFolder = native(folder);
        s.accounts.push_back(
            Account { u"R1ABC"_s, QString(), QString(), QString(), QString(), native(folder) });
        QString error;
        const bool saved = s.save(ini, &error);
        Settings back;
        back.load(ini);
        // Back to the running program before the first check on the result: a failed check returns
        // at once and would otherwise leave the override to later tests.
        ProgramFolders::setCurrent(std::nullopt);
        QVERIFY2(saved, qPrintable(error));

        const QString text = QString::fromUtf8(readAll(ini));
        // Two hits are expected because the same folder is stored once in [Common] and once in
        // [R1ABC]. Counting whole "Storage=...\r\n" lines also rules out a longer path that merely
        // contains the expected one.
        QCOMPARE(text.count(u"Storage="_s + native(inFile) + u"\r\n"_s), 2);
        // Whatever form the file holds, memory has the full native path again after loading.
        QCOMPARE(back.common.storageFolder, native(folder));
        QCOMPARE(back.accounts.at(0).cardFolder, native(folder));
    }

    // The copy moved: the relative value is read in its new folder; an absolute one as it is.
    // Another settings file keeps a relative value as it stands.
    void storage_relativeValueFollowsTheSettingsFile_data()
    {
        QTest::addColumn<bool>("portableCopy");
        QTest::newRow("the portable copy's own file") << true;
        QTest::newRow("another settings file") << false;
    }
    void storage_relativeValueFollowsTheSettingsFile()
    {
        QFETCH(bool, portableCopy);
        QTemporaryDir moved;
        QTemporaryDir program;
        const QString ini = moved.filePath(u"quorvane.ini"_s);
        // In both rows the program counts as portable. They differ only in whether it lies in the
        // settings file's folder or in another one, which isolates the rule that a relative value
        // is expanded only for the copy's own file.
        ProgramFolders::setCurrent(
            ProgramFolders((portableCopy ? moved.path() : program.path()) + u"/quorvane.exe"_s,
                [](const QString &) { return true; }));
        // Four values cover the cases: a relative common folder, a relative account folder, an
        // absolute one, and an empty one, which has to stay empty rather than turn into the
        // program's folder.
        QVERIFY(writeAll(ini,
            "[Common]\r\nStorage=eQSL\r\n\r\n[R1ABC]\r\nStorage=eQSL/R1ABC\r\n\r\n"
            "[K1ABC]\r\nStorage=/data/eQSL/K1ABC\r\n\r\n[UA9XYZ]\r\nStorage=\r\n\r\n"));
        Settings s;
        s.load(ini);
        ProgramFolders::setCurrent(std::nullopt);
        // The expected value: under the folder the file lies in for the portable copy's own file,
        // the text unchanged otherwise.
        const auto inMoved = [&](const QString &relative) {
            return portableCopy ? QDir::toNativeSeparators(moved.filePath(relative)) : relative;
        };
        QCOMPARE(s.common.storageFolder, inMoved(u"eQSL"_s));
        QCOMPARE(s.accounts.size(), size_t(3));
        QCOMPARE(s.accounts[0].cardFolder, inMoved(u"eQSL/R1ABC"_s));
        QCOMPARE(s.accounts[1].cardFolder, u"/data/eQSL/K1ABC"_s);
        QCOMPARE(s.accounts[2].cardFolder, QString());
    }

    // Settings ask the program's folders for both answers, and so does a file without "Storage".
    void settings_followTheProgramFolders()
    {
        // The program counts as installed because the probe says its folder isn't writable; no
        // such program has to exist.
        const ProgramFolders installed(u"/usr/bin/quorvane"_s, [](const QString &) { return false; });
        ProgramFolders::setCurrent(installed);
        const QString defaultPath = Settings::defaultPath();
        const QString recommended = Settings::recommendedStorage();
        // [Common] is present without a "Storage" key, the case in which the recommended folder is
        // filled in. All three answers are collected while the override is in force and compared
        // after it is gone.
        const Settings s = loadBytes("[Common]\r\nQuality=80\r\n");
        ProgramFolders::setCurrent(std::nullopt);

        QCOMPARE(defaultPath, installed.settingsPath());
        QCOMPARE(recommended, installed.recommendedStorage());
        QCOMPARE(s.common.storageFolder, installed.recommendedStorage());
        // The running test program is portable again: its build folder is writable.
        QCOMPARE(Settings::recommendedStorage(),
            QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator() + u"eQSL");
    }

    // "Writable" is what the current user can do: root writes into a folder without write bits,
    // anyone else cannot; a missing folder or a file is never a writable folder. The probe
    // leaves nothing behind.
    void canCreateFileIn_asksTheFileSystem_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("expected");
        QTest::newRow("own folder") << u"folder"_s << true;
#ifdef Q_OS_UNIX
        // The expected answer is worked out at run time: true for an effective user id of 0, false
        // for others.
        QTest::newRow("folder without write bits") << u"read-only"_s << (geteuid() == 0);
#endif
        QTest::newRow("missing folder") << u"missing"_s << false;
        QTest::newRow("a file") << u"file"_s << false;
        QTest::newRow("empty path") << u"empty"_s << false;
    }

    void canCreateFileIn_asksTheFileSystem()
    {
        QFETCH(QString, kind);
        QFETCH(bool, expected);
        // The folder or file under test is created inside the row's temporary folder. For
        // "missing" and "empty" nothing is made; "empty" asks about an empty path instead.
        const QString folder = path(u"probe"_s);
        QString asked = folder;
        if (kind == u"folder" || kind == u"read-only")
            QVERIFY(QDir().mkpath(folder));
        if (kind == u"read-only")
            QVERIFY(QFile::setPermissions(
                folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        if (kind == u"file")
            QVERIFY(writeAll(folder, "x"));
        if (kind == u"empty")
            asked.clear();

        const bool writable = ProgramFolders::canCreateFileIn(asked);
        // Write permission returns before the comparison, so that the folder can be removed even
        // when the check fails.
        if (kind == u"read-only")
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(writable, expected);
        // Applies to the rows that made a real folder. The list includes hidden entries, so a
        // probe file left behind under a dotted name would show up.
        if (QFileInfo(folder).isDir())
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList());
    }

    void windowsEditorFile_readsAndSavesExactContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Mixes what a hand-edited file may contain: comments, blanks around names and values, a
        // hexadecimal number and two date forms. The rows hold the same text in different
        // encodings, so a single set of expected values serves them all.
        const QString text = crlf(u"; written by hand\n"
                                  "  [ Common ]  \n"
                                  "Storage = C:\\Карточки\\eQSL \n"
                                  "Recommend = 0\n"
                                  "Autonamed=1\n"
                                  "  Unique =  0\n"
                                  "\n"
                                  "Hints= 1\n"
                                  "Quality = 90\n"
                                  "Timeout = 0x1F4\n"
                                  "\n"
                                  ";  the account\n"
                                  "[ R1ABC ]\n"
                                  "Password = secret word\n"
                                  "From = 20170115\n"
                                  "Until = 15.01.2018\n"
                                  "Last =\n"
                                  "Storage = C:\\Карточки\\eQSL\\R1ABC\n"_s);
        QTest::newRow("UTF-8 with BOM") << (QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        // Without a mark: the system's code page (UTF-8 on Linux, the ANSI code page on Windows).
        QTest::newRow("system code page without BOM") << testsupport::inSystemCodePage(text).value_or("");
        // QStringEncoder writes no byte order mark by default, so the mark is put in front by
        // hand. It tells the reader which of the two byte orders follows.
        QTest::newRow("UTF-16 LE with BOM")
            << (QByteArray("\xFF\xFE") + QByteArray(QStringEncoder(QStringConverter::Utf16LE).encode(text)));
        QTest::newRow("UTF-16 BE with BOM")
            << (QByteArray("\xFE\xFF") + QByteArray(QStringEncoder(QStringConverter::Utf16BE).encode(text)));
    }

    void windowsEditorFile_readsAndSavesExactContent()
    {
        QFETCH(QByteArray, bytes);
        const Settings s = loadBytes(bytes);

        QCOMPARE(s.common.storageFolder, u"C:\\Карточки\\eQSL"_s);
        QCOMPARE(s.common.useRecommendedStorage, false);
        QCOMPARE(s.common.uniqueCalls, false);
        QCOMPARE(s.common.showHints, true);
        QCOMPARE(s.common.jpegQuality, 90);
        // 0x1F4 is 1 * 256 + 15 * 16 + 4 = 500.
        QCOMPARE(s.common.cardTimeoutMs, 500);
        verifyAccountCount(s, 1);
        QCOMPARE(s.accounts[0].login, u"R1ABC"_s);
        QCOMPARE(s.accounts[0].password, u"secret word"_s);
        // Written as 20170115 in the file, but held in memory in the short form of the locale,
        // like "Until", which was already in that form.
        QCOMPARE(s.accounts[0].validFrom, u"15.01.2017"_s);
        QCOMPARE(s.accounts[0].validUntil, u"15.01.2018"_s);
        QCOMPARE(s.accounts[0].lastDownload, QString());

        const QByteArray saved = saveBytes(s);
        // The save normalises the file: comments and extra blanks are gone, the keys stand in a
        // set order, numbers are decimal and both dates are yyyymmdd. Only the sealed password
        // can't be predicted, hence the mask.
        QCOMPARE(maskPasswords(saved),
            crlf(u"[Common]\n"
                 "Storage=C:\\Карточки\\eQSL\n"
                 "Recommend=0\n"
                 "Autonamed=1\n"
                 "Unique=0\n"
                 "Hints=1\n"
                 "Quality=90\n"
                 "Timeout=500\n"
                 "\n"
                 "[R1ABC]\n"
                 "Password=<protected>\n"
                 "From=20170115\n"
                 "Until=20180115\n"
                 "Last=\n"
                 "Storage=C:\\Карточки\\eQSL\\R1ABC\n"
                 "\n"_s));
        // The mask shows that the password line is sealed; this covers the rest of the file as
        // well.
        QVERIFY(!saved.contains("secret"));

        // The readable password of the old file comes back from its protected form.
        Settings again;
        again.load(path(u"out.ini"_s));
        QCOMPARE(
            accountField(again.accounts, &Account::password), accountField(s.accounts, &Account::password));
    }

    void storedDate_loadsAsShortDateAndSavesAsYmd_data()
    {
        // Columns: the text in the file, the short date expected in memory, and the text expected
        // in the next save. An impossible or unreadable date becomes empty in both. Two-digit
        // years go to the nearer century: "17" is read as 2017 and "99" as 1999.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("inMemory");
        QTest::addColumn<QString>("written");
        QTest::newRow("yyyymmdd") << "20170115"
                                  << "15.01.2017"
                                  << "20170115";
        QTest::newRow("short date format") << "15.01.2017"
                                           << "15.01.2017"
                                           << "20170115";
        QTest::newRow("29 February") << "20160229"
                                     << "29.02.2016"
                                     << "20160229";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("month 13") << "20171315"
                                  << ""
                                  << "";
        QTest::newRow("29 February of a common year") << "20170229"
                                                      << ""
                                                      << "";
        QTest::newRow("letters") << "yesterday"
                                 << ""
                                 << "";
        QTest::newRow("day 32 in short format") << "32.01.2017"
                                                << ""
                                                << "";
        QTest::newRow("short form without leading zeros") << "5.1.2017"
                                                          << "05.01.2017"
                                                          << "20170105";
        QTest::newRow("two-digit year") << "15.01.17"
                                        << "15.01.2017"
                                        << "20170115";
        QTest::newRow("two-digit year, last century") << "31.12.99"
                                                      << "31.12.1999"
                                                      << "19991231";
    }

    void storedDate_loadsAsShortDateAndSavesAsYmd()
    {
        QFETCH(QString, stored);
        QFETCH(QString, inMemory);
        QFETCH(QString, written);
        // One stored text goes into all three date keys, since arg() replaces every "%1".
        // "Storage" after the dates and a second account with a good date show that a bad date
        // costs nothing but itself.
        const Settings s = loadBytes(crlf(u"[Common]\n"
                                          "[R1ABC]\nFrom=%1\nUntil=%1\nLast=%1\nStorage=a\n"
                                          "[UA9XYZ]\nFrom=20200101\nStorage=b\n"_s.arg(stored))
                                         .toUtf8());
        verifyAccountCount(s, 2);
        QCOMPARE(s.accounts[0].validFrom, inMemory);
        QCOMPARE(s.accounts[0].validUntil, inMemory);
        QCOMPARE(s.accounts[0].lastDownload, inMemory);
        QCOMPARE(s.accounts[0].cardFolder, u"a"_s);
        QCOMPARE(s.accounts[1].login, u"UA9XYZ"_s);
        QCOMPARE(s.accounts[1].validFrom, u"01.01.2020"_s);

        const QString saved = QString::fromUtf8(saveBytes(s));
        // Looks for the three dates and the folder as one block, so their order in the file is
        // checked too.
        QVERIFY(saved.contains(crlf(u"From=%1\nUntil=%1\nLast=%1\nStorage=a\n"_s.arg(written))));
    }

    // An en-US short date ("M/d/yy") as older files hold it.
    void storedDate_usShortForm_data()
    {
        // Here the month comes first: "1/15/17" is 15 January 2017, which would be no date at all
        // if the first number were taken as the day.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDate>("date");
        QTest::newRow("two-digit year") << "1/15/17" << QDate(2017, 1, 15);
        QTest::newRow("four-digit year") << "1/15/2017" << QDate(2017, 1, 15);
        QTest::newRow("leading zeros") << "01/05/2017" << QDate(2017, 1, 5);
        QTest::newRow("two-digit year, last century") << "12/31/99" << QDate(1999, 12, 31);
        QTest::newRow("no such day") << "2/30/17" << QDate();
    }
    void storedDate_usShortForm()
    {
        QFETCH(QString, stored);
        QFETCH(QDate, date);
        // The locale is needed for both the load and the save, because the date is kept in memory
        // in the locale's short form. It goes back to Russian before the check, which may leave
        // the function.
        DateText::setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        const Settings s = loadBytes(crlf(u"[R1ABC]\nFrom=%1\n"_s.arg(stored)).toUtf8());
        const QString saved = QString::fromUtf8(saveBytes(s));
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // The expected text comes from toYmd, or is empty for "2/30/17", whose QDate is invalid.
        QVERIFY(saved.contains(crlf(u"From=%1\n"_s.arg(date.isValid() ? DateText::toYmd(date) : QString()))));
    }

    void unreadableDateInMemory_isWrittenEmpty()
    {
        Settings s;
        // The Account fields are, in order: login, password, valid from, valid until, last
        // download, card folder. "2017/01/15" is neither yyyymmdd nor a Russian short date, so it
        // is written as nothing, while the readable "Until" beside it is still converted.
        s.accounts.push_back(
            Account { u"R1ABC"_s, QString(), u"2017/01/15"_s, u"15.01.2018"_s, QString(), QString() });
        const QString saved = QString::fromUtf8(saveBytes(s));
        QVERIFY(saved.contains(crlf(u"From=\nUntil=20180115\nLast=\n"_s)));
    }

    void accountVerified_data()
    {
        // An account counts as verified when both dates are there and "from" is not later than
        // today. "Until" needn't lie ahead: the row with dates 30 days and 1 day ago is verified
        // as well.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("until");
        QTest::addColumn<bool>("verified");
        QTest::newRow("both in the past") << dayText(-30) << dayText(-1) << true;
        QTest::newRow("from today") << dayText(0) << dayText(365) << true;
        QTest::newRow("from tomorrow") << dayText(1) << dayText(365) << false;
        QTest::newRow("until empty") << dayText(-30) << QString() << false;
        QTest::newRow("from empty") << QString() << dayText(365) << false;
        QTest::newRow("from unreadable") << u"вчера"_s << dayText(365) << false;
    }

    void accountVerified()
    {
        QFETCH(QString, from);
        QFETCH(QString, until);
        QFETCH(bool, verified);
        Settings s;
        s.accounts.push_back(Account { u"R1ABC"_s, QString(), from, until, QString(), QString() });
        QCOMPARE(s.accounts[0].isVerified(), verified);
    }

    void accounts_keepOrder_andUnknownPartsDisappear()
    {
        // [Common] stands between the accounts on purpose: it must not be taken for an account nor
        // upset their order, and the next save puts it first.
        Settings s = loadBytes(crlf(u"[W1XYZ]\nPassword=one\nColour=red\n"
                                    "[Common]\nStorage=/cards\nQuality=80\nWindow=maximized\n"
                                    "[DL2ABC]\nPassword=two\n"
                                    "[R1OLD]\nPassword=three\n"_s)
                                   .toUtf8());
        QCOMPARE(
            accountField(s.accounts, &Account::login), QStringList({ u"W1XYZ"_s, u"DL2ABC"_s, u"R1OLD"_s }));
        QCOMPARE(
            accountField(s.accounts, &Account::password), QStringList({ u"one"_s, u"two"_s, u"three"_s }));

        // The accounts dialog dropped the last account; the file it is saved over is replaced
        // whole, whatever sections it held.
        s.accounts.pop_back();
        // Puts a file with a foreign section where saveBytes will write. The exact comparison
        // below then proves that nothing of it is merged into the result.
        QVERIFY(writeAll(path(u"out.ini"_s), "[Viewer]\r\nZoom=2\r\n"));
        QCOMPARE(maskPasswords(saveBytes(s)),
            crlf(u"[Common]\nStorage=/"
                 "cards\nRecommend=1\nAutonamed=1\nUnique=1\nHints=0\nQuality=80\nTimeout=250\n\n"
                 "[W1XYZ]\nPassword=<protected>\nFrom=\nUntil=\nLast=\nStorage=\n\n"
                 "[DL2ABC]\nPassword=<protected>\nFrom=\nUntil=\nLast=\nStorage=\n\n"_s));
    }

    void common_defaultsAndNumbers_data()
    {
        // Null and empty differ here. QByteArray() leaves the section out and the storage folder
        // stays empty; QByteArray("") gives a [Common] without keys, and the recommended folder is
        // used. A "Storage=" without a value is a third case and stays empty.
        QTest::addColumn<QByteArray>("common"); // null: no section "Common"
        QTest::addColumn<QString>("storage");
        QTest::addColumn<bool>("recommend");
        QTest::addColumn<bool>("hints");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("timeout");
        const QString recommended = Settings::recommendedStorage();
        QTest::newRow("no section Common") << QByteArray() << QString() << true << false << 75 << 250;
        QTest::newRow("Common without keys") << QByteArray("") << recommended << true << false << 75 << 250;
        QTest::newRow("empty Storage value")
            << QByteArray("Storage=\r\n") << QString() << true << false << 75 << 250;
        // 0x50 is 80 and 0X3e8 is 1000: prefix and digits are accepted in either letter case.
        QTest::newRow("hexadecimal") << QByteArray(
            "Recommend=0x0\r\nHints=0X1\r\nQuality=0x50\r\nTimeout=0X3e8\r\n")
                                     << recommended << false << true << 80 << 1000;
        QTest::newRow("any non-zero is true")
            << QByteArray("Recommend=-1\r\nHints=2\r\n") << recommended << true << true << 75 << 250;
        // A value has to be a whole number from end to end, otherwise the key's default applies.
        // "1.5" gives 75 rather than 1, and "Recommend=no" gives true, because true is that key's
        // default.
        QTest::newRow("not numbers give defaults")
            << QByteArray("Recommend=no\r\nHints=true\r\nQuality=1.5\r\nTimeout=0x\r\n") << recommended
            << true << false << 75 << 250;
        // "90%" is not cut down to 90, nor "0x1G" to 1; an empty "Hints=" counts as not a number
        // too.
        QTest::newRow("half a number") << QByteArray("Quality=90%\r\nTimeout=0x1G\r\nHints=\r\n")
                                       << recommended << true << false << 75 << 250;
    }

    void common_defaultsAndNumbers()
    {
        QFETCH(QByteArray, common);
        QFETCH(QString, storage);
        QFETCH(bool, recommend);
        QFETCH(bool, hints);
        QFETCH(int, quality);
        QFETCH(int, timeout);
        const QByteArray account = "[R1ABC]\r\nStorage=x\r\n";
        // An account follows in both forms of the file, so the last check can show that the
        // account is read with or without a [Common] before it.
        const Settings s = loadBytes(common.isNull() ? account : "[Common]\r\n" + common + account);
        QCOMPARE(s.common.storageFolder, storage);
        QCOMPARE(s.common.useRecommendedStorage, recommend);
        QCOMPARE(s.common.autoNameFolders, true);
        QCOMPARE(s.common.uniqueCalls, true);
        QCOMPARE(s.common.showHints, hints);
        QCOMPARE(s.common.jpegQuality, quality);
        QCOMPARE(s.common.cardTimeoutMs, timeout);
        QCOMPARE(accountField(s.accounts, &Account::login), QStringList { u"R1ABC"_s });
    }

    // A hand-edited file cannot give a quality or pause outside the accounts dialog's ranges.
    void common_hostileQualityAndTimeout_data()
    {
        // The same text is given to both keys. Numbers that fit an int are pulled to the nearest
        // limit, 20 to 100 for the quality and 100 to 1000 for the pause; text and numbers beyond
        // int give the defaults 75 and 250.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("timeout");
        QTest::newRow("negative") << QByteArray("-100") << 20 << 100;
        QTest::newRow("zero") << QByteArray("0") << 20 << 100;
        // 19 lies one below the lowest quality and far below the shortest pause, so it becomes 20
        // and 100.
        QTest::newRow("just below") << QByteArray("19") << 20 << 100;
        QTest::newRow("large") << QByteArray("5000") << 100 << 1000;
        QTest::newRow("beyond int: default") << QByteArray("99999999999") << 75 << 250;
        QTest::newRow("most negative int") << QByteArray("-2147483648") << 20 << 100;
        QTest::newRow("hexadecimal, large") << QByteArray("0x7FFFFFFF") << 100 << 1000;
        // 0xFFFFFFFF is 4294967295, too large for an int. It must give the defaults and not wrap
        // round to -1, which would be pulled to 20 and 100 instead.
        QTest::newRow("hexadecimal, high bit") << QByteArray("0xFFFFFFFF") << 75 << 250;
        QTest::newRow("text: default") << QByteArray("fast") << 75 << 250;
        // 100 is the highest quality and at the same time the shortest pause, so both limits are
        // shown to belong to their ranges.
        QTest::newRow("in range") << QByteArray("100") << 100 << 100;
    }
    void common_hostileQualityAndTimeout()
    {
        QFETCH(QByteArray, value);
        QFETCH(int, quality);
        QFETCH(int, timeout);
        const Settings s = loadBytes("[Common]\r\nQuality=" + value + "\r\nTimeout=" + value + "\r\n");
        QCOMPARE(s.common.jpegQuality, quality);
        QCOMPARE(s.common.cardTimeoutMs, timeout);
    }

    // The Windows INI reader takes "[name]" at the start of a line as the section, whatever
    // follows; an account must not vanish for a comment after its name.
    void sectionLine_textAfterBracket()
    {
        // Text after the closing bracket is ignored, and blanks inside the brackets are trimmed.
        // "[broken" has no closing bracket and starts no account, and the "Storage" line after it
        // must not displace the folder of UA9XYZ before it.
        const Settings s = loadBytes(crlf(u"[Common] ; settings\nQuality=90\n"
                                          "[R1ABC] ; main\nStorage=/cards/1\n"
                                          "[ UA9XYZ ]x\nStorage=/cards/2\n"
                                          "[broken\nStorage=/cards/3\n"_s)
                                         .toUtf8());
        QCOMPARE(s.common.jpegQuality, 90);
        QCOMPARE(accountField(s.accounts, &Account::login), (QStringList { u"R1ABC"_s, u"UA9XYZ"_s }));
        QCOMPARE(
            accountField(s.accounts, &Account::cardFolder), (QStringList { u"/cards/1"_s, u"/cards/2"_s }));
        // An account without a password is written with an empty value, not with a sealed empty
        // text.
        QVERIFY(saveBytes(s).contains("[R1ABC]\r\nPassword=\r\n"));
    }

    void missingFile_savesOnlyCommon()
    {
        Settings s;
        s.load(path(u"absent.ini"_s));
        verifyAccountCount(s, 0);
        // These are the defaults of a first start. The storage folder stays empty here, unlike for
        // a file that has a [Common] without "Storage".
        QCOMPARE(saveBytes(s),
            QByteArray("[Common]\r\nStorage=\r\nRecommend=1\r\nAutonamed=1\r\nUnique=1\r\n"
                       "Hints=0\r\nQuality=75\r\nTimeout=250\r\n\r\n"));
    }

    void lineBreakInValue_cannotAddSections()
    {
        Settings s;
        // The folder name carries line breaks and what would read as a new section. Written as it
        // stands, it would set the quality on the next load; 1 would be raised to 20, so the
        // expected 75 shows that the line was never read as a setting.
        s.accounts.push_back(Account {
            u"R1ABC"_s, QString(), QString(), QString(), QString(), u"/cards\r\n[Common]\r\nQuality=1"_s });
        saveBytes(s);
        Settings again;
        again.load(path(u"out.ini"_s));
        QCOMPARE(accountField(again.accounts, &Account::login), QStringList { u"R1ABC"_s });
        QCOMPARE(again.common.jpegQuality, 75);
    }

    void password_neverReadableAndSurvivesRoundTrip_data()
    {
        QTest::addColumn<QString>("password");
        // The passwords are chosen for what INI handling could spoil: blanks at the ends that
        // trimming would remove, the characters "=", ";" and brackets, and letters outside ASCII.
        QTest::newRow("plain") << u"hunter2"_s;
        QTest::newRow("blanks around") << u"  two words  "_s;
        QTest::newRow("INI characters") << u"a=b;[c]"_s;
        QTest::newRow("Cyrillic") << u"пароль"_s;
    }

    void password_neverReadableAndSurvivesRoundTrip()
    {
        QFETCH(QString, password);
        Settings s;
        s.accounts.push_back(Account { u"R1ABC"_s, password, QString(), QString(), QString(), QString() });
        s.accounts.push_back(Account { u"R2ABC"_s, QString(), QString(), QString(), QString(), QString() });
        const QByteArray saved = saveBytes(s);
        // Searches for the trimmed text, which is the stricter test: it also finds a password that
        // was written readably but lost its outer blanks.
        QVERIFY(!saved.contains(password.trimmed().toUtf8()));
        QVERIFY(saved.contains("[R1ABC]\r\nPassword=qv1:"));
        // The account without a password keeps an empty value, so an empty password can be told
        // from a sealed one in the file.
        QVERIFY(saved.contains("[R2ABC]\r\nPassword=\r\n"));

        Settings again;
        again.load(path(u"out.ini"_s));
        QCOMPARE(
            accountField(again.accounts, &Account::password), accountField(s.accounts, &Account::password));

        const QFileInfo key(PasswordVault::keyFilePath());
#ifdef Q_OS_WIN
        QVERIFY(!key.exists()); // DPAPI protects with the user's own Windows key
#else
        QCOMPARE(key.size(), 32);
        // Qt reports the current user's own rights in the "User" bits beside the owner's. They are
        // masked out, and what remains must be read and write for the owner alone, mode 0600.
        QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner);
#endif
    }

    void unopenablePassword_emptiesOnlyThatPassword_data()
    {
        // "same" and "elsewhere" are markers for the test, not key contents: both leave the key
        // file path alone, and "elsewhere" has the saved blobs altered instead. Other values are
        // written out as the key file, except null, for which none is made.
        QTest::addColumn<QByteArray>("key"); // null: no key file at all
        QTest::addColumn<bool>("opens");
        QTest::newRow("the same key") << QByteArray("same") << true;
#ifdef Q_OS_WIN
        // No key file: what cannot be opened is what another Windows user or computer sealed.
        QTest::newRow("sealed elsewhere") << QByteArray("elsewhere") << false;
#else
        QTest::newRow("key file lost") << QByteArray() << false;
        QTest::newRow("another key") << QByteArray(32, 'k') << false;
        QTest::newRow("key file of the wrong size") << QByteArray(31, 'k') << false;
#endif
    }

    void unopenablePassword_emptiesOnlyThatPassword()
    {
        QFETCH(QByteArray, key);
        QFETCH(bool, opens);
        Settings s;
        s.accounts.push_back(
            Account { u"R1ABC"_s, u"alpha"_s, dayText(-10), dayText(10), QString(), u"/cards/R1ABC"_s });
        QByteArray saved = saveBytes(s);
#ifdef Q_OS_WIN
        if (key == "elsewhere")
            saved = sealedElsewhere(saved);
#endif
        // Three more accounts are added by hand: a "qv1:" value that isn't base64, one that
        // decodes to just 3 bytes, and a readable password. The first two can't be opened with any
        // key, and the last needs none.
        saved += "[R2GARBAGE]\r\nPassword=qv1:*not base64*\r\nStorage=/cards/2\r\n"
                 "[R3SHORT]\r\nPassword=qv1:AAAA\r\n"
                 "[R4READABLE]\r\nPassword=beta\r\n";

        const bool sameKey = key == "same" || key == "elsewhere";
        const QString keyPath = dir->filePath(u"keys/quorvane.key"_s);
        // Points the vault to a key path inside the row's folder. When the row has no key, not
        // even the "keys" folder exists, so the load meets a path where nothing lies.
        if (!sameKey) {
            PasswordVault::setKeyFilePath(keyPath);
            if (!key.isNull()) {
                QVERIFY(QDir().mkpath(dir->filePath(u"keys"_s)));
                QVERIFY(writeAll(keyPath, key));
            }
        }
        const Settings loaded = loadBytes(saved);
        // The shared key's path returns as soon as the load is done, ahead of the comparisons that
        // may end the test.
        PasswordVault::setKeyFilePath(keyDir.filePath(u"quorvane.key"_s));

        // An account is kept although its password can't be opened; the password is empty, and the
        // dates and card folder come through.
        verifyAccountCount(loaded, 4);
        QCOMPARE(accountField(loaded.accounts, &Account::login),
            QStringList({ u"R1ABC"_s, u"R2GARBAGE"_s, u"R3SHORT"_s, u"R4READABLE"_s }));
        QCOMPARE(accountField(loaded.accounts, &Account::password),
            QStringList({ opens ? u"alpha"_s : QString(), QString(), QString(), u"beta"_s }));
        QCOMPARE(loaded.accounts[0].validUntil, dayText(10));
        QCOMPARE(loaded.accounts[0].cardFolder, u"/cards/R1ABC"_s);
        QCOMPARE(loaded.accounts[1].cardFolder, u"/cards/2"_s);
        // Reading never makes a key, nor replaces one it cannot use.
        if (!sameKey)
            QCOMPARE(readAll(keyPath), key);
    }

    // Key file away for one run: the sealed passwords are written back exactly as read, no new
    // key is made, and with the key back they open again. A typed password replaces one.
    void unopenedPassword_keptUntilTypedAgain()
    {
        Settings s;
        s.accounts.push_back(Account { u"R1ABC"_s, u"alpha"_s, QString(), QString(), QString(), QString() });
        s.accounts.push_back(Account { u"R2ABC"_s, u"beta"_s, QString(), QString(), QString(), QString() });
#ifdef Q_OS_WIN
        // Sealed by another Windows user: kept as read until typed again.
        const QByteArray first = sealedElsewhere(saveBytes(s));
#else
        const QByteArray first = saveBytes(s);
        const QString keyPath = PasswordVault::keyFilePath();
        const QString awayPath = dir->filePath(u"away.key"_s);
        // The shared key file is moved, not deleted, because later tests rely on it. It goes back
        // further down.
        QVERIFY(QFile::rename(keyPath, awayPath));
#endif

        Settings loaded = loadBytes(first);
        // A password that can't be opened reads as empty, just like a missing one;
        // passwordUnreadable is what tells the two apart.
        QCOMPARE(accountField(loaded.accounts, &Account::password), QStringList(2, QString()));
        QVERIFY(loaded.passwordUnreadable(0));
        QVERIFY(loaded.passwordUnreadable(1));
        QVERIFY(loaded.passwordUnreadableText(1).contains(u"R2ABC"_s));
        // Equality byte for byte proves that the sealed texts were carried over. Sealing again
        // would have used a fresh nonce and given other bytes.
        QCOMPARE(saveBytes(loaded), first); // both sealed texts unchanged
#ifdef Q_OS_WIN
        loaded.accounts[1].password = u"gamma"_s; // typed again
        QVERIFY(!loaded.passwordUnreadable(1));
        saveBytes(loaded);
        Settings back;
        back.load(path(u"out.ini"_s));
        // R1ABC stays unopened, since its altered blob was written back as read, while the newly
        // typed password of R2ABC was sealed afresh and opens.
        QCOMPARE(accountField(back.accounts, &Account::password), (QStringList { QString(), u"gamma"_s }));
        QVERIFY(back.passwordUnreadable(0));
#else
        QVERIFY(!QFile::exists(keyPath));

        // The key returns before the next save, so "gamma" is sealed with the old key. That is why
        // R1ABC's untouched text and R2ABC's new one both open in the load that follows.
        QVERIFY(QFile::rename(awayPath, keyPath));
        loaded.accounts[1].password = u"gamma"_s; // typed again
        QVERIFY(!loaded.passwordUnreadable(1));
        const QByteArray second = saveBytes(loaded);
        Settings back;
        back.load(path(u"out.ini"_s));
        QCOMPARE(accountField(back.accounts, &Account::password), (QStringList { u"alpha"_s, u"gamma"_s }));
        QVERIFY(!back.passwordUnreadable(0));
#endif
    }

    // Key file away while another account's password is readable (an older file, or typed):
    // sealing it would make a new key, and putting the old key back, as advised, would then
    // lose it. No key is made while a sealed password waits for the old one; the readable
    // password is kept as read and the user is told. Once every waiting password is typed
    // again, a new key is made.
    void missingKey_noNewKeyWhileSealedPasswordsNeedTheOld()
    {
#ifdef Q_OS_WIN
        QSKIP("DPAPI keeps the key with the Windows user: there is no key file to go missing");
#endif
        Settings sealer;
        sealer.accounts.push_back(
            Account { u"R1ABC"_s, u"alpha"_s, QString(), QString(), QString(), QString() });
        const QByteArray sealedFile = saveBytes(sealer);
        const qsizetype at = sealedFile.indexOf("[R1ABC]");
        QVERIFY(at > 0);
        // The section of R1ABC up to the end of the file, as the only account is the last section.
        // It is compared byte for byte later.
        const QByteArray r1 = sealedFile.mid(at);
        // Adds a readable password, as an older file would hold it. The save would normally seal
        // it, and sealing needs a key.
        const QByteArray file = sealedFile + "[R2ABC]\r\nPassword=beta\r\n";
        const QString keyPath = PasswordVault::keyFilePath();
        const QString awayPath = dir->filePath(u"away.key"_s);
        QVERIFY(QFile::rename(keyPath, awayPath));

        Settings loaded = loadBytes(file);
        QVERIFY(loaded.passwordUnreadable(0));
        loaded.accounts[1].lastDownload = dayText(0); // a run changed something
        QString error, warning;
        // The save succeeds although one password couldn't be sealed: "error" is for a failed
        // save, "warning" for one that worked but left something to tell the user.
        QVERIFY2(loaded.save(path(), &error, &warning), qPrintable(error));
        QVERIFY(!QFile::exists(keyPath));
        const QByteArray written = readAll(path());
        // The sealed section is found unchanged, and below it the readable password stays readable
        // rather than being lost.
        QVERIFY2(written.contains(r1), written.constData());
        QVERIFY2(written.contains("[R2ABC]\r\nPassword=beta\r\n"), written.constData());
        // The warning has to name the absent key file, say that no new key was made and why, and
        // list two groups of accounts: R2ABC, whose password could not be sealed, and R1ABC, whose
        // password has to be typed again.
        QVERIFY2(warning.contains(u'"' + QDir::toNativeSeparators(keyPath) + u'"'), qPrintable(warning));
        QVERIFY2(warning.contains(u"зашифрованы этим ключом, поэтому новый ключ не создан"_s),
            qPrintable(warning));
        QVERIFY2(
            warning.contains(u"Пароли учетных записей R2ABC не удалось зашифровать"_s), qPrintable(warning));
        QVERIFY2(warning.contains(u"введите заново пароли учетных записей R1ABC"_s), qPrintable(warning));

        // The old key back: both passwords are there.
        QVERIFY(QFile::rename(awayPath, keyPath));
        Settings back;
        back.load(path());
        QCOMPARE(accountField(back.accounts, &Account::password), (QStringList { u"alpha"_s, u"beta"_s }));

        // Or the waiting password typed again instead: then a new key seals both.
        QVERIFY(QFile::rename(keyPath, awayPath));
        // Starts again from the same file, without the key. Once R1ABC has a typed password, no
        // sealed text waits for the old key, so a new one may be made.
        Settings retyped = loadBytes(file);
        retyped.accounts[0].password = u"alpha2"_s;
        warning.clear();
        QVERIFY2(retyped.save(path(), &error, &warning), qPrintable(error));
        QVERIFY2(warning.isEmpty(), qPrintable(warning));
        QVERIFY(QFile::exists(keyPath));
        // With the new key, the password that was readable until now is sealed as well.
        QVERIFY(!readAll(path()).contains("beta"));
        Settings sealedAnew;
        sealedAnew.load(path());
        QCOMPARE(
            accountField(sealedAnew.accounts, &Account::password), (QStringList { u"alpha2"_s, u"beta"_s }));
        // Removes the key made in this test and puts the shared one back in its place, so the
        // later tests seal and open with the key they expect.
        QVERIFY(QFile::remove(keyPath));
        QVERIFY(QFile::rename(awayPath, keyPath));
    }

    // A damaged key file: the rest is saved, the key file is left alone, every password is
    // written exactly as it was read (a readable one of an older file used to be written as
    // "Password="), and the user is told which key file is wrong and how to recover.
    void brokenKeyFile_keepsPasswordsAsRead_andSaysHowToRecover_data()
    {
        // "asRead" is the password text in the file at loading. The word "sealed" is a marker: the
        // test then seals the "typed" value itself and uses the result.
        QTest::addColumn<QString>("asRead"); // null: a new account, nothing read
        QTest::addColumn<QString>("typed"); // what the account holds at the save
        QTest::newRow("new account, password typed") << QString() << u"alpha"_s;
        QTest::newRow("readable password of an older file") << u"beta"_s << u"beta"_s;
        QTest::newRow("readable password, typed anew") << u"beta"_s << u"alpha"_s;
        QTest::newRow("sealed, opened before the key broke") << u"sealed"_s << u"gamma"_s;
    }
    void brokenKeyFile_keepsPasswordsAsRead_andSaysHowToRecover()
    {
#ifdef Q_OS_WIN
        QSKIP("DPAPI keeps the key with the Windows user: there is no key file to be damaged");
#endif
        QFETCH(QString, asRead);
        QFETCH(QString, typed);
        Settings s;
        QByteArray storedLine = "Password=\r\n";
        if (!asRead.isNull()) {
            QByteArray stored = asRead.toUtf8();
            // The order matters: sealing and loading both happen while the shared key is good, so
            // the account holds the opened password. The broken key comes into play only at the
            // save.
            if (asRead == u"sealed"_s) { // sealed with the good key, then the key breaks
                Settings sealer;
                sealer.accounts.push_back(
                    Account { u"R1ABC"_s, typed, QString(), QString(), QString(), QString() });
                const QByteArray sealed = saveBytes(sealer);
                // 9 is the length of "Password=". The stored text runs from there to the next line
                // end, and the file has just one account, so the first hit is the right one.
                const qsizetype at = sealed.indexOf("Password=") + 9;
                stored = sealed.mid(at, sealed.indexOf("\r\n", at) - at);
                QVERIFY(stored.startsWith("qv1:"));
            }
            storedLine = "Password=" + stored + "\r\n";
            s = loadBytes(
                "[R1ABC]\r\n" + storedLine + "From=20240101\r\n" + "[R2ABC]\r\nPassword=kept-as-is\r\n");
            // For the sealed row, memory holds the opened "gamma"; for the others, the text as it
            // stood in the file.
            QCOMPARE(s.accounts[0].password, asRead == u"sealed"_s ? typed : asRead);
            s.accounts[0].password = typed;
        } else {
            s.accounts.push_back(Account { u"R1ABC"_s, typed, QString(), QString(), QString(), QString() });
        }
        const QString keyPath = dir->filePath(u"short.key"_s);
        // 16 bytes instead of the 32 that a key file has, so the vault can't use it.
        QVERIFY(writeAll(keyPath, QByteArray(16, 'k')));
        // An unrelated change, looked for in the written file: trouble with the key must not keep
        // the other settings from being saved.
        s.common.jpegQuality = 90;
        PasswordVault::setKeyFilePath(keyPath);
        QString error, warning;
        const bool saved = s.save(path(), &error, &warning);
        PasswordVault::setKeyFilePath(keyDir.filePath(u"quorvane.key"_s));
        QVERIFY2(saved, qPrintable(error));

        const QByteArray written = readAll(path());
        QVERIFY(written.contains("Quality=90\r\n"));
        // The expected line is the one that was read. With "beta" in the file and "alpha" typed,
        // the file keeps "beta"; for a new account the line is an empty "Password=".
        const QByteArray r1 = "[R1ABC]\r\n" + storedLine;
        QVERIFY2(written.contains(r1), written.constData());
        if (!asRead.isNull())
            QVERIFY(written.contains("[R2ABC]\r\nPassword=kept-as-is\r\n"));
        // A newly typed password that can't be sealed must not end up readable in the file. When
        // it equals the text that was read, it is there already and isn't checked.
        if (typed != asRead)
            QVERIFY(!written.contains(typed.toUtf8()));
        // The unusable key file is left for the user to replace, not overwritten with a new key.
        QCOMPARE(readAll(keyPath), QByteArray(16, 'k'));
        // Which key file, whose passwords, what to do.
        QVERIFY2(warning.contains(u'"' + QDir::toNativeSeparators(keyPath) + u'"'), qPrintable(warning));
        QVERIFY2(warning.contains(u"поврежден"_s), qPrintable(warning));
        // R2ABC is named as well when the file had it, because its readable password could not be
        // sealed either. A new account stands alone in the list.
        QVERIFY2(warning.contains(
                     asRead.isNull() ? u"учетных записей R1ABC не"_s : u"учетных записей R1ABC, R2ABC не"_s),
            qPrintable(warning));
        QVERIFY2(warning.contains(u"исправная копия файла ключа"_s), qPrintable(warning));
        QVERIFY2(warning.contains(u"удалите этот файл"_s), qPrintable(warning));
    }

    // A full disk used to rename an empty temporary over the file: every account and sealed
    // password gone, and no message. The key file, made on the first save, is checked as well.
    void fullDisk_keepsOldFileAndReports_data()
    {
        QTest::addColumn<bool>("keyExists");
        QTest::newRow("key file present") << true;
        QTest::newRow("key file still to be made") << false;
    }
    void fullDisk_keepsOldFileAndReports()
    {
        QFETCH(bool, keyExists);
        // A small file system of its own, so that it can be filled up without touching the real
        // disk. Where it can't be mounted, the test is skipped with the reason.
        testsupport::SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString ini = disk.filePath(u"quorvane.ini"_s);
        const QString key = disk.filePath(u"quorvane.key"_s);
        PasswordVault::setKeyFilePath(key);
        Settings s;
        // 40 accounts with passwords give the file some size, so the save has real content to
        // lose.
        for (int i = 0; i < 40; ++i)
            s.accounts.push_back(Account { u"R%1ABC"_s.arg(i), u"secret%1"_s.arg(i), dayText(-30),
                dayText(300), QString(), u"/data/eQSL/R%1ABC"_s.arg(i) });
        QString error;
        if (keyExists) {
            // This first save also makes the key file on the small disk. In the other row the
            // settings file is written by hand, and the failing save would have to make the key
            // first.
            QVERIFY2(s.save(ini, &error), qPrintable(error));
        } else {
            QVERIFY(writeAll(ini, "[Common]\r\nQuality=60\r\n"));
        }
        const QByteArray old = readAll(ini);
        // Fills the disk completely. The "filler" file in the list expected below comes from this
        // step.
        QVERIFY(disk.leaveFree(0));

        s.common.jpegQuality = 99;
        const bool saved = s.save(ini, &error);
        const QStringList entries = QDir(disk.path()).entryList(QDir::Files | QDir::Hidden);
        PasswordVault::setKeyFilePath(keyDir.filePath(u"quorvane.key"_s));

        QVERIFY(!saved);
        QVERIFY2(error.contains(u"недостаточно места на диске"_s), qPrintable(error));
        // The old content must be intact whether the save failed at the key or at the settings
        // file.
        QCOMPARE(readAll(ini), old);
        // The list is complete and sorted by name, as QDir returns it. A temporary file or a
        // half-made key left behind would show up as an extra entry.
        QStringList expected { u"filler"_s, u"quorvane.ini"_s };
#ifndef Q_OS_WIN // DPAPI keeps the key with the Windows user: there is no key file
        if (keyExists)
            expected.append(u"quorvane.key"_s);
#endif
        QCOMPARE(entries, expected);
    }

    // A settings file kept as a link (a dotfile manager's repository): the link stays as it is
    // and the file it finally points to gets the new content, atomically, with its permissions.
    void linkAtTheFile_staysAndItsTargetIsWritten_data()
    {
        // "@" stands for the absolute path of the "dotfiles" folder; a text without it is a
        // relative link. In the chain, the settings path leads to dotfiles/link.ini, whose
        // "../dotfiles/sub/q.ini" is resolved from its own folder and ends at dotfiles/sub/q.ini.
        QTest::addColumn<QStringList>("chain"); // each link's text, the first at the settings path
        QTest::addColumn<QString>("target"); // where the chain ends, in the "dotfiles" folder
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("absolute link") << QStringList { u"@/quorvane.ini"_s } << u"quorvane.ini"_s << true;
        QTest::newRow("relative link")
            << QStringList { u"dotfiles/quorvane.ini"_s } << u"quorvane.ini"_s << true;
        QTest::newRow("chain of links")
            << QStringList { u"dotfiles/link.ini"_s, u"../dotfiles/sub/q.ini"_s } << u"sub/q.ini"_s << true;
        QTest::newRow("link to a file still to be made")
            << QStringList { u"@/new.ini"_s } << u"new.ini"_s << false;
    }
    void linkAtTheFile_staysAndItsTargetIsWritten()
    {
        QFETCH(QStringList, chain);
        QFETCH(QString, target);
        QFETCH(bool, targetExists);
#ifndef Q_OS_UNIX
        QSKIP("symbolic links of POSIX");
#else
        const QString dotfiles = dir->filePath(u"dotfiles"_s);
        QVERIFY(QDir().mkpath(dotfiles + u"/sub"_s));
        const QString targetPath = dotfiles + u'/' + target;
        if (targetExists) {
            QVERIFY(writeAll(targetPath, "[Common]\r\nQuality=60\r\n"));
            // Mode 0640, which is neither a usual default nor that of a private file, so a
            // replaced target that lost its permissions is noticed.
            QVERIFY(
                QFile::setPermissions(targetPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        }
        // Link i lies at the settings path (i = 0) or beside the target of link i - 1.
        QStringList linkPaths { path() };
        for (int i = 0; i < chain.size(); ++i) {
            const QString text = QString(chain[i]).replace(u"@"_s, dotfiles);
            QVERIFY(
                ::symlink(QFile::encodeName(text).constData(), QFile::encodeName(linkPaths[i]).constData())
                == 0);
            // The next link is placed where this one points. The text is joined to the link's own
            // folder, so in a chain every link but the last must hold a relative text; the rows
            // with an absolute one have a single link.
            if (i + 1 < chain.size())
                linkPaths.append(
                    QFileInfo(QFileInfo(linkPaths[i]).absolutePath() + u'/' + text).absoluteFilePath());
        }

        Settings s;
        // In the last row the link exists but its target doesn't; loading through it must not
        // stand in the way of the save.
        s.load(path());
        s.common.jpegQuality = 42;
        s.accounts.push_back(Account { u"R1ABC"_s, QString(), QString(), QString(), QString(), QString() });
        QString error;
        QVERIFY2(s.save(path(), &error), qPrintable(error));

        for (int i = 0; i < chain.size(); ++i) {
            QVERIFY(QFileInfo(linkPaths[i]).isSymLink());
            // read_symlink returns the link's text as stored, without resolving it. A relative
            // link that was rewritten as an absolute one would lead to the same file but fail
            // here.
            QCOMPARE(
                QFile::decodeName(std::filesystem::read_symlink(QFile::encodeName(linkPaths[i]).toStdString())
                                      .string()
                                      .c_str()),
                QString(chain[i]).replace(u"@"_s, dotfiles));
        }
        // The target must still be a plain file, and the new content must be there rather than at
        // the link's place.
        QVERIFY(QFileInfo(targetPath).isFile() && !QFileInfo(targetPath).isSymLink());
        const QByteArray written = readAll(targetPath);
        QVERIFY2(written.contains("Quality=42\r\n") && written.contains("[R1ABC]\r\n"), written.constData());
        // The "User" bits are left out of the comparison, as they describe the current user and
        // not the file's mode. For a target made by the save itself, no mode is expected.
        if (targetExists)
            QCOMPARE(
                QFileInfo(targetPath).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        // Nothing left beside the link nor beside the target.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
            QStringList { u"quorvane.ini"_s });
        QStringList besideTarget
            = QDir(QFileInfo(targetPath).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        besideTarget.removeAll(u"link.ini"_s);
        QCOMPARE(besideTarget, QStringList { QFileInfo(targetPath).fileName() });
#endif
    }

    // A link that ends nowhere a settings file can be (a folder, a pipe, a loop) is refused:
    // nothing is written there nor in its place, and the link stays.
    void linkToNoFile_isRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("pipe") << u"pipe"_s;
        QTest::newRow("loop") << u"loop"_s;
    }
    void linkToNoFile_isRefused()
    {
        QFETCH(QString, kind);
#ifndef Q_OS_UNIX
        QSKIP("symbolic links and pipes of POSIX");
#else
        // What the settings path will point to. For the loop it is a link back to the settings
        // path, so the two links refer to each other and no file is ever reached.
        const QString end = dir->filePath(u"end"_s);
        if (kind == u"folder"_s)
            QVERIFY(QDir().mkpath(end));
        else if (kind == u"pipe"_s)
            QVERIFY(::mkfifo(QFile::encodeName(end).constData(), 0600) == 0);
        else
            QVERIFY(testsupport::makeLink(path(), end));
        QVERIFY(testsupport::makeLink(end, path()));

        Settings s;
        s.common.jpegQuality = 42;
        QString error;
        QVERIFY(!s.save(path(), &error));
        QVERIFY(!error.isEmpty());
        // The folder and the loop must give the system's own causes, EISDIR and ELOOP. A pipe has
        // no such error code, so its message says that the link doesn't lead to a regular file.
        if (kind == u"folder"_s)
            QCOMPARE(error, fileErrorCause(EISDIR));
        else if (kind == u"loop"_s)
            QCOMPARE(error, fileErrorCause(ELOOP));
        else
            QVERIFY2(error.contains(u"не на обычный файл"_s), qPrintable(error));
        QVERIFY(QFileInfo(path()).isSymLink());
        // The two entries made by the test are still the only ones, hidden ones included: no
        // temporary file, and nothing put in the link's place.
        QCOMPARE(QDir(dir->path())
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            (QStringList { u"end"_s, u"quorvane.ini"_s }));
        if (kind == u"folder"_s)
            QVERIFY(QDir(end).isEmpty());
#endif
    }

    void unwritablePath_keepsOldFileAndReports_data()
    {
        QTest::addColumn<bool>("readOnlyFolder"); // else a read-only file system (root can write the folder)
        QTest::newRow("read-only folder") << true;
        QTest::newRow("read-only file system") << false;
    }

    void unwritablePath_keepsOldFileAndReports()
    {
        QFETCH(bool, readOnlyFolder);
#ifdef Q_OS_UNIX
        if (readOnlyFolder && ::geteuid() == 0)
            QSKIP("root writes into read-only folders");
#else
        if (readOnlyFolder)
            QSKIP("folder permissions are POSIX only");
#endif
        // Created for the read-only file system row alone; a null pointer afterwards means that
        // the row's ordinary temporary folder is used.
        std::unique_ptr<testsupport::SmallDisk> disk;
        if (!readOnlyFolder) {
            disk = std::make_unique<testsupport::SmallDisk>(64 * 1024);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->whyNot()));
            if (!disk->canBeMadeReadOnly())
                QSKIP("a read-only remount is Linux only");
        }
        const QString folder = disk ? disk->path() : dir->path();
        const QString name = u"quorvane.ini"_s;
        const QString file = folder + u'/' + name;
        const QByteArray old = "[Common]\r\nQuality=60\r\n";
        // The old file has to be written before the folder or the disk is closed to writing.
        QVERIFY(writeAll(file, old));
        if (disk)
            QVERIFY(disk->makeReadOnly());
        else
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        Settings s;
        s.load(file);
        s.common.jpegQuality = 99;
        s.accounts.push_back(Account { u"R1ABC"_s, u"alpha"_s, QString(), QString(), QString(), QString() });
        QString error;
        const bool saved = s.save(file, &error);
        // Listed while the folder is still closed, then the permission is given back, so the
        // temporary folder can be removed whatever the checks below say.
        const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (!disk)
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY(!saved);
        // The cause itself, not just some text: no right to write there, or a read-only file system.
        QCOMPARE(error, fileErrorCause(readOnlyFolder ? EACCES : EROFS));
        QCOMPARE(readAll(file), old);
        QCOMPARE(entries, QStringList { name });
    }
    // A file that is there but cannot be read is no first start: it reads as empty, says why in
    // the program's words, and no save ever writes over it (its accounts and sealed passwords
    // would be gone). The folder is open to everyone, so only the refusal keeps it whole.
    void unreadableFile_isNeverWrittenOver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("cause");
        QTest::newRow("another user's file, mode 0600") << u"other"_s << u"нет прав доступа"_s;
        QTest::newRow("own file without read permission, mode 0200") << u"own"_s << u"нет прав доступа"_s;
        QTest::newRow("a folder at its name") << u"folder"_s << u"на этом месте находится папка, а не файл"_s;
    }

    void unreadableFile_isNeverWrittenOver()
    {
        QFETCH(QString, kind);
        QFETCH(QString, cause);
        const QString file = path();
        // An account with a sealed password, the kind of content that would be lost if a failed
        // read were treated as an empty file and saved over.
        const QByteArray old = "[Common]\r\nQuality=60\r\n\r\n[R1ABC]\r\nPassword=qv1:c2VhbGVk\r\n";
        if (kind == u"folder"_s) {
            QVERIFY(QDir().mkpath(file));
        } else {
#ifndef Q_OS_LINUX
            QSKIP("read permissions are tried as another Linux user");
#else
            QVERIFY(writeAll(file, old));
            // With mode 0777 on the folder, the other user could replace the file by a rename even
            // without any right to the file itself. The refusal must therefore come from the
            // settings, not from the system.
            QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0777) == 0);
            // "own" is mode 0200, which lets the owner write but not read, and the file is handed
            // to the other user below. "other" is mode 0600 and stays with the user running the
            // test.
            QVERIFY(::chmod(QFile::encodeName(file).constData(), kind == u"own"_s ? 0200 : 0600) == 0);
            if (kind == u"own"_s)
                QVERIFY(::chown(QFile::encodeName(file).constData(), testsupport::OtherUser::Id,
                            testsupport::OtherUser::Id)
                    == 0);
#endif
        }
        std::unique_ptr<testsupport::OtherUser> other;
        // From here until the object is destroyed the test acts as the other user. The file's mode
        // and owner had to be set before that.
        if (kind != u"folder"_s) {
            other = std::make_unique<testsupport::OtherUser>();
            if (!other->isActive())
                QSKIP(qPrintable(other->whyNot()));
        }
        Settings s;
        s.load(file);
        QCOMPARE(s.accountCount(), 0);
        // The load doesn't throw or stop: it leaves the settings empty and keeps the cause, which
        // the save then repeats in its refusal.
        QCOMPARE(s.readError(), cause);
        s.accounts.push_back(Account { u"UA9XYZ"_s, QString(), QString(), QString(), QString(), QString() });
        QString error;
        const bool saved = s.save(file, &error);
        // Back to the original user, who is able to read the file and list the folder for the
        // checks below.
        other.reset();

        QVERIFY(!saved);
        QVERIFY2(error.contains(cause), qPrintable(error));
        if (kind == u"folder"_s) {
            QVERIFY(QFileInfo(file).isDir());
        } else {
            QCOMPARE(readAll(file), old);
            QCOMPARE(
                QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"quorvane.ini"_s });
        }
        // A missing file is a first start: nothing to say, and the save makes it.
        Settings fresh;
        fresh.load(path(u"new.ini"_s));
        QCOMPARE(fresh.readError(), QString());
        // The contrast to the cases above: no read error after loading a path where nothing lies,
        // so saving is allowed.
        QVERIFY(fresh.save(path(u"new.ini"_s)));
    }

    // A file the user made read-only stays as it is, with its permissions; the save says so.
    // The folder is open to everyone: the atomic rename could replace the file.
    void readOnlyFile_isLeftAsItIs_data()
    {
        QTest::addColumn<bool>("asOtherUser");
        QTest::newRow("own file, mode 0444 (the read-only attribute on Windows)") << false;
        QTest::newRow("another user's file, mode 0644") << true;
    }

    void readOnlyFile_isLeftAsItIs()
    {
        QFETCH(bool, asOtherUser);
        const QString file = path();
        const QByteArray old = "[Common]\r\nQuality=60\r\n";
        QVERIFY(writeAll(file, old));
        // Mode 0444. The second row adds the owner's write bit, giving 0644, and takes the write
        // right away by acting as a user who isn't the owner.
        const auto readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
        const auto mode = asOtherUser ? readOnly | QFile::WriteOwner : readOnly;
        QVERIFY(QFile::setPermissions(file, mode));
        std::unique_ptr<testsupport::OtherUser> other;
        if (asOtherUser) {
#ifdef Q_OS_UNIX
            QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0777) == 0);
#endif
            other = std::make_unique<testsupport::OtherUser>();
            if (!other->isActive())
                QSKIP(qPrintable(other->whyNot()));
        }
        Settings s;
        s.load(file);
        // Reading works in both rows, so the refusal below can't stem from a failed load as in the
        // unreadable file test.
        QCOMPARE(s.readError(), QString());
        QCOMPARE(s.common.jpegQuality, 60);
        s.common.jpegQuality = 90;
        QString error;
        const bool saved = s.save(file, &error);
        other.reset();
        // The permissions are taken before the next line changes them; otherwise the comparison
        // below would see the test's own change.
        const QFile::Permissions after = QFile::permissions(file);
        QFile::setPermissions(file, readOnly | QFile::WriteOwner); // for the folder's removal

        QVERIFY(!saved);
        // Both rows expect the same message. The row with mode 0444 has no skip for root, so the
        // refusal must hold even where the system itself would permit the write.
        QCOMPARE(error, u"файл доступен только для чтения, поэтому он оставлен как есть"_s);
        QCOMPARE(readAll(file), old);
        // Only the owner's bits are compared. They are what separates the two rows: read alone for
        // 0444, read and write for 0644.
        QCOMPARE(
            after & (QFile::ReadOwner | QFile::WriteOwner), mode & (QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList { u"quorvane.ini"_s });
    }

    // ---- window state ----

    // Beside the settings file, never in it: every value comes back, and the settings file's
    // bytes are what they were.
    void windowState_roundTripBesideTheSettings()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(u"quorvane.ini"_s);
        QVERIFY(testsupport::writeAll(ini, "[Common]\r\nHints=1\r\n"));
        // The state file takes the settings file's base name with the extension ".state" and lies
        // in the same folder.
        const QString path = WindowState::pathFor(ini);
        QCOMPARE(path, dir.filePath(u"quorvane.state"_s));

        WindowState state;
        // A negative x and a place far to the right, as a second screen would give, must come back
        // unchanged: saving and loading don't move windows. That is the job of placeOnScreens.
        state.mainWindow = WindowPlace { QRect(-20, 40, 900, 650), true };
        state.gallery = WindowPlace { QRect(1950, 100, 500, 480), false };
        state.galleryTileWidth = 300;
        state.columnOrder = { 2, 0, 1, 3, 4, 5, 6, 7, 8 };
        state.sortColumn = 2;
        state.sortOrder = Qt::AscendingOrder;
        state.save(path);
        QCOMPARE(WindowState::load(path), state);
        QCOMPARE(testsupport::readAll(ini), QByteArray("[Common]\r\nHints=1\r\n"));

        // Nothing known is written as nothing known.
        WindowState blank;
        blank.save(path);
        QCOMPARE(WindowState::load(path), blank);
        QCOMPARE(WindowState::load(dir.filePath(u"missing.state"_s)), blank);
    }

    // A damaged file: what still makes sense is taken, the rest is as if unknown.
    void windowState_damagedFileReadsWhatMakesSense_data()
    {
        // The columns after "text" give what should survive. Unknown is expressed as no window,
        // tile width 0, an empty column list and sort column -1.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("mainKnown");
        QTest::addColumn<int>("tile");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<int>("sortColumn");
        const QByteArray good = "[MainWindow]\nx=10\ny=20\nwidth=700\nheight=500\nmaximized=false\n";
        // The explicit length is needed because the noise starts with a zero byte, at which a
        // plain C string would end.
        QTest::newRow("binary noise")
            << QByteArray("\x00\xff\x13[[=\n\x01", 8) << false << 0 << QList<int>() << -1;
        // A window's place is taken as a whole or not at all: x and y alone, without width and
        // height, leave it unknown.
        QTest::newRow("cut in the middle")
            << QByteArray("[MainWindow]\nx=10\ny=2") << false << 0 << QList<int>() << -1;
        QTest::newRow("words for numbers")
            << QByteArray("[MainWindow]\nx=left\ny=20\nwidth=700\nheight=500\n"
                          "[Gallery]\ntileWidth=big\n[Grid]\nsortColumn=date\n")
            << false << 0 << QList<int>() << -1;
        QTest::newRow("no size") << QByteArray("[MainWindow]\nx=10\ny=20\nwidth=0\nheight=-5\n") << false << 0
                                 << QList<int>() << -1;
        QTest::newRow("beyond any screen")
            << QByteArray("[MainWindow]\nx=10\ny=20\nwidth=99999999\nheight=500\n") << false << 0
            << QList<int>() << -1;
        // A repeated column spoils the order list as a whole, but not the other values: the window
        // and sort column 4 from the same file are kept.
        QTest::newRow("column twice") << good + "[Grid]\ncolumnOrder=0, 1, 1, 3\nsortColumn=4\n"
                                      << true << 0 << QList<int>() << 4;
        // The grid in the round trip test has columns 0 to 8, so 9 doesn't exist and the list is
        // dropped, while the tile width from another section stands.
        QTest::newRow("column out of range")
            << good + "[Grid]\ncolumnOrder=0, 1, 9\n[Gallery]\ntileWidth=200\n"
            << true << 200 << QList<int>() << -1;
        // An order that names only some of the columns is accepted. The negative sort column -3
        // becomes -1, the one value for "unknown".
        QTest::newRow("good order") << good + "[Grid]\ncolumnOrder=1, 0, 2\nsortColumn=-3\n"
                                    << true << 0 << QList<int> { 1, 0, 2 } << -1;
    }
    void windowState_damagedFileReadsWhatMakesSense()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, mainKnown);
        QFETCH(int, tile);
        QFETCH(QList<int>, columns);
        QFETCH(int, sortColumn);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quorvane.state"_s);
        QVERIFY(testsupport::writeAll(path, text));
        const WindowState state = WindowState::load(path);
        QCOMPARE(state.mainWindow.has_value(), mainKnown);
        if (mainKnown)
            QCOMPARE(state.mainWindow->geometry, QRect(10, 20, 700, 500));
        // No row gives the gallery a position or size, so it stays unknown even where its tile
        // width is read.
        QVERIFY(!state.gallery);
        QCOMPARE(state.galleryTileWidth, tile);
        QCOMPARE(state.columnOrder, columns);
        QCOMPARE(state.sortColumn, sortColumn);
    }

    // A folder where the file should be: the save fails with its reason, nothing is harmed.
    void windowState_unwritableIsReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quorvane.state"_s);
        QVERIFY(QDir().mkpath(path));
        WindowState state;
        state.galleryTileWidth = 200;
        // WindowState::save reports trouble by throwing FileWriteError, unlike Settings::save,
        // which returns false and fills in a text. Callers have to handle the two differently.
        QVERIFY_THROWS_EXCEPTION(FileWriteError, state.save(path));
        QVERIFY(QFileInfo(path).isDir());
    }

    void windowState_placeOnScreens_data()
    {
        QTest::addColumn<QRect>("window");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        // The left screen is 1920 by 1050 at the origin; the right one, 1280 by 1024, starts at x
        // = 1920. In the rows the first screen in the list is the one a lost window goes to.
        const QRect left(0, 0, 1920, 1050), right(1920, 0, 1280, 1024);
        QTest::newRow("on the primary screen")
            << QRect(100, 80, 700, 500) << QList<QRect> { left } << QRect(100, 80, 700, 500);
        QTest::newRow("on the second screen")
            << QRect(2000, 80, 700, 500) << QList<QRect> { left, right } << QRect(2000, 80, 700, 500);
        // 220 by 150 pixels, including part of the top edge, are still on the screen, so the user
        // can reach the window and it stays where it was.
        QTest::newRow("partly off the edge, top in sight")
            << QRect(1700, 900, 700, 500) << QList<QRect> { left } << QRect(1700, 900, 700, 500);
        // A lost window is centred on the first screen: (1920 - 700) / 2 = 610 and (1050 - 500) /
        // 2 = 275. Its size is kept, since it fits.
        QTest::newRow("second screen gone")
            << QRect(2000, 80, 700, 500) << QList<QRect> { left } << QRect(610, 275, 700, 500);
        // The window's lower 100 pixels are still visible, but its top is not, so it couldn't be
        // dragged back. It is treated as lost.
        QTest::newRow("title bar above the screen")
            << QRect(100, -400, 700, 500) << QList<QRect> { left } << QRect(610, 275, 700, 500);
        // Just 20 of the 700 pixels in width are on the screen, too few to count as reachable.
        QTest::newRow("only a sliver in sight")
            << QRect(1900, 100, 700, 500) << QList<QRect> { left } << QRect(610, 275, 700, 500);
        // The right screen ends at x = 3200, so a window at 3300 is on neither. It goes to the
        // first in the list, here the right one, and is cut down to that screen's size.
        QTest::newRow("larger than the screen left")
            << QRect(3300, 0, 2500, 1400) << QList<QRect> { right, left } << QRect(1920, 0, 1280, 1024);
        // A reachable window keeps its place but not a size beyond its screen.
        QTest::newRow("far larger than its screen")
            << QRect(100, 80, 99999, 99999) << QList<QRect> { left } << QRect(0, 0, 1920, 1050);
        // Width and height are limited separately. 1500 shrinks to 1280, and x moves from 2000 to
        // 1920 so that the window fits; y and the height stay as they are.
        QTest::newRow("wider than its screen, on the second screen")
            << QRect(2000, 80, 1500, 500) << QList<QRect> { left, right } << QRect(1920, 80, 1280, 500);
        // The same for the height: 1400 shrinks to 1024 and y goes from 80 to 0, while x = 2000
        // stays because 2000 + 700 is still within 3200.
        QTest::newRow("taller than its screen, on the second screen")
            << QRect(2000, 80, 700, 1400) << QList<QRect> { left, right } << QRect(2000, 0, 700, 1024);
        // A size equal to the screen's is within the limit, so nothing changes.
        QTest::newRow("as large as its screen")
            << QRect(1920, 0, 1280, 1024) << QList<QRect> { left, right } << QRect(1920, 0, 1280, 1024);
    }
    void windowState_placeOnScreens()
    {
        QFETCH(QRect, window);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(placeOnScreens(window, screens), placed);
    }
};

// Provides main() with a QCoreApplication, which applicationDirPath needs, and without a GUI, so
// the tests run without a display. The include after it brings in the moc output, needed here
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
