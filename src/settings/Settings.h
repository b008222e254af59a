// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings file beside the executable: section "Common" and one section per account.
#include "settings/Account.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct CommonSettings
{
    QString storageFolder; // "Storage": where new accounts' card folders go
    bool useRecommendedStorage = true; // "Recommend"
    bool autoNameFolders = true; // "Autonamed": a card folder named after the login
    bool uniqueCalls = true; // "Unique": one row per call sign
    bool showHints = false; // "Hints"
    int jpegQuality = 75; // "Quality": of PNG cards stored as JPEG
    int cardTimeoutMs = 250; // "Timeout": the time a card may take, the base of the pacing

    // The ranges the accounts dialog keeps; values read from the file are brought into them.
    static constexpr int QualityMin = 20, QualityMax = 100;
    static constexpr int TimeoutMin = 100, TimeoutMax = 1000;
};

// CommonSettings and the accounts, in the order of the file (= the order of the tabs).
class Settings
{
public:
    CommonSettings common;
    std::vector<Account> accounts;

    int accountCount() const { return int(accounts.size()); }
    // True when account i's stored password is sealed but could not be opened (the key file is
    // missing, damaged or another user's) and no new one has been typed since.
    bool passwordUnreadable(int i) const;
    // The message for a command that needs such a password.
    QString passwordUnreadableText(int i) const;

    // Executable path with its extension replaced by ".ini" (appended when it has none);
    // the same name in the user's config folder when the program is installed (ProgramFolders).
    static QString defaultPath();
    // The recommended storage folder: the executable's folder, a separator and "eQSL"; when
    // installed, "eQSL" in the user's Pictures folder (ProgramFolders).
    static QString recommendedStorage();

    // Reads the file; a missing file reads as empty. Never throws. A file that is there but
    // cannot be read (no right to read it, a disk error) reads as empty too, and readError()
    // then says why: such a file is never written over by save().
    void load(const QString &path);
    // Why the file of the last load() exists but could not be read, in the program's words
    // ("нет прав доступа"); empty when it was read or is missing.
    QString readError() const { return m_readError; }

    // Writes atomically. On failure returns false and sets *error to the error's own text;
    // the previous file stays whole. A file that load() could not read, or one the user made
    // read-only (no write permission, the read-only attribute), is left as it is: that is a
    // failure too. A settings file that is a link (a dotfile manager's) stays
    // one: the file it finally points to is replaced. A password that cannot be sealed (no
    // usable key file, or a new key would strand the sealed passwords that need the missing
    // one) does not stop the save: that account's password is written exactly as it was read,
    // the rest is written, and *warning says what is wrong and how to recover.
    bool save(const QString &path, QString *error = nullptr, QString *warning = nullptr) const;

private:
    // Each account's password as read, by login (folded case): the stored text and, when it
    // could be opened, the password. A password that cannot be sealed at the next save is
    // written back as this stored text, so a key file that is away or damaged for one run
    // never costs a stored password.
    struct StoredPassword
    {
        QString stored;
        std::optional<QString> opened;
    };
    QHash<QString, StoredPassword> m_read;
    QString m_readError;
    QString m_unreadPath; // the file whose reading failed: never written over

    // Sealed passwords as read that no key at hand opens, while their accounts still wait
    // for the password to be typed again: their logins.
    QStringList waitingForOldKey() const;
};
