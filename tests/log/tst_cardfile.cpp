// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/CardFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

#include "TestSupport.h"

using namespace Qt::StringLiterals;

// Checks how a card's file name and path are made from a call sign and a QSO minute, and that a
// folder index gives the same answers as a direct look at one file. Slots ending in _data fill a
// table, and Qt Test runs the slot of the same name once per row. The index tests fill a temporary
// folder, then put their questions to CardFolderIndex straight away or keep them for later, with
// or without a listing in the background. Order matters there: listInBackground() comes before the
// questions, answerKept() after them.
class TestCardFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The seconds are cut off, not rounded: 09:05:59 gives 0905 and not 0906.
    void qsoStamp_isTwelveDigitsToTheMinute()
    {
        QCOMPARE(CardFile::qsoStamp(QDateTime(QDate(2010, 3, 7), QTime(9, 5, 59))), u"201003070905"_s);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"K1ABC"_s << u"K1ABC_201003070905.jpg"_s;
        QTest::newRow("one slash") << u"UA9/K1ABC"_s << u"UA9-K1ABC_201003070905.jpg"_s;
        QTest::newRow("two slashes") << u"UA9/K1ABC/P"_s << u"UA9-K1ABC-P_201003070905.jpg"_s;
        // Slash and hyphen fall together, so UA9/K1ABC and UA9-K1ABC in the same minute share one
        // file name.
        QTest::newRow("hyphen kept, same as slash") << u"UA9-K1ABC"_s << u"UA9-K1ABC_201003070905.jpg"_s;
        QTest::newRow("letter case kept") << u"k1abc"_s << u"k1abc_201003070905.jpg"_s;
        // One underscore stands for each replaced character: the eight here give eight
        // underscores, and runs are not merged.
        QTest::newRow("characters no name can hold")
            << u"K1\\A:B*C?D\"E<F>G|H"_s << u"K1_A_B_C_D_E_F_G_H_201003070905.jpg"_s;
        QTest::newRow("control characters") << u"K1\tA\nB"_s << u"K1_A_B_201003070905.jpg"_s;
    }
    void fileName()
    {
        QFETCH(QString, call);
        QFETCH(QString, name);
        QCOMPARE(CardFile::fileName(call, u"201003070905"_s), name);
    }

    void filePath_alwaysAddsSeparator_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        const QString sep = QDir::separator();
        QTest::newRow("folder") << u"cards"_s << u"cards"_s + sep + u"K1ABC_201003070905.jpg"_s;
        // The separator is added without looking at the end of the folder, so a trailing one is
        // doubled. The comparison is of plain text, with no path clean-up.
        QTest::newRow("folder with trailing separator")
            << u"cards"_s + sep << u"cards"_s + sep + sep + u"K1ABC_201003070905.jpg"_s;
    }
    void filePath_alwaysAddsSeparator()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        QCOMPARE(CardFile::filePath(folder, u"K1ABC"_s, u"201003070905"_s), path);
    }

    void filePath_staysInFolder_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("parent by slashes") << u"../../etc/passwd"_s;
        QTest::newRow("parent by backslashes") << u"..\\..\\x"_s;
        QTest::newRow("dots only") << u".."_s;
        QTest::newRow("absolute") << u"/tmp/x"_s;
        QTest::newRow("drive") << u"C:\\x"_s;
    }
    void filePath_staysInFolder()
    {
        QFETCH(QString, call);
        QTemporaryDir dir;
        const QString path = CardFile::filePath(dir.path(), call, u"201003070905"_s);
        // cleanPath() folds ".." parts as text, so a path that climbed out, or a call that brought
        // in a subfolder, would show another parent than the temporary folder.
        QCOMPARE(QFileInfo(QDir::cleanPath(path)).absolutePath(), QDir::cleanPath(dir.path()));
    }

    void present_onlyForRegularFile()
    {
        QTemporaryDir dir;
        const QString path = CardFile::filePath(dir.path(), u"K1ABC"_s, u"201003070905"_s);
        QVERIFY(!CardFile::present(path));
        QVERIFY(QDir(dir.path()).mkdir(CardFile::fileName(u"K1ABC"_s, u"201003070905"_s)));
        QVERIFY(!CardFile::present(path)); // a folder of that name
        const QString other = CardFile::filePath(dir.path(), u"K2ABC"_s, u"201003070905"_s);
        QVERIFY(testsupport::writeAll(other, "jpeg"));
        QVERIFY(CardFile::present(other));
        QVERIFY(!CardFile::present(
            CardFile::filePath(dir.path() + u"/missing"_s, u"K2ABC"_s, u"201003070905"_s)));
    }

    // The import's folder index answers as present() does, whether it still looks up each
    // name, has listed the folder, or kept the questions until its listing was in (listed when
    // asked for the answers, or on a thread of its own meanwhile).
    void folderIndex_answersAsPresent_data()
    {
        QTest::addColumn<int>("lookupsBeforeListing");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<bool>("background");
        QTest::addColumn<bool>("unlistable"); // mode 0311: its files can be looked at, it cannot be listed
        // The limit of 1000 lies far above the twenty or so questions asked below, so this row
        // stays with single lookups. A limit of 0 in the other rows leads to a listing at the
        // first need.
        QTest::newRow("looked up one by one") << 1000 << false << false << false;
        QTest::newRow("listed at once") << 0 << false << false << false;
        QTest::newRow("kept, then listed") << 0 << true << false << false;
        QTest::newRow("kept while listed on its thread") << 0 << true << true << false;
        QTest::newRow("asked while listed on its thread") << 0 << false << true << false;
        QTest::newRow("cannot be listed, asked") << 0 << false << false << true;
        QTest::newRow("cannot be listed, kept") << 0 << true << false << true;
        QTest::newRow("cannot be listed, kept while its thread tries") << 0 << true << true << true;
    }
    void folderIndex_answersAsPresent()
    {
        QFETCH(int, lookupsBeforeListing);
        QFETCH(bool, kept);
        QFETCH(bool, background);
        QFETCH(bool, unlistable);
        QTemporaryDir dir;
        const QString stamp = u"201003070905"_s;
        auto name = [&](const char *call) { return CardFile::fileName(QString::fromLatin1(call), stamp); };
        QVERIFY(testsupport::writeAll(dir.filePath(name("K1ABC")), "jpeg"));
        QVERIFY(testsupport::writeAll(dir.filePath(name("UA9-K1ABC")), "jpeg")); // "/" in the call
        QVERIFY(testsupport::writeAll(dir.filePath(name(".K2ABC")), "jpeg")); // a hidden file
        QVERIFY(QDir(dir.path()).mkdir(name("R1AA"))); // a folder
        // Links, where the system makes them (not under Wine).
        const bool links
            = testsupport::makeLink(dir.filePath(u"gone"_s), dir.filePath(name("R2AA"))) // dangling
            && testsupport::makeLink(dir.filePath(name("K1ABC")), dir.filePath(name("R3AA"))); // to a card
        QVERIFY(
            testsupport::writeAll(dir.filePath(CardFile::fileName(u"DÜ1AB"_s, stamp)), "jpeg")); // not ASCII
        // Root lists every folder: the questions are then asked as another user.
        std::unique_ptr<testsupport::OtherUser> other;
        if (unlistable) {
#ifndef Q_OS_LINUX
            QSKIP("a folder that cannot be listed is made with POSIX modes, as another Linux user");
#else
            // Search permission without read permission: a known name can be opened, but the names
            // cannot be read out. The files are made before this point, while the test still runs
            // as their owner.
            QVERIFY(QFile::setPermissions(dir.path(),
                QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther | QFile::ExeUser));
            // The pointer is declared outside the block so that the other user lasts for all the
            // questions, and after dir, so that it is destroyed before the folder is removed.
            other = std::make_unique<testsupport::OtherUser>();
            if (!other->isActive())
                QSKIP(qPrintable(other->whyNot()));
            // Makes sure of the premise: if this user could still list the files, the row would
            // prove nothing.
            QVERIFY(!QDir(dir.path()).isReadable() || QDir(dir.path()).entryList(QDir::Files).isEmpty());
#endif
        }
        CardFolderIndex index(dir.path(), lookupsBeforeListing);
        // R3AA counts as present because its link leads to a card. Whether k1abc finds the file of
        // K1ABC depends on the file system's case rule, so the expected answer is taken from the
        // disk.
        const QList<QPair<QString, bool>> cases { { u"K1ABC"_s, true }, { u"UA9/K1ABC"_s, true },
            { u".K2ABC"_s, true }, { u"R1AA"_s, false }, { u"R2AA"_s, false }, { u"R3AA"_s, true },
            { u"K9ZZ"_s, false }, { u"DÜ1AB"_s, true }, { u"DÜ1AC"_s, false },
            { u"k1abc"_s, QFileInfo::exists(dir.filePath(name("k1abc"))) } };
        const auto counts
            = [&](const QString &call) { return links || (call != u"R2AA" && call != u"R3AA"); };
        if (kept) {
            if (background)
                index.listInBackground();
            // Asked as the import asks, before any other question lists the folder.
            QList<bool> answers(cases.size(), false);
            // An answer that is known now comes back as a value; an empty optional means the
            // question was kept under the number i.
            for (int i = 0; i < cases.size(); ++i) {
                if (const auto now = index.presentOrKeep(QStringView(cases[i].first), 2010, 3, 7, 9, 5, i))
                    answers[i] = *now;
            }
            // The callback gets the numbers of kept questions whose card exists. Absent cards are
            // not reported, which is why the answers start as false.
            index.answerKept([&](int i) { answers[i] = true; });
            QVERIFY(index.namesAtHand());
            for (int i = 0; i < cases.size(); ++i) {
                if (counts(cases[i].first))
                    QVERIFY2(answers[i] == cases[i].second, qPrintable(cases[i].first));
            }
        }
        for (const auto &[call, present] : cases) {
            if (!counts(call))
                continue;
            QVERIFY2(index.present(call, stamp) == present, qPrintable(call));
            // The import asks with the QSO time in numbers (2010-03-07 09:05).
            QCOMPARE(index.present(QStringView(call), 2010, 3, 7, 9, 5), present);
            QCOMPARE(CardFile::present(CardFile::filePath(dir.path(), call, stamp)), present);
        }
        CardFolderIndex missing(dir.path() + u"/missing"_s, lookupsBeforeListing);
        if (background)
            missing.listInBackground();
        // A folder that does not exist answers "no card" and is not reported as unlistable; that
        // state is for a folder that exists but refuses to be listed.
        QVERIFY(!missing.present(u"K1ABC"_s, stamp));
        QVERIFY(!missing.unlistable());
        QCOMPARE(index.unlistable(), unlistable);
    }

    // Listed on its own thread, the names come in with nothing asked; an index dropped while
    // its listing runs waits for it.
    void folderIndex_listsOnItsOwnThread()
    {
        QTemporaryDir dir;
        const QString stamp = u"201003070905"_s;
        for (int i = 0; i < 200; ++i)
            QVERIFY(
                testsupport::writeAll(dir.filePath(CardFile::fileName(u"K%1ABC"_s.arg(i), stamp)), "jpeg"));
        {
            // The inner block ends right after the start, so the destructor runs while the listing
            // may still be going on.
            CardFolderIndex dropped(dir.path(), 0);
            dropped.listInBackground();
        }
        CardFolderIndex index(dir.path(), 0);
        index.listInBackground();
        QTRY_VERIFY(index.namesAtHand());
        // K7ABC is among the 200 files and K7ABD is not. Both must be answered at once: a kept
        // question would fail here through value_or(false) and in the next line through the
        // comparison.
        QVERIFY(index.presentOrKeep(u"K7ABC", 2010, 3, 7, 9, 5, 0).value_or(false));
        QCOMPARE(index.presentOrKeep(u"K7ABD", 2010, 3, 7, 9, 5, 1), std::optional<bool>(false));
        QVERIFY(!index.keepsQuestions());
        QVERIFY(!index.isEmpty());
    }

    // With no thread free, the folder is listed where its names are first needed.
    void folderIndex_listsWhenNoThreadIsFree()
    {
        QTemporaryDir dir;
        const QString stamp = u"201003070905"_s;
        QVERIFY(testsupport::writeAll(dir.filePath(CardFile::fileName(u"K1ABC"_s, stamp)), "jpeg"));
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // The one thread allowed is taken by a task that waits on the semaphore, so the background
        // listing cannot start.
        pool->setMaxThreadCount(1);
        QSemaphore busy;
        pool->start([&busy] { busy.acquire(); });
        // Runs on an early return from a failed check too. The semaphore must be released before
        // waitForDone(), which would otherwise wait forever, and the global pool gets its old size
        // back for later tests.
        const auto free = qScopeGuard([&] {
            busy.release();
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        });
        CardFolderIndex index(dir.path(), 0);
        index.listInBackground();
        QVERIFY(!index.namesAtHand());
        QCOMPARE(index.presentOrKeep(u"K1ABC", 2010, 3, 7, 9, 5, 0), std::nullopt);
        bool present = false;
        // The listing that found no thread must now be done within this call; otherwise the kept
        // question would stay unanswered.
        index.answerKept([&](int) { present = true; });
        QVERIFY(present);
        QVERIFY(index.namesAtHand());
    }
};

QTEST_GUILESS_MAIN(TestCardFile)
#include "tst_cardfile.moc"
