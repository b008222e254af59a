#pragma once
// The settings file beside the executable: section "Common" and one section per account.
#include <QString>
#include <QStringList>

struct CommonSettings
{
    QString Storage;
    bool Recommend = true;
    bool Autonamed = true;
    bool Unique = true;
    bool Hints = false;
    int Quality = 75;
    int Timeout = 250;
};

// CommonSettings plus the six parallel account lists (entry i of each belongs to account i).
// Dates are held as text in the user's short date format (DateText), or empty.
class Settings
{
public:
    CommonSettings common;
    QStringList slLogin, slPassword, slLicFrom, slLicUntil, slLast, slSaveTo;

    int accountCount() const { return slLogin.size(); }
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
    // the previous file stays whole.
    bool save(const QString &path, QString *error = nullptr) const;
};
