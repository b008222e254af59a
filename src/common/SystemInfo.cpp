// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/SystemInfo.h"

#include "common/DateText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <grp.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

// Answers what the program may tell about its surroundings: the user's administrative standing,
// the system's display name and the date of the running executable. The functions share no state
// and can be called in any order. Each asks the platform anew, with separate Windows and Unix
// branches where the two differ, and a failed query gives false or a more general name.
bool isUserAdmin()
{
#ifdef Q_OS_WIN
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(
            &nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
        return false;
    BOOL member = FALSE;
    const bool ok = CheckTokenMembership(nullptr, admins, &member);
    FreeSid(admins);
    return ok && member;
#else
    if (geteuid() == 0)
        return true;
    // A size of 0 only asks for the number of supplementary groups, which sizes the buffer for the
    // second call.
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (getgroups(n, groups.data()) < 0)
        return false;
    for (const char *name : { "sudo", "wheel", "admin" }) {
        // A group name this system does not know gives null and is passed over.
        if (const group *g = getgrnam(name)) {
            for (gid_t gid : groups) {
                if (gid == g->gr_gid)
                    return true;
            }
        }
    }
    return false;
#endif
}

QString osName()
{
#ifdef Q_OS_WIN
    return QSysInfo::prettyProductName();
#else
    QString name;
    QFile f(u"/etc/os-release"_s);
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.startsWith(u"PRETTY_NAME=")) {
                name = line.mid(12).trimmed();
                // One pair of equal quotes is removed: "Name 1" in double quotes becomes Name 1,
                // while a lone quote stays.
                if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'')
                    && name.back() == name.front())
                    name = name.mid(1, name.size() - 2);
                break;
            }
        }
    }
    if (name.isEmpty())
        name = QSysInfo::prettyProductName();
    const QString release = QSysInfo::kernelVersion();
    if (!release.isEmpty())
        name += u" (" + release + u')';
    return name;
#endif
}

QString executableDate(const QString &pattern)
{
    QDateTime t = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    // DOS resolution: even seconds, no milliseconds.
    const QTime tm = t.time();
    // 12:30:37.450 becomes 12:30:36; the three-argument QTime sets the milliseconds to 0.
    t.setTime(QTime(tm.hour(), tm.minute(), tm.second() - tm.second() % 2));
    return DateText::formatPattern(t, pattern);
}
