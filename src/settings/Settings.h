#pragma once
// The settings file beside the executable: section "Common" and one section per account.
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

struct CommonSettings
{
    QString Storage;
    bool Recommend = true;
    bool Autonamed = true;
    bool Unique = true;
    bool Hints = false;
    int Quality = 75;
    int Timeout = 250;

    // The ranges the accounts dialog keeps; values read from the file are brought into them.
    static constexpr int QualityMin = 20, QualityMax = 100;
    static constexpr int TimeoutMin = 100, TimeoutMax = 1000;
};

// CommonSettings plus the six parallel account lists (entry i of each belongs to account i).
// Dates are held as text in the user's short date format (DateText), or empty.
class Settings
{
public:
    CommonSettings common;
    QStringList slLogin, slPassword, slLicFrom, slLicUntil, slLast, slSaveTo;

    int accountCount() const { return slLogin.size(); }
    // True when account i's stored password is sealed but could not be opened (the key file is
    // missing, damaged or another user's) and no new one has been typed since.
    bool passwordUnreadable(int i) const;
    // The message for a command that needs such a password.
    QString passwordUnreadableText(int i) const;
    bool AccountVerified(int i) const;  // From and Until readable, From <= today
    void clearAccounts();
    void appendAccount(const QString &login, const QString &password, const QString &from,
                       const QString &until, const QString &last, const QString &saveTo);

    // Executable path with its extension replaced by ".ini" (appended when it has none);
    // the same name in the user's config folder when the program is installed (ProgramFolders).
    static QString defaultPath();
    // The recommended storage folder: the executable's folder, a separator and "eQSL"; when
    // installed, "eQSL" in the user's Pictures folder (ProgramFolders).
    static QString recommendedStorage();

    // Reads the file; a missing file reads as empty. Never throws.
    void load(const QString &path);
    // Writes atomically. On failure returns false and sets *error to the error's own text;
    // the previous file stays whole. A settings file that is a link (a dotfile manager's) stays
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

    // Sealed passwords as read that no key at hand opens, while their accounts still wait
    // for the password to be typed again: their logins.
    QStringList waitingForOldKey() const;
};
