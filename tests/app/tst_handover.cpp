// SPDX-License-Identifier: GPL-3.0-or-later
// The second start's way to the running window: a name in a folder only the user can enter,
// checked at both ends, that nobody else can take or reach; a window that serves a few short
// lines at a time whatever connects; and the very first start, whose settings folder does not
// exist yet. The other end is a process of its own, where it matters of another user.
#include "app/AppWindows.h"
#include "app/WindowHandover.h"
#include "settings/SettingsLock.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <future>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

constexpr int WaitMs = 30000;
const QString OtherUser = u"quorvane-probe"_s;

// The probe, started as this user or (with `user`) as another one through runuser.
struct Probe
{
    QProcess process;
    QString said;

    Probe(const QStringList &args, const QString &user = {})
    {
        if (user.isEmpty())
            process.start(QStringLiteral(QUORVANE_HANDOVERPROBE), args);
        else
            process.start(u"runuser"_s,
                QStringList { u"-u"_s, user, u"--"_s, QStringLiteral(QUORVANE_HANDOVERPROBE) } + args);
    }
    ~Probe()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(WaitMs))
            process.kill();
        process.waitForFinished(WaitMs);
    }
    // Its first line, while this process's own events (the window's name) are served.
    QString line()
    {
        (void)QTest::qWaitFor(
            [this] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, WaitMs);
        said = QString::fromUtf8(process.readLine()).trimmed();
        return said;
    }
};

bool madeOtherUser = false; // removed again at the end when this test made it

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    return p.waitForFinished(WaitMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A second user of the machine, made once (CI runs as root); empty with the reason otherwise.
QString otherUser(QString *whyNot)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0) {
        *whyNot = u"making a second user needs root (useradd, runuser)"_s;
        return {};
    }
    if (QStandardPaths::findExecutable(u"runuser"_s).isEmpty()
        || QStandardPaths::findExecutable(u"useradd"_s).isEmpty()) {
        *whyNot = u"useradd or runuser is missing"_s;
        return {};
    }
    if (!run(u"id"_s, { u"-u"_s, OtherUser })) {
        if (!run(u"useradd"_s, { u"--system"_s, u"--no-create-home"_s, OtherUser })) {
            *whyNot = u"useradd refused to make a user"_s;
            return {};
        }
        madeOtherUser = true;
    }
    return OtherUser;
#else
    *whyNot = u"a second user is made on Unix only"_s;
    return {};
#endif
}

// A settings folder everybody may enter and write (a portable folder shared on one machine).
struct SharedFolder
{
    QTemporaryDir dir;
    QString ini;
    SharedFolder()
        : ini(dir.filePath(u"quorvane.ini"_s))
    {
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    }
};

} // namespace

class TestHandover : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Beside the settings lock unless a test says otherwise, whatever the session has.
    void init() { qunsetenv("XDG_RUNTIME_DIR"); }
    void cleanupTestCase()
    {
        if (std::exchange(madeOtherUser, false))
            run(u"userdel"_s, { OtherUser });
    }

    // Another user can neither take the running window's name nor talk to it, where the name
    // lies in the runtime folder or beside the settings lock. This user's own probe reaches it
    // (the refusals are not the probe's).
    void anotherUserNeverReachesTheName_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("in XDG_RUNTIME_DIR") << true;
        QTest::newRow("beside the settings lock") << false;
    }
    void anotherUserNeverReachesTheName()
    {
        QFETCH(bool, runtimeFolder);
        QString whyNot;
        const QString user = otherUser(&whyNot);
        if (user.isEmpty())
            QSKIP(qPrintable(whyNot));
        SharedFolder folder;
        if (runtimeFolder) {
            const QString runtime = folder.dir.filePath(u"run"_s);
            QVERIFY(QDir().mkdir(runtime));
            QVERIFY(QFile::setPermissions(
                runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
        WindowHandover window(folder.ini);
        QVERIFY2(window.listen(), qPrintable(window.failureText()));
        const QString name = WindowHandover::serverName(folder.ini);
        QCOMPARE(QFileInfo(name).path() == folder.dir.filePath(u"run"_s), runtimeFolder);

        QCOMPARE(Probe({ u"connect"_s, name }).line(), u"connected"_s);
        QCOMPARE(Probe({ u"connect"_s, name }, user).line(), u"refused"_s);
        QCOMPARE(Probe({ u"serve"_s, name }, user).line(), u"refused"_s);
    }

    // Another user who comes first, in a settings folder open to everybody, makes the folder
    // the name lies in and listens there, answering as the window would. The second start
    // never takes that answer (the folder is not the user's, the other end is not the user),
    // and the window says that it cannot take the name.
    void aSquatterIsNeverTalkedTo()
    {
        QString whyNot;
        const QString user = otherUser(&whyNot);
        if (user.isEmpty())
            QSKIP(qPrintable(whyNot));
        SharedFolder folder;
        const QString name = WindowHandover::serverName(folder.ini);
        QCOMPARE(QFileInfo(name).path(), folder.ini + u".handover-0"_s);
        Probe squatter({ u"serve"_s, name }, user);
        QCOMPARE(squatter.line(), u"listening"_s);

        QVERIFY(!WindowHandover::askToComeForward(folder.ini));
        QVERIFY(!WindowHandover::askAt(name));
        WindowHandover window(folder.ini);
        QVERIFY(!window.listen());
        QVERIFY2(
            window.failureText().contains(QDir::toNativeSeparators(name)), qPrintable(window.failureText()));
        QVERIFY2(window.failureText().contains(u"открыта другим"_s), qPrintable(window.failureText()));
    }

    // Whatever lies at the folder's place beside the settings lock and is not a folder of this
    // user's alone is never used: the window says that it cannot take the name, and a second
    // start does not talk there. Needs no second user.
    void aFolderNotOursAloneIsNeverUsed_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("a folder open to others") << u"open"_s;
        QTest::newRow("a file") << u"file"_s;
        QTest::newRow("a link to a folder of ours") << u"link"_s;
    }
    void aFolderNotOursAloneIsNeverUsed()
    {
#ifndef Q_OS_UNIX
        QSKIP("the name is a pipe on Windows");
#endif
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString ini = dir.filePath(u"quorvane.ini"_s);
        const QString name = WindowHandover::serverName(ini);
        const QString folder = QFileInfo(name).path();
        QCOMPARE(QFileInfo(folder).dir().path(), dir.path()); // beside the settings file
        const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
        if (what == u"open") {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(QFile::setPermissions(folder, owner | QFileDevice::ReadOther | QFileDevice::ExeOther));
        } else if (what == u"file") {
            QVERIFY(testsupport::writeAll(folder, ""));
        } else {
            const QString real = dir.filePath(u"real"_s);
            QVERIFY(QDir().mkdir(real));
            QVERIFY(QFile::setPermissions(real, owner));
            QVERIFY(QFile::link(real, folder));
        }
        WindowHandover window(ini);
        QVERIFY(!window.listen());
        QVERIFY2(window.failureText().contains(name), qPrintable(window.failureText()));
        QVERIFY(!WindowHandover::askToComeForward(ini));
    }

    // Idle connections and one that sends a mebibyte without a line break: the window keeps
    // a few open at a time, reads no more than a line, closes each within its second, and
    // still answers the second start afterwards.
    void theWindowServesAFewShortLines()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(u"quorvane.ini"_s);
        WindowHandover window(ini);
        QVERIFY2(window.listen(), qPrintable(window.failureText()));
        int mostOpen = 0;
        Probe flood({ u"flood"_s, WindowHandover::serverName(ini), u"12"_s });
        (void)QTest::qWaitFor(
            [&] {
                mostOpen = std::max(mostOpen, window.openConnections());
                return flood.process.canReadLine() || flood.process.state() == QProcess::NotRunning;
            },
            WaitMs);
        QCOMPARE(flood.line(), u"ended 12 of 12"_s);
        QVERIFY(mostOpen >= 1);
        QVERIFY(mostOpen <= WindowHandover::MaxOpen);
        QTRY_COMPARE(window.openConnections(), 0);

        int comeForward = 0;
        connect(&window, &WindowHandover::comeForwardRequested, this, [&comeForward] { ++comeForward; });
        auto second = std::async(std::launch::async, [ini] { return WindowHandover::askToComeForward(ini); });
        QTRY_VERIFY(second.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(second.get());
        QCOMPARE(comeForward, 1);
    }

    // An answer that comes one byte at a time is not waited for beyond the time the second
    // start gives the whole exchange (each byte alone would come in time).
    void aSlowAnswerIsNotWaitedFor()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(u"slow"_s);
        Probe slow({ u"trickle"_s, name });
        QCOMPARE(slow.line(), u"listening"_s);
        QVERIFY(!WindowHandover::askAt(name, 1000));
    }

    // The very first start: the settings file's folder is not there yet. The window takes
    // the lock and the name all the same, so a second start is handed over.
    void theFirstStartHasItsLockAndName()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath(u"config/Quorvane/quorvane.ini"_s);
        SettingsLock lock(ini);
        QVERIFY(lockForWindow(lock));
        QVERIFY(lock.isLocked());
        QVERIFY(QFileInfo::exists(SettingsLock::lockPathFor(ini)));
        WindowHandover window(ini);
        QVERIFY2(window.listen(), qPrintable(window.failureText()));

        SettingsLock second(ini);
        QVERIFY(!second.tryLock());
        QVERIFY(second.heldElsewhere());
        auto ask = std::async(std::launch::async, [ini] { return WindowHandover::askToComeForward(ini); });
        QTRY_VERIFY(ask.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
        QVERIFY(ask.get());
    }

    // A window that closes leaves nothing of its name beside the settings file.
    void theNameGoesWithTheWindow()
    {
#ifndef Q_OS_UNIX
        QSKIP("the name is a pipe on Windows, no file");
#endif
        QTemporaryDir dir;
        const QString ini = dir.filePath(u"quorvane.ini"_s);
        const QString name = WindowHandover::serverName(ini);
        {
            WindowHandover window(ini);
            QVERIFY2(window.listen(), qPrintable(window.failureText()));
            QVERIFY(QFileInfo::exists(name));
        }
        QVERIFY(!QFileInfo::exists(name));
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
            QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList());
    }
};

QTEST_GUILESS_MAIN(TestHandover)
#include "tst_handover.moc"
