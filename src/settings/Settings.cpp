// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Settings.h"

#include "common/DateText.h"
#include "common/ErrorTexts.h"
#include "common/SafeFile.h"
#include "common/UserError.h"
#include "settings/PasswordVault.h"
#include "settings/PortableStorage.h"
#include "settings/ProgramFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringConverter>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {
const QString CommonSection = u"Common"_s;

// One section of the file as read: its name and its value lines in file order.
struct IniSection
{
    QString name;
    QList<std::pair<QString, QString>> values;

    // Keys are matched without regard to case, as INI files always were; the first wins.
    std::optional<QString> value(const QString &key) const
    {
        for (const auto &[k, v] : values)
            if (k.compare(key, Qt::CaseInsensitive) == 0)
                return v;
        return std::nullopt;
    }
};

// A byte order mark selects its encoding; without one the system code page is used.
QString decodeFile(const QByteArray &bytes)
{
    auto decode = [&](QStringConverter::Encoding enc, qsizetype bomSize) {
        QStringDecoder decoder(enc);
        return QString(decoder(QByteArrayView(bytes).sliced(bomSize)));
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return decode(QStringConverter::Utf8, 3);
    if (bytes.startsWith("\xFF\xFE"))
        return decode(QStringConverter::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF"))
        return decode(QStringConverter::Utf16BE, 2);
    return decode(QStringConverter::System, 0);
}

// The file is written in the system code page, as it always was. Where that cannot hold every
// character (a Cyrillic folder name under a Western code page on Windows) it is written as UTF-8
// with a byte order mark instead, which reading takes as such: a name is never saved as "???".
QByteArray encodeFile(const QString &text)
{
    QStringEncoder encoder(QStringConverter::System);
    QByteArray bytes = encoder(text);
    QStringDecoder decoder(QStringConverter::System);
    if (!encoder.hasError() && QString(decoder(bytes)) == text)
        return bytes;
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

// Sections in file order. A section name that comes again (names ignore case) adds its lines
// to the first one, so one login never gives two accounts. Lines before the first section
// header and lines without "=" belong to nothing and are passed over.
QList<IniSection> parseIni(const QString &text)
{
    QString normalized = text;
    normalized.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    QList<IniSection> sections;
    IniSection *current = nullptr;
    for (const QString &raw : normalized.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        // A header ends at its first "]"; what follows on the line (a comment, say "; main")
        // is passed over, as the Windows INI reader does.
        const qsizetype close = line.startsWith(u'[') ? line.indexOf(u']') : -1;
        if (close > 0) {
            const QString name = line.mid(1, close - 1).trimmed();
            current = nullptr;
            for (IniSection &s : sections)
                if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                    current = &s;
            if (!current) {
                sections.append(IniSection { name, {} });
                current = &sections.last();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!current || eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!key.isEmpty())
            current->values.append({ key, line.mid(eq + 1).trimmed() });
    }
    return sections;
}

// Decimal, or hexadecimal after "0x"/"0X"; anything else gives the default.
int readInt(const std::optional<QString> &value, int def)
{
    if (!value)
        return def;
    bool ok = false;
    int n = 0;
    if (value->startsWith(u"0x"_s, Qt::CaseInsensitive)) {
        const QString digits = value->mid(2);
        // toInt(…, 16) would also take a second "0x" or a sign; only hex digits count here.
        const bool onlyHex = !digits.isEmpty() && std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
            return c.isDigit() || (c.toLower() >= u'a' && c.toLower() <= u'f');
        });
        if (onlyHex)
            n = digits.toInt(&ok, 16);
    } else {
        n = value->toInt(&ok, 10);
    }
    return ok ? n : def;
}

bool readBool(const std::optional<QString> &value, bool def)
{
    return readInt(value, def ? 1 : 0) != 0;
}

// A stored date: empty stays empty; a value with ".", "-" or "/" is in the user's short
// format, anything else "yyyymmdd". A value that is no date becomes an empty entry, so the
// account is still read.
QString loadDate(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    std::optional<QDate> date;
    if (stored.contains(u'.') || stored.contains(u'-') || stored.contains(u'/')) {
        // Older and hand-edited files hold short forms too ("5.1.2017", "1/15/17").
        date = DateText::storedTextToDate(stored);
    } else {
        try {
            date = ymdToDate(stored);
        } catch (const std::exception &) {
            date.reset();
        }
    }
    if (!date || !date->isValid())
        return {};
    return DateText::dateToText(*date);
}

// A date text in memory that no longer reads as a date (the short format changed while the
// program ran) is written empty: an empty date is a state every reader knows, a guessed one
// is not.
QString storeDate(const QString &text)
{
    if (text.isEmpty())
        return {};
    const auto date = DateText::textToDate(text);
    if (!date || !date->isValid())
        return {};
    return DateText::toYmd(*date);
}

// The user made the file read-only for this program: its owner may not write it (also when root
// could), or the user who runs the program may not (another user's file). A read-only disk is
// no decision about this file; the write itself reports it.
bool madeReadOnly(const QString &file)
{
    const QFileInfo info(file);
    if (!info.isFile())
        return false;
    if (!(info.permissions() & QFileDevice::WriteOwner))
        return true;
#ifdef Q_OS_UNIX
    // The effective user's rights, as open() would check them (QFileInfo asks for the real one's).
    return ::faccessat(AT_FDCWD, QFile::encodeName(file).constData(), W_OK, AT_EACCESS) != 0
        && errno == EACCES;
#else
    return false;
#endif
}

// One entry is one line: a line break inside a value would make keys or sections of its own.
QString oneLine(const QString &value)
{
    QString s = value;
    s.remove(u'\r').remove(u'\n');
    return s;
}
} // namespace

QString Settings::defaultPath()
{
    return ProgramFolders::current().settingsPath();
}

QString Settings::recommendedStorage()
{
    return ProgramFolders::current().recommendedStorage();
}

bool Settings::passwordUnreadable(int i) const
{
    if (i < 0 || i >= accountCount() || !accounts[i].password.isEmpty())
        return false;
    const auto read = m_read.constFind(accounts[i].login.toCaseFolded());
    return read != m_read.cend() && !read->opened;
}

QStringList Settings::waitingForOldKey() const
{
    QStringList logins;
    for (int i = 0; i < accountCount(); ++i)
        if (passwordUnreadable(i)
            && PasswordVault::isProtected(m_read.value(accounts[i].login.toCaseFolded()).stored))
            logins.append(accounts[i].login);
    return logins;
}

QString Settings::passwordUnreadableText(int i) const
{
#ifdef Q_OS_WIN
    return u"Сохраненный пароль учетной записи %1 не удалось прочитать: он сохранен другим "
           "пользователем Windows или на другом компьютере.\r\n"
           "Введите пароль заново: Настройки - Подключения (Shift+K)."_s.arg(accounts[i].login);
#else
    return u"Сохраненный пароль учетной записи %1 не удалось прочитать: файл ключа паролей "
           "\"%2\" отсутствует, поврежден или принадлежит другому пользователю.\r\n"
           "Верните прежний файл ключа на место или введите пароль заново: "
           "Настройки - Подключения (Shift+K)."_s.arg(
               accounts[i].login, QDir::toNativeSeparators(PasswordVault::keyFilePath()));
#endif
}

void Settings::load(const QString &path)
{
    common = CommonSettings {};
    accounts.clear();
    m_read.clear();
    m_readError.clear();
    m_unreadPath.clear();

    QByteArray bytes;
    if (const int err = readWholeFile(path, &bytes); err != 0) {
        // Only a missing file is a first start; any other failure hides accounts and sealed
        // passwords that an empty file written over it would lose.
        if (err != ENOENT) {
            m_readError = ErrorTexts::fileError(err);
            m_unreadPath = QFileInfo(path).absoluteFilePath();
        }
        return;
    }
    const QList<IniSection> sections = parseIni(decodeFile(bytes));

    for (const IniSection &s : sections) {
        if (s.name.compare(CommonSection, Qt::CaseInsensitive) == 0) {
            const CommonSettings def;
            common.storageFolder
                = storageFromFile(s.value(u"Storage"_s).value_or(recommendedStorage()), path);
            common.useRecommendedStorage = readBool(s.value(u"Recommend"_s), def.useRecommendedStorage);
            common.autoNameFolders = readBool(s.value(u"Autonamed"_s), def.autoNameFolders);
            common.uniqueCalls = readBool(s.value(u"Unique"_s), def.uniqueCalls);
            common.showHints = readBool(s.value(u"Hints"_s), def.showHints);
            // The file may have been edited by hand: both values are kept in the dialog's
            // ranges, so no quality or pause outside them ever reaches a card run.
            common.jpegQuality = std::clamp(readInt(s.value(u"Quality"_s), def.jpegQuality),
                CommonSettings::QualityMin, CommonSettings::QualityMax);
            common.cardTimeoutMs = std::clamp(readInt(s.value(u"Timeout"_s), def.cardTimeoutMs),
                CommonSettings::TimeoutMin, CommonSettings::TimeoutMax);
            continue;
        }
        // A protected password that cannot be opened (key lost, another user's file) leaves
        // the account in place with an empty password for the user to type again; the stored
        // text itself is kept and written back until then.
        const QString stored = s.value(u"Password"_s).value_or(QString());
        const std::optional<QString> password = PasswordVault::unprotect(stored);
        m_read.insert(s.name.toCaseFolded(), StoredPassword { stored, password });
        accounts.push_back(
            Account { s.name, password.value_or(QString()), loadDate(s.value(u"From"_s).value_or(QString())),
                loadDate(s.value(u"Until"_s).value_or(QString())),
                loadDate(s.value(u"Last"_s).value_or(QString())),
                storageFromFile(s.value(u"Storage"_s).value_or(QString()), path) });
    }
}

bool Settings::save(const QString &path, QString *error, QString *warning) const
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!m_unreadPath.isEmpty() && QFileInfo(path).absoluteFilePath() == m_unreadPath)
        return fail(u"файл не удалось прочитать (%1), поэтому он оставлен как есть"_s.arg(m_readError));

    const QString eol = u"\r\n"_s;
    auto line = [&](const QString &key, const QString &value) -> QString {
        return key + u'=' + oneLine(value) + eol;
    };
    auto flag = [](bool b) { return b ? u"1"_s : u"0"_s; };

    QString text = u'[' + CommonSection + u']' + eol;
    text += line(u"Storage"_s, storageForFile(common.storageFolder, path));
    text += line(u"Recommend"_s, flag(common.useRecommendedStorage));
    text += line(u"Autonamed"_s, flag(common.autoNameFolders));
    text += line(u"Unique"_s, flag(common.uniqueCalls));
    text += line(u"Hints"_s, flag(common.showHints));
    text += line(u"Quality"_s, QString::number(common.jpegQuality));
    text += line(u"Timeout"_s, QString::number(common.cardTimeoutMs));
    text += eol;

    // Passwords reach the file only protected. One that cannot be sealed is written exactly as
    // it was read (the sealed text, or the readable one of an older file, or nothing for a new
    // account) and the rest is still written: a damaged key file must neither stop every
    // later save nor cost a stored password.
    // While sealed passwords wait for a missing key, no new key is made: the passwords sealed
    // with it would not open once the old key is back.
    const QStringList waiting = waitingForOldKey();
    const auto newKey = waiting.isEmpty() ? PasswordVault::NewKey::Allowed : PasswordVault::NewKey::Refused;
    QString vaultError;
    bool keyMissing = false;
    QStringList unsealed; // logins whose password could not be sealed
    for (int i = 0; i < accountCount(); ++i) {
        QString password = accounts[i].password;
        const QString asRead = m_read.value(accounts[i].login.toCaseFolded()).stored;
        if (password.isEmpty()) {
            password = passwordUnreadable(i) ? asRead : QString();
        } else {
            try {
                password = PasswordVault::protect(password, newKey);
            } catch (const VaultKeyMissing &) {
                keyMissing = true;
                unsealed.append(accounts[i].login);
                password = asRead;
            } catch (const VaultError &e) {
                vaultError = errorText(e);
                unsealed.append(accounts[i].login);
                password = asRead;
            }
        }
        text += u'[' + oneLine(accounts[i].login) + u']' + eol;
        text += line(u"Password"_s, password);
        text += line(u"From"_s, storeDate(accounts[i].validFrom));
        text += line(u"Until"_s, storeDate(accounts[i].validUntil));
        text += line(u"Last"_s, storeDate(accounts[i].lastDownload));
        text += line(u"Storage"_s, storageForFile(accounts[i].cardFolder, path));
        text += eol;
    }

    const QByteArray bytes = encodeFile(text);

    // The whole file goes to a temporary copy that replaces the old one only when complete;
    // a full disk or any other failure leaves the old file whole. A link at the file's place
    // stays: the file it finally points to is the one replaced.
    QDir().mkpath(QFileInfo(path).absolutePath());
    try {
        const QString target = linkFinalTarget(path);
        // The rename would replace a file the user made read-only as easily as any other: such a
        // file is the user's decision and stays. The owner's write permission counts, not what
        // root may do.
        if (madeReadOnly(target))
            return fail(u"файл доступен только для чтения, поэтому он оставлен как есть"_s);
        writeFileAtomically(target, bytes);
    } catch (const FileWriteError &e) {
        return fail(e.cause());
    }
    if (unsealed.isEmpty() || !warning)
        return true;
    const QString key = QDir::toNativeSeparators(PasswordVault::keyFilePath());
    const QString kept = u"Пароли учетных записей %1 не удалось зашифровать: в файле настроек "
                         "они оставлены такими, какими были прочитаны."_s.arg(unsealed.join(u", "_s));
    const QString retype = u"Настройки - Подключения (Shift+K)"_s;
    if (keyMissing) {
        *warning = u"Файл ключа паролей \"%1\" отсутствует, а сохраненные пароли учетных "
                   "записей %2 зашифрованы этим ключом, поэтому новый ключ не создан.\r\n%3\r\n"
                   "Верните прежний файл ключа на место или введите заново пароли учетных записей "
                   "%2: %4."_s.arg(key, waiting.join(u", "_s), kept, retype);
    } else if (!QFileInfo::exists(PasswordVault::keyFilePath())) {
        // No key could be made (no folder, a full disk): nothing to restore or delete.
        *warning = vaultError + u"\r\n"_s + kept;
    } else {
        *warning = vaultError + u"\r\n"_s + kept
            + u"\r\nЕсли у вас есть исправная копия файла ключа \"%1\", верните ее на место. "
              "Иначе удалите этот файл и введите заново пароли всех учетных записей: %2; будет "
              "создан новый ключ."_s.arg(key, retype);
    }
    return true;
}
