/*
 * Helper functions for timed waits, ASCII-only text search, user messages, rights and system
 * queries, column widths and date conversion. They stand alone, except that PosNoCase builds on
 * AsciiUpper and both message functions go through deliver. The one value kept between calls is
 * the message sink, which sinkMutex guards.
 */
#include "common/uCommon.h"

#include "common/DateText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTextStream>

#include <cstdio>
#include <mutex>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <grp.h>
#include <unistd.h>
#endif

void WaitSince(quint32 &stamp, quint32 ms, Clock &clock)
{
    if (ms > 0) {
        for (;;) {
            // Unsigned subtraction survives the counter's wrap: a stamp of 4294967290 and a count
            // of 10 give 16 ms. The time is measured again after each sleep, so a short sleep is
            // followed by another.
            const quint32 elapsed = clock.tickCount() - stamp;  // modulo 2^32
            if (elapsed >= ms)
                break;
            if (!clock.sleepFor(ms - elapsed))
                break;  // the operation is stopping
        }
    }
    stamp = clock.tickCount();
}

QString AsciiUpper(QString text)
{
    for (QChar &c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return text;
}

int PosNoCase(const QString &what, const QString &where)
{
    if (what.isEmpty())
        return 0;
    // AsciiUpper keeps the length, so the index also fits the original text. "bc" in "ABCD" has
    // index 1 and gives 2; the -1 for no match becomes 0.
    return int(AsciiUpper(where).indexOf(AsciiUpper(what))) + 1;
}

namespace {
std::mutex sinkMutex;
MessageSink &sink()
{
    static MessageSink s;
    return s;
}

void deliver(MessageKind kind, const QString &text)
{
    MessageSink s;
    {
        // Only the copy is made under the lock. The sink runs after its release, so a message box
        // that stays open, or a sink that calls setMessageSink, does not block on the mutex.
        std::lock_guard lock(sinkMutex);
        s = sink();
    }
    if (s) {
        s(kind, text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
}  // namespace

void setMessageSink(MessageSink s)
{
    std::lock_guard lock(sinkMutex);
    sink() = std::move(s);
}

void ShowMsg(const QString &text) { deliver(MessageKind::Info, text); }
void ShowErrorMsg(const QString &text) { deliver(MessageKind::Error, text); }

double CompressionEstimate(double q)
{
    static constexpr double quality[6] = {0, 20, 40, 60, 80, 100};
    static constexpr double figure[6] = {999, 975, 610, 355, 155, 0};
    if (q < quality[0])
        return 999999;
    for (int k = 0; k < 5; ++k) {
        // Straight line between two neighbouring points: 50 lies between 40 and 60, so the result
        // is 610 + (355 - 610) * 10 / 20 = 482.5. The upper bound is exclusive, so 100 and above
        // match no interval and fall through to 0.
        if (q >= quality[k] && q < quality[k + 1])
            return figure[k] + (figure[k + 1] - figure[k]) * (q - quality[k]) / (quality[k + 1] - quality[k]);
    }
    return 0;
}

bool IsUserAdmin()
{
#ifdef Q_OS_WIN
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0,
                                  0, &admins))
        return false;
    BOOL member = FALSE;
    // The null token stands for the caller's own. An administrator running without elevation holds
    // the group as deny-only and does not count as a member.
    const bool ok = CheckTokenMembership(nullptr, admins, &member);
    FreeSid(admins);
    return ok && member;
#else
    if (geteuid() == 0)
        return true;
    const int n = getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (getgroups(n, groups.data()) < 0)
        return false;
    for (const char *name : {"sudo", "wheel", "admin"}) {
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

QString GetOSName()
{
#ifdef Q_OS_WIN
    return QSysInfo::prettyProductName();
#else
    QString name;
    QFile f(QStringLiteral("/etc/os-release"));
    if (f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream in(&f);
        while (!in.atEnd()) {
            const QString line = in.readLine();
            if (line.startsWith(u"PRETTY_NAME=")) {
                name = line.mid(12).trimmed();
                if (name.size() >= 2 && (name.front() == u'"' || name.front() == u'\'') && name.back() == name.front())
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

QString GetExeDate(const QString &pattern)
{
    QDateTime t = QFileInfo(QCoreApplication::applicationFilePath()).lastModified();
    // DOS resolution: even seconds, no milliseconds.
    const QTime tm = t.time();
    t.setTime(QTime(tm.hour(), tm.minute(), tm.second() - tm.second() % 2));
    return DateText::formatPattern(t, pattern);
}

std::array<int, 8> FitColumnWidths(int outerWidth, int scrollWidth, const std::function<int(int, int)> &reported)
{
    std::array<int, 8> widths{};
    const int w = outerWidth - scrollWidth;
    int remaining = w;
    for (int k = 0; k < 7; ++k) {
        const int asked = w * ColPercent[size_t(k)] / 100;
        // With outer width 620 and scroll bar 20, w is 600 and the columns ask for 66, 42, 102,
        // 60, 66, 42 and 72. These 450 and 7 grid lines leave 143, so column 7 gets 146. It also
        // absorbs any difference between asked and reported widths.
        widths[size_t(k)] = reported ? reported(k, asked) : asked;
        remaining -= widths[size_t(k)] + 1;  // one pixel of grid line
    }
    widths[7] = remaining + 3;
    return widths;
}

QDate YmdToDate(const QString &ymd)
{
    bool okY = false, okM = false, okD = false;
    const int y = ymd.mid(0, 4).toInt(&okY);
    const int m = ymd.mid(4, 2).toInt(&okM);
    const int d = ymd.mid(6, 2).toInt(&okD);
    const QDate date(y, m, d);
    if (!okY || !okM || !okD || !date.isValid())
        throw ConversionError(QStringLiteral("\"%1\" — неверная дата").arg(ymd).toStdString());
    return date;
}
