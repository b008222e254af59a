// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file writes: all or nothing, on a full disk too, and never through a link.
#include "common/ErrorTexts.h"
#include "common/FileDate.h"
#include "common/SafeFile.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>

#include <chrono>
#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

using testsupport::readAll;
using testsupport::SmallDisk;
using testsupport::writeAll;

namespace {
// Another program reading `path` for a while, as a card viewer, a virus scanner or an editor
// holds a file: on Windows without letting it be deleted or replaced (no FILE_SHARE_DELETE).
class Reader
{
public:
    explicit Reader(const QString &path)
    {
#ifdef Q_OS_WIN
        m_handle = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
            GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        m_file.setFileName(path);
        m_file.open(QIODevice::ReadOnly);
#endif
    }
    ~Reader()
    {
        letGo();
    }
    bool holds() const
    {
#ifdef Q_OS_WIN
        return m_handle != INVALID_HANDLE_VALUE;
#else
        return m_file.isOpen();
#endif
    }
    void letGo()
    {
#ifdef Q_OS_WIN
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
#else
        m_file.close();
#endif
    }

private:
#ifdef Q_OS_WIN
    // CreateFileW reports failure with this value and not with null, so one comparison covers
    // "never opened", "failed to open" and "already let go".
    HANDLE m_handle = INVALID_HANDLE_VALUE;
#else
    QFile m_file;
#endif
};

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
} // namespace

class TestSafeFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void write_replacesWholeFileAndKeepsItsPermissions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"quorvane.ini"_s);
        QVERIFY(writeAll(path, QByteArray(5000, 'o')));
#ifdef Q_OS_UNIX
        const auto privateMode = QFile::ReadOwner | QFile::WriteOwner;
        QVERIFY(QFile::setPermissions(path, privateMode));
#endif
        writeFileAtomically(path, "new");
        QCOMPARE(readAll(path), QByteArray("new"));
#ifdef Q_OS_UNIX
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QVERIFY(!(QFile::permissions(path) & others));
#endif // Windows: the new file takes the folder's access rules, as the old one had
        QCOMPARE(entries(dir.path()), QStringList { u"quorvane.ini"_s });
    }

    void notCommitted_leavesOldFileAndNoTemporary()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC_201503071405.jpg"_s);
        QVERIFY(writeAll(path, "old"));
        {
            AtomicFile file(path);
            file.open();
            file.write("half a card");
            QCOMPARE(entries(dir.path()).size(), 2); // the temporary beside it
        }
        QCOMPARE(readAll(path), QByteArray("old"));
        QCOMPARE(entries(dir.path()), QStringList { QFileInfo(path).fileName() });
    }

    // Cut-off or empty files on a full disk were the fault: the last, buffered write failed
    // unseen and the empty temporary was renamed over the old file.
    void fullDisk_keepsOldFileAndSaysSo_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("leaveFree");
        QTest::newRow("small file, disk full") << 300 << 0;
        QTest::newRow("5 KB, 4 KB left") << 5000 << 4096;
        QTest::newRow("100 KB, 24 KB left") << 100000 << 24576;
    }
    void fullDisk_keepsOldFileAndSaysSo()
    {
        QFETCH(int, size);
        QFETCH(int, leaveFree);
        SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString path = disk.filePath(u"data.bin"_s);
        QVERIFY(writeAll(path, "old contents"));
        QVERIFY(disk.leaveFree(leaveFree));
        try {
            writeFileAtomically(path, QByteArray(size, 'n'));
            QFAIL("a write that did not fit was reported as done");
        } catch (const FileWriteError &e) {
            QCOMPARE(e.reason(), FileWriteError::Reason::DiskFull);
            QCOMPARE(e.cause(), u"недостаточно места на диске"_s);
        }
        QCOMPARE(readAll(path), QByteArray("old contents"));
        QCOMPARE(entries(disk.path()), (QStringList { u"data.bin"_s, u"filler"_s }));
    }

    // A booby-trapped folder: links named like the file point outside it.
    void linkAtTarget_isReplacedNeverFollowed_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("dangling link") << false;
        QTest::newRow("link to an existing file") << true;
    }
    void linkAtTarget_isReplacedNeverFollowed()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir inside;
        QTemporaryDir outside;
        const QString victim = outside.filePath(u"victim"_s);
        if (targetExists)
            QVERIFY(writeAll(victim, "precious"));
        const QString path = inside.filePath(u"K1ABC_201503071405.jpg"_s);
        QUORVANE_MAKE_LINK_OR_SKIP(victim, path);
        writeFileAtomically(path, "card");
        const QFileInfo written(path);
        QVERIFY(!written.isSymLink());
        QVERIFY(written.isFile());
        QCOMPARE(readAll(path), QByteArray("card"));
        if (targetExists)
            QCOMPARE(readAll(victim), QByteArray("precious"));
        else
            QVERIFY(!QFileInfo::exists(victim));
    }

    void folderAtTarget_isRefused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"data.csv"_s);
        QVERIFY(QDir().mkdir(path));
        try {
            writeFileAtomically(path, "x");
            QFAIL("written over a folder");
        } catch (const FileWriteError &e) {
            QCOMPARE(e.reason(), FileWriteError::Reason::NotAFile);
        }
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // Settings, cards and CSV files are all replaced by this writer. A target that another
    // program reads at that moment is replaced once it lets go; one held for longer keeps its
    // old content, and the user reads why.
    void heldTarget_isReplacedOnceLetGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("settings, held a moment") << u"quorvane.ini"_s << 300 << true;
        QTest::newRow("card, held a moment") << u"K1ABC_201503071405.jpg"_s << 300 << true;
        QTest::newRow("CSV, held a moment") << u"Карточки eQSL.csv"_s << 300 << true;
#ifdef Q_OS_WIN
        QTest::newRow("card, held on") << u"K1ABC_201503071405.jpg"_s << 5000 << false;
#endif
    }
    void heldTarget_isReplacedOnceLetGo()
    {
        QFETCH(QString, name);
        QFETCH(int, holdMs);
        QFETCH(bool, replaced);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"папка с пробелом/"_s + name);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(writeAll(path, "old"));
        Reader reader(path);
        QVERIFY(reader.holds());
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            reader.letGo();
        });
        try {
            writeFileAtomically(path, "new");
            QVERIFY(replaced);
        } catch (const FileWriteError &e) {
            QVERIFY2(!replaced, qPrintable(e.cause()));
            QCOMPARE(e.cause(), ErrorTexts::fileError(EACCES));
        }
        letGo.join();
        QCOMPARE(readAll(path), replaced ? QByteArray("new") : QByteArray("old"));
        QCOMPARE(entries(QFileInfo(path).absolutePath()), QStringList { name });
    }

    void nameLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        // The temporary's name is short and fixed: a name at the limit is written.
        QTest::newRow("255 characters") << 255 << true;
        QTest::newRow("256 characters") << 256 << false;
    }
    void nameLength()
    {
        QFETCH(int, length);
        QFETCH(bool, fits);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString(length - 4, u'K') + u".jpg"_s);
        try {
            writeFileAtomically(path, "card");
            QVERIFY(fits);
            QCOMPARE(readAll(path), QByteArray("card"));
        } catch (const FileWriteError &e) {
            QVERIFY2(!fits, qPrintable(e.cause()));
            QCOMPARE(e.reason(), FileWriteError::Reason::NameTooLong);
            QCOMPARE(entries(dir.path()), QStringList());
        }
    }

    // What a killed process leaves: its complete or partial temporary. Only the program's own
    // temporaries that nobody can still be writing go; nothing else in the folder is touched.
    void staleTemporaries_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageSecs"); // -1: written before the system started
        QTest::addColumn<bool>("link"); // a link by that name to an old file elsewhere
        QTest::addColumn<bool>("removed");
        const QString own = u".quorvane-a1b2c3d4e5.tmp"_s;
        QTest::newRow("own, two hours old") << own << 7200 << false << true;
        QTest::newRow("own, before the system started") << own << -1 << false << true;
        QTest::newRow("own, just written (another copy at work)") << own << 0 << false << false;
        QTest::newRow("own name, but a link") << own << 7200 << true << false;
        QTest::newRow("a card") << u"K1ABC_201503071405.jpg"_s << 7200 << false << false;
        QTest::newRow("tag too short") << u".quorvane-notes.tmp"_s << 7200 << false << false;
        QTest::newRow("capitals") << u".quorvane-A1B2C3D4E5.tmp"_s << 7200 << false << false;
        QTest::newRow("more after it") << u".quorvane-a1b2c3d4e5.tmp.jpg"_s << 7200 << false << false;
        QTest::newRow("not hidden") << u"quorvane-a1b2c3d4e5.tmp"_s << 7200 << false << false;
    }
    void staleTemporaries()
    {
        QFETCH(QString, name);
        QFETCH(int, ageSecs);
        QFETCH(bool, link);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString path = dir.filePath(name);
        const QString written = link ? elsewhere.filePath(u"precious"_s) : path;
        {
            QFile file(written);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write(QByteArray(3000, 'c')) == 3000 && file.flush());
            const QDateTime time = ageSecs < 0 ? QDateTime(QDate(2001, 1, 1), QTime(3, 0), Qt::UTC)
                                               : QDateTime::currentDateTimeUtc().addSecs(-ageSecs);
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        }
        if (link)
            QUORVANE_MAKE_LINK_OR_SKIP(written, path);
        QVERIFY(writeAll(dir.filePath(u"K2ABC_201503071405.jpg"_s), "card"));

        QCOMPARE(removeStaleTemporaries(dir.path()), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !removed);
        QCOMPARE(readAll(written), removed ? QByteArray() : QByteArray(3000, 'c'));
        QCOMPARE(readAll(dir.filePath(u"K2ABC_201503071405.jpg"_s)), QByteArray("card"));
    }

    // The names the writer gives its temporaries are the ones the cleaning knows for its own.
    void temporaryOfTheWriter_isKnownForOurs()
    {
        QTemporaryDir dir;
        QStringList names;
        {
            AtomicFile file(dir.filePath(u"K1ABC_201503071405.jpg"_s));
            file.open();
            file.write("half a card");
            names = entries(dir.path());
            QCOMPARE(names.size(), 1);
        }
        // What a writer killed at that moment leaves (a live one holds its file open, which
        // Windows would not let go).
        {
            QFile temporary(dir.filePath(names.constFirst()));
            QVERIFY(temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly));
            QVERIFY(temporary.write("half a card") > 0 && temporary.flush());
            QVERIFY(temporary.setFileTime(
                QDateTime::currentDateTimeUtc().addSecs(-7200), QFileDevice::FileModificationTime));
        }
        QCOMPARE(removeStaleTemporaries(dir.path()), 1);
        QCOMPARE(entries(dir.path()), QStringList());
    }

    // The reasons the user reads were the system's English ("Read-only file system" for a card
    // folder on a read-only mount, "Permission denied" in an unattended run).
    void fileErrorTexts_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("EACCES") << EACCES << u"нет прав доступа"_s;
        QTest::newRow("EPERM") << EPERM << u"нет прав доступа"_s;
        QTest::newRow("EROFS") << EROFS << u"диск или папка доступны только для чтения"_s;
        QTest::newRow("EIO") << EIO << u"ошибка ввода-вывода: диск не читается или отключен"_s;
        QTest::newRow("ENOENT") << ENOENT << u"папка или файл не найдены"_s;
        QTest::newRow("ENOSPC") << ENOSPC << u"недостаточно места на диске"_s;
#ifdef EDQUOT
        QTest::newRow("EDQUOT") << EDQUOT
                                << u"недостаточно места на диске: исчерпана дисковая квота пользователя"_s;
#endif
        QTest::newRow("ENAMETOOLONG") << ENAMETOOLONG << u"имя файла слишком длинное для файловой системы"_s;
        QTest::newRow("EISDIR") << EISDIR << u"на этом месте находится папка, а не файл"_s;
        QTest::newRow("ENOTDIR") << ENOTDIR << u"часть пути является файлом, а не папкой"_s;
        // Without words of ours: the system's text, after ours, in parentheses.
        QTest::newRow("EXDEV") << EXDEV << u"ошибка файловой системы (%1)"_s.arg(qt_error_string(EXDEV));
    }
    void fileErrorTexts()
    {
        QFETCH(int, error);
        QFETCH(QString, text);
        QCOMPARE(ErrorTexts::fileError(error), text);
        QCOMPARE(fileErrorCause(error), text);
    }

    // What a failed write tells, as it reaches the user through every writer.
    void failedWrite_namesTheCause_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("missing folder") << u"missing"_s << ErrorTexts::fileError(ENOENT);
        QTest::newRow("a file in place of the folder") << u"file"_s << ErrorTexts::fileError(ENOTDIR);
        QTest::newRow("folder without write permission") << u"locked"_s << ErrorTexts::fileError(EACCES);
        QTest::newRow("read-only mount") << u"read-only"_s << ErrorTexts::fileError(EROFS);
    }
    void failedWrite_namesTheCause()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        QTemporaryDir dir;
        std::unique_ptr<SmallDisk> disk;
        QString folder = dir.filePath(u"cards"_s);
        if (fault == u"file") {
            QVERIFY(writeAll(folder, "x"));
        } else if (fault == u"locked") {
#ifdef Q_OS_WIN
            QSKIP("a Windows folder's rights are an access list, which Qt does not set (nor Wine heed)");
#endif
#ifdef Q_OS_UNIX
            if (::geteuid() == 0)
                QSKIP("root writes into any folder");
#endif
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        } else if (fault == u"read-only") {
            disk = std::make_unique<SmallDisk>(256 * 1024);
            if (!disk->isMounted())
                QSKIP(qPrintable(disk->whyNot()));
            if (!disk->canBeMadeReadOnly())
                QSKIP("a read-only remount is Linux only");
            QVERIFY(disk->makeReadOnly());
            folder = disk->path();
        }
        try {
            writeFileAtomically(folder + u"/K1ABC_201503071405.jpg"_s, "card");
            QFAIL("written");
        } catch (const FileWriteError &e) {
            QCOMPARE(e.cause(), cause);
        }
        if (fault == u"locked")
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The card stamp sets the time of regular files only, never of what a link points to.
    void stamp_neverThroughLink()
    {
        QTemporaryDir inside;
        QTemporaryDir outside;
        const QString victim = outside.filePath(u"victim"_s);
        QVERIFY(writeAll(victim, "precious"));
        const QDateTime before = QFileInfo(victim).lastModified();
        const QString path = inside.filePath(u"K1ABC_201503071405.jpg"_s);
        QUORVANE_MAKE_LINK_OR_SKIP(victim, path);
        const QDateTime qso(QDate(2015, 3, 7), QTime(14, 5));
        setFileTimeToQso(path, qso);
        QCOMPARE(QFileInfo(victim).lastModified(), before);
        // A regular file is stamped as before.
        const QString card = inside.filePath(u"K2ABC_201503071405.jpg"_s);
        QVERIFY(writeAll(card, "card"));
        setFileTimeToQso(card, qso);
        QCOMPARE(QFileInfo(card).lastModified(), qso);
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
