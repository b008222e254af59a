// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Passwords in the settings file are stored protected, never readable. A protected value is
// "qv1:" followed by base64 of the sealed bytes: on Linux a random nonce and a libsodium
// secretbox under a per-user key file (32 bytes, mode 0600, in the user's config folder,
// created on first use); on Windows the per-user DPAPI blob.
// A value without the prefix is a readable password from an older file.
#include "common/UserError.h"
#include <QString>

#include <optional>
#include <stdexcept>

// Protecting failed (no key file could be made, a damaged key file, no random source);
// carries the user-facing text.
class VaultError : public UserError
{
public:
    using UserError::UserError;
};

// Protecting would need a new key file, and the caller refused one.
class VaultKeyMissing : public VaultError
{
public:
    using VaultError::VaultError;
};

class PasswordVault
{
public:
    // True when the stored value carries the protected prefix.
    static bool isProtected(const QString &stored);
    enum class NewKey { Allowed, Refused };
    // The protected form of `password`; throws VaultError when it cannot be made. Without a
    // key file one is made first, unless `newKey` refuses it (VaultKeyMissing then): a new key
    // would leave the passwords sealed with the missing one unopenable when it comes back.
    static QString protect(const QString &password, NewKey newKey = NewKey::Allowed);
    // The password of a protected value; nullopt when it cannot be opened (another key,
    // another user's file, damaged text). Never throws.
    static std::optional<QString> unprotect(const QString &stored);

    // The key file: `AppConfigLocation`/quorvane.key unless set (tests point it into a
    // temporary folder); an empty path restores the default.
    static void setKeyFilePath(const QString &path);
    static QString keyFilePath();
};
