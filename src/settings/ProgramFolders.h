// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program keeps its things. Run portable (its own folder writable by the current
// user), it keeps the settings file and the recommended card folder beside the executable, as
// it always did. Installed into a folder the user cannot write (/usr/bin, Program Files), or by
// the Windows installer for one user (a folder the user may write, with "uninstall.exe" in it),
// it keeps the settings file in the user's config folder and recommends a card folder in the
// user's Pictures folder. This is the only place that looks at the executable's folder.
#include <QString>

#include <functional>
#include <optional>

class ProgramFolders
{
public:
    // Whether the current user can create files in a folder.
    using WritableTest = std::function<bool(const QString &folder)>;

    // exePath: the executable's absolute path. The folders are decided here, once.
    explicit ProgramFolders(const QString &exePath, const WritableTest &canWrite = &canCreateFileIn);

    bool portable() const { return m_portable; }
    // <program folder>/<executable name>.ini (extension replaced, or appended when it has none);
    // installed: the same name in the user's config folder.
    QString settingsPath() const { return m_settingsPath; }
    // <program folder><separator>eQSL; installed: <Pictures folder><separator>eQSL. Native separators.
    QString recommendedStorage() const { return m_recommendedStorage; }

    // The running program's folders, decided at first use from its executable's path.
    static const ProgramFolders &current();
    // Tests put another answer in place of the running program's; nullopt restores it.
    static void setCurrent(std::optional<ProgramFolders> folders);

    // Creates and removes a file in the folder. Asking the file system itself is the one answer
    // that holds alike for root, ACLs, read-only mounts, immutable folders and Windows ACLs,
    // where permission bits or access() can be wrong either way.
    static bool canCreateFileIn(const QString &folder);

private:
    bool m_portable = true;
    QString m_settingsPath;
    QString m_recommendedStorage;
};
