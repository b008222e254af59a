// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/CardFile.h"

#include "common/UserError.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>
#include <QVarLengthArray>

#include <cerrno>
#include <exception>
#include <memory>
#include <stdexcept>
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
#include <filesystem>
#include <system_error>
#endif

#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
#include <dirent.h>
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

namespace CardFile {
QString qsoStamp(const QDateTime &qso)
{
    return qsoStamp(qso.date(), qso.time());
}

QString qsoStamp(const QDate &date, const QTime &time)
{
    const int year = date.year();
    if (year < 1 || year > 9999)
        return QDateTime(date, time, Qt::UTC).toString(u"yyyyMMddHHmm");
    const int parts[4] = { date.month(), date.day(), time.hour(), time.minute() };
    QString s(12, u'0');
    QChar *p = s.data();
    int y = year;
    for (int i = 3; i >= 0; --i, y /= 10)
        p[i] = QChar(u'0' + y % 10);
    for (int i = 0; i < 4; ++i) {
        p[4 + 2 * i] = QChar(u'0' + parts[i] / 10);
        p[5 + 2 * i] = QChar(u'0' + parts[i] % 10);
    }
    return s;
}

namespace {
// The file name rule, into any text that takes append(QChar).
template <typename Out> void writeFileName(Out &name, QStringView call, QStringView qsoStamp)
{
    for (const QChar c : call) {
        const char16_t u = c.unicode();
        if (u == u'/')
            name.append(u'-');
        else if (u < 0x20 || u == 0x7f || u == u'\\' || u == u':' || u == u'*' || u == u'?' || u == u'"'
            || u == u'<' || u == u'>' || u == u'|')
            name.append(u'_');
        else
            name.append(c);
    }
    name.append(u'_');
    for (const QChar c : qsoStamp)
        name.append(c);
    for (const QChar c : { u'.', u'j', u'p', u'g' })
        name.append(c);
}
} // namespace

QString fileName(const QString &call, const QString &qsoStamp)
{
    // Made in one piece: the import asks for one name per row.
    QString name;
    // The 5 is "_" and ".jpg".
    name.reserve(call.size() + qsoStamp.size() + 5);
    writeFileName(name, call, qsoStamp);
    return name;
}

QString filePath(const QString &folder, const QString &call, const QString &qsoStamp)
{
    return folder + QDir::separator() + fileName(call, qsoStamp);
}

bool present(const QString &path)
{
    return QFileInfo(path).isFile();
}

QString besideFolder(const QString &cardFolder, QStringView extension)
{
    QString folder = QDir::fromNativeSeparators(cardFolder.trimmed());
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    const qsizetype cut = folder.lastIndexOf(u'/');
    const QString name = folder.mid(cut + 1);
    if (cut < 0 || name.isEmpty() || name == u"." || name == u"..")
        throw UserError(
            u"Не удается определить родительскую папку для папки карточек \"%1\""_s.arg(cardFolder));
    // "/Station1" lies in the root folder: keep its separator.
    const QString parent = folder.left(cut == 0 ? 1 : cut);
    const QString separator = cut == 0 ? QString() : u"/"_s;
    return QDir::toNativeSeparators(parent + separator + name + extension);
}
} // namespace CardFile

CardFolderIndex::CardFolderIndex(const QString &folder, int lookupsBeforeListing)
    : m_folder(folder)
    , m_lookupsLeft(lookupsBeforeListing)
{
}

CardFolderIndex::~CardFolderIndex()
{
    if (m_lister) {
        try {
            m_lister->waitForFinished();
        } catch (...) {
            // What the listing threw was never asked for.
        }
    }
}

bool CardFolderIndex::present(const QString &call, const QString &qsoStamp)
{
    // Both present() forms draw on this count; presentPath() and isEmpty() list the folder without
    // regard to it.
    if (m_lookupsLeft > 0) {
        --m_lookupsLeft;
        return CardFile::present(CardFile::filePath(m_folder, call, qsoStamp));
    }
    return listed(CardFile::fileName(call, qsoStamp));
}

namespace {
// A name of ASCII characters written as bytes.
struct AsciiName
{
    // Next byte to write. Nothing checks the end of the buffer, and append() keeps only the low
    // byte, so the caller must ensure room and ASCII.
    char *at;
    void append(QChar c) { *at++ = char(c.unicode()); }
};
} // namespace

template <typename F>
void CardFolderIndex::withName(
    QStringView call, int year, int month, int day, int hour, int minute, F &&onName)
{
    if (year < 1 || year > 9999 || call.size() > 200) {
        const QByteArray name = CardFile::fileName(
            call.toString(), CardFile::qsoStamp(QDate(year, month, day), QTime(hour, minute)))
                                    .toUtf8();
        onName(std::string_view(name.constData(), size_t(name.size())));
        return;
    }
    // The stamp's digits, as qsoStamp() writes them.
    const int parts[6] = { year / 100, year % 100, month, day, hour, minute };
    char16_t stamp[12];
    for (int i = 0; i < 6; ++i) {
        stamp[2 * i] = char16_t(u'0' + parts[i] / 10);
        stamp[2 * i + 1] = char16_t(u'0' + parts[i] % 10);
    }
    bool ascii = true;
    for (const QChar c : call)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        char room[256];
        AsciiName name { room };
        CardFile::writeFileName(name, call, QStringView(stamp, 12));
        onName(std::string_view(room, size_t(name.at - room)));
        return;
    }
    QVarLengthArray<QChar, 128> name;
    CardFile::writeFileName(name, call, QStringView(stamp, 12));
    const QByteArray bytes = QStringView(name.constData(), name.size()).toUtf8();
    onName(std::string_view(bytes.constData(), size_t(bytes.size())));
}

bool CardFolderIndex::present(QStringView call, int year, int month, int day, int hour, int minute)
{
    if (m_lookupsLeft > 0)
        return present(call.toString(), CardFile::qsoStamp(QDate(year, month, day), QTime(hour, minute)));
    bool answer = false;
    withName(
        call, year, month, day, hour, minute, [&](std::string_view name) { answer = listedBytes(name); });
    return answer;
}

void CardFolderIndex::listInBackground()
{
    if (m_listed || m_lister)
        return;
    m_lookupsLeft = 0;
    // What QtConcurrent::run() would do (the Windows build's Qt has no Qt Concurrent): the
    // future carries what the listing throws to list(), which throws it again. A pool thread
    // starts sooner than a new thread; with none to be had, the folder is listed when needed.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    if (QThreadPool::globalInstance()->tryStart([this, promise] {
            try {
                readNames();
            } catch (...) {
                promise->setException(std::current_exception());
            }
            promise->finish();
        }))
        m_lister = std::move(future);
}

std::optional<bool> CardFolderIndex::presentOrKeep(
    QStringView call, int year, int month, int day, int hour, int minute, int tag)
{
    if (m_lookupsLeft > 0 || namesAtHand())
        return present(call, year, month, day, hour, minute);
    withName(call, year, month, day, hour, minute, [&](std::string_view name) {
        m_keptNames.append(name);
        m_kept.emplace_back(m_keptNames.size(), tag);
    });
    return std::nullopt;
}

bool CardFolderIndex::namesAtHand()
{
    // isFinished() is one atomic load, cheap enough for every row; list() waits under the
    // future's lock, after which the names the pool thread wrote are seen.
    if (!m_listed && m_lister && m_lister->isFinished())
        list();
    return m_listed;
}

void CardFolderIndex::answerKept(const std::function<void(int)> &onPresent)
{
    if (m_kept.empty())
        return;
    list();
    size_t from = 0;
    for (const auto &[end, tag] : m_kept) {
        if (listedBytes(std::string_view(m_keptNames.data() + from, end - from)))
            onPresent(tag);
        from = end;
    }
    // Their room goes back too (a folder on a slow share may keep the questions of many rows).
    m_kept = {};
    m_keptNames = {};
}

bool CardFolderIndex::presentPath(const QString &path)
{
    // Without a separator lastIndexOf() gives -1, so the slice starts at 0 and the whole text is
    // the name.
    return listed(QStringView(path).sliced(path.lastIndexOf(QDir::separator()) + 1));
}

bool CardFolderIndex::isEmpty()
{
    list();
    return m_names.empty();
}

bool CardFolderIndex::unlistable()
{
    list();
    return m_unlistable;
}

bool CardFolderIndex::lookedUp(QStringView name) const
{
    return CardFile::present(m_folder + QDir::separator() + name.toString());
}

bool CardFolderIndex::listed(QStringView name)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    list();
    if (m_unlistable)
        return lookedUp(name);
    const QString folded = name.toString().toCaseFolded();
    return m_names.contains({ QStringView(folded).utf16(), size_t(folded.size()) });
#else
    const QByteArray bytes = QFile::encodeName(name.toString());
    return listedBytes({ bytes.constData(), size_t(bytes.size()) });
#endif
}

bool CardFolderIndex::listedBytes(std::string_view name)
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return listed(QString::fromUtf8(name.data(), qsizetype(name.size())));
#else
    list();
    if (m_unlistable)
        return lookedUp(QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
    return !m_names.empty() && m_names.contains(name);
#endif
}

void CardFolderIndex::list()
{
    if (m_listed)
        return;
    m_listed = true;
    if (m_lister) {
        QFuture<void> lister = std::move(*m_lister);
        m_lister.reset();
        lister.waitForFinished();
        return;
    }
    readNames();
}

void CardFolderIndex::readNames()
{
    // The folder as filePath() names it: with a separator added, so that an empty folder
    // text means the same folder here as there.
    const QString folder = m_folder + QDir::separator();
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    // QDirIterator lists a folder it may not read as an empty one: asked first.
    std::error_code failure;
    std::filesystem::directory_iterator probe(std::filesystem::path(folder.toStdU16String()), failure);
    if (failure) {
        m_unlistable
            = failure != std::errc::no_such_file_or_directory && failure != std::errc::not_a_directory;
        return;
    }
    QDirIterator it(folder, QDir::Files | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        const QString folded = it.fileName().toCaseFolded();
        if (!m_names.contains({ QStringView(folded).utf16(), size_t(folded.size()) }))
            m_names.insert({ QStringView(folded).utf16(), size_t(folded.size()) });
    }
#else
    // readdir gives each name with its type: a regular file counts without a further look;
    // only a link (or a name whose type the file system does not tell) is looked at.
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        // A missing folder holds no card; one that is there (mode 0311) is asked name by name.
        m_unlistable = errno != ENOENT && errno != ENOTDIR;
        return;
    }
    const int fd = dirfd(dir);
    while (const dirent *e = readdir(dir)) {
        bool file = e->d_type == DT_REG;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            file = fstatat(fd, e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
        }
        if (file)
            m_names.insert(std::string_view(e->d_name)); // a folder holds each name once
    }
    closedir(dir);
#endif
}
