// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The account test: asks the service whether a login exists, what its validity period is and
// whether the password is right. Runs on an operation's thread; the dialog shows the outcome.
#include <QDate>
#include <QDateTime>
#include <QString>

class ServiceClient;

namespace AccountTest {

enum class Outcome {
    NoAnswerMember, // the member page request got no answer
    NotRegistered, // the service does not know the login
    NoPeriod, // the member page holds no validity line (or no lines at all)
    NoAnswerInbox, // the inbox check request got no answer
    Verdict, // the inbox check answered; see noLogEntries / refused
};

struct Result
{
    Outcome outcome = Outcome::NoAnswerMember;
    QDateTime startDate; // local time, read from the member page (Verdict, NoAnswerInbox)
    QDateTime endDate;
    QString periodText; // "start - end" in the user's short date format (Verdict)
    bool noLogEntries = false; // credentials accepted
    bool refused = false; // credentials refused
};

// "start - end", each date in the user's short date format without a time.
QString periodText(const QDateTime &start, const QDateTime &end);
// The "RcvdSince" day of the inbox check: one day after the end of the period, in local time,
// so that an accepted login meets an empty log.
QDate checkSince(const QDateTime &end);

// The two requests, in order. Login and password are taken as given (the caller trims them).
Result run(ServiceClient &client, const QString &login, const QString &password);

} // namespace AccountTest
