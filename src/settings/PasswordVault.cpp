// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/PasswordVault.h"

#include "common/SafeFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>
#else
#include <sodium.h>

#include <QTemporaryFile>

#include <array>
#include <cerrno>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {
QString prefix()
{
    return u"qv1:"_s;
}

QString &keyPathOverride()
{
    static QString path;
    return path;
}

// Wipes a byte array that held a secret before it is released.
void wipe(QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
#ifdef Q_OS_WIN
    SecureZeroMemory(bytes.data(), size_t(bytes.size()));
#else
    sodium_memzero(bytes.data(), size_t(bytes.size()));
#endif
    bytes.clear();
}

#ifndef Q_OS_WIN
using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Holds the key only as long as it is needed.
struct KeyGuard
{
    Key key {};
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

enum class KeyRead { Ok, Missing, Unusable };

KeyRead readKey(const QString &path, Key &key)
{
    QFile f(path);
    if (!f.exists())
        return KeyRead::Missing;
    if (!f.open(QIODevice::ReadOnly))
        return KeyRead::Unusable;
    QByteArray bytes = f.read(qint64(key.size()) + 1);
    // Anything but exactly one key is not ours (or damaged): it is never used nor replaced.
    if (bytes.size() != qsizetype(key.size())) {
        wipe(bytes);
        return KeyRead::Unusable;
    }
    std::copy(bytes.cbegin(), bytes.cend(), key.begin());
    wipe(bytes);
    // A key others can read protects nothing; take their access away.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (f.permissions() & others)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return KeyRead::Ok;
}

QString keyFileError(const QString &path, const QString &why)
{
    return u"Не удалось подготовить файл ключа паролей \"%1\": %2"_s.arg(QDir::toNativeSeparators(path), why);
}

// Why a step on the key's temporary file failed, in the program's words; Qt's text only where
// no error number is known (Windows).
QString causeOf(const QFileDevice &file, int err)
{
    if (err == 0 && file.error() == QFileDevice::ResourceError) // Qt's name for ENOSPC
        err = ENOSPC;
    if (err != 0)
        return fileErrorCause(err);
    return fileErrorCause(0) + u" ("_s + file.errorString() + QLatin1Char(')');
}

// Makes the key file on first use. It is written completely under a temporary name (mode
// 0600) and then linked to its final name, which fails when another instance was quicker:
// its key is taken then, so no two keys ever compete for one file.
void createKey(const QString &path)
{
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw VaultError(keyFileError(path, u"папка не создана"_s));
    QTemporaryFile tmp(dir + u"/.quorvane-key-XXXXXX"_s);
    errno = 0;
    if (!tmp.open())
        throw VaultError(keyFileError(path, causeOf(tmp, errno)));
    KeyGuard fresh;
    randombytes_buf(fresh.key.data(), fresh.key.size());
    // Every step is checked: a key cut short on a full disk would lock every password out.
    errno = 0;
    const bool written = tmp.write(reinterpret_cast<const char *>(fresh.key.data()), qint64(fresh.key.size()))
            == qint64(fresh.key.size())
        && tmp.flush() && ::fsync(tmp.handle()) == 0;
    if (!written)
        throw VaultError(keyFileError(path, causeOf(tmp, errno)));
    if (::link(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) == 0
        || errno == EEXIST)
        return;
    // File systems without hard links: a rename that refuses an existing target.
    errno = 0;
    if (!QFile::exists(path) && !tmp.rename(path))
        throw VaultError(keyFileError(path, causeOf(tmp, errno)));
    tmp.setAutoRemove(false);
}

void initSodium()
{
    if (sodium_init() < 0)
        throw VaultError("Не удалось подготовить библиотеку шифрования паролей.");
}
#endif
} // namespace

bool PasswordVault::isProtected(const QString &stored)
{
    return stored.startsWith(prefix());
}

void PasswordVault::setKeyFilePath(const QString &path)
{
    keyPathOverride() = path;
}

QString PasswordVault::keyFilePath()
{
    if (!keyPathOverride().isEmpty())
        return keyPathOverride();
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/quorvane.key"_s;
}

#ifdef Q_OS_WIN

QString PasswordVault::protect(const QString &password, NewKey)
{
    QByteArray plain = password.toUtf8();
    DATA_BLOB in { DWORD(plain.size()), reinterpret_cast<BYTE *>(plain.data()) };
    DATA_BLOB out {};
    const BOOL ok
        = CryptProtectData(&in, L"Quorvane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    wipe(plain);
    if (!ok)
        throw VaultError("Не удалось защитить пароль средствами Windows.");
    const auto [size, data] = out; // the blob's length and bytes
    const QByteArray blob(reinterpret_cast<const char *>(data), qsizetype(size));
    LocalFree(data);
    return prefix() + QString::fromLatin1(blob.toBase64());
}

std::optional<QString> PasswordVault::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(prefix().size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QByteArray blob = decoded.decoded;
    DATA_BLOB in { DWORD(blob.size()), reinterpret_cast<BYTE *>(blob.data()) };
    DATA_BLOB out {};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const auto [size, data] = out;
    QByteArray plain(reinterpret_cast<const char *>(data), qsizetype(size));
    SecureZeroMemory(data, size);
    LocalFree(data);
    const QString password = QString::fromUtf8(plain);
    wipe(plain);
    return password;
}

#else

QString PasswordVault::protect(const QString &password, NewKey newKey)
{
    initSodium();
    const QString path = keyFilePath();
    KeyGuard g;
    KeyRead state = readKey(path, g.key);
    if (state == KeyRead::Missing && newKey == NewKey::Refused)
        throw VaultKeyMissing(keyFileError(path, u"файл отсутствует"_s));
    if (state == KeyRead::Missing) {
        createKey(path);
        state = readKey(path, g.key);
    }
    if (state != KeyRead::Ok)
        throw VaultError(keyFileError(path, u"файл не читается или поврежден"_s));

    QByteArray plain = password.toUtf8();
    QByteArray sealed(
        qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(sealed.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
        reinterpret_cast<const unsigned char *>(plain.constData()), quint64(plain.size()), nonce,
        g.key.data());
    wipe(plain);
    return prefix() + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> PasswordVault::unprotect(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    if (sodium_init() < 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(prefix().size()).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray &sealed = decoded.decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (!decoded || sealed.size() < overhead)
        return std::nullopt;
    // Reading never makes a key: without one nothing stored can be opened anyway.
    KeyGuard g;
    if (readKey(keyFilePath(), g.key) != KeyRead::Ok)
        return std::nullopt;
    const auto *nonce = reinterpret_cast<const unsigned char *>(sealed.constData());
    QByteArray plain(sealed.size() - overhead, Qt::Uninitialized);
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
            nonce + crypto_secretbox_NONCEBYTES, quint64(sealed.size()) - crypto_secretbox_NONCEBYTES, nonce,
            g.key.data())
        != 0)
        return std::nullopt;
    const QString password = QString::fromUtf8(plain);
    wipe(plain);
    return password;
}

#endif
