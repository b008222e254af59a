// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/AccountTest.h"

#include "common/DateText.h"
#include "config/MailDate.h"
#include "service/Answers.h"
#include "service/Requests.h"
#include "service/ServiceClient.h"

using namespace Qt::StringLiterals;

namespace AccountTest {

// Checks an account in two steps: the member page yields the validity period, and the end of that
// period sets the date used in the inbox request that tests the password. The second request
// therefore cannot go out before the first has been read. Every early return names its outcome and
// leaves the later fields of the result at their defaults.
QString periodText(const QDateTime &start, const QDateTime &end)
{
    return DateText::dateToText(start.date()) + u" - "_s + DateText::dateToText(end.date());
}

QDate checkSince(const QDateTime &end)
{
    // The conversion comes first, because the calendar day can differ between UTC and local time.
    // A period ending on 31 December gives 1 January.
    return end.toLocalTime().addDays(1).date();
}

Result run(ServiceClient &client, const QString &login, const QString &password)
{
    Result r;
    const auto member = client.get(Requests::memberPage(login), HttpVersion::V1_1);
    if (!member) {
        r.outcome = Outcome::NoAnswerMember;
        return r;
    }
    const QStringList memberLines = Answers::answerText(*member);
    client.clear();

    const Answers::AccountState state = Answers::accountState(memberLines);
    if (state.notRegistered) {
        r.outcome = Outcome::NotRegistered;
        return r;
    }
    if (!state.hasPeriod || memberLines.isEmpty()) {
        r.outcome = Outcome::NoPeriod;
        return r;
    }
    r.startDate = readMailDate(state.startText);
    r.endDate = readMailDate(state.endText);
    r.periodText = periodText(r.startDate, r.endDate);
    client.clear();

    const auto check
        = client.get(Requests::inboxCheck(login, password, checkSince(r.endDate)), HttpVersion::V1_1);
    if (!check) {
        r.outcome = Outcome::NoAnswerInbox;
        return r;
    }
    const Answers::CredentialsVerdict verdict = Answers::credentials(Answers::answerText(*check));
    client.clear();
    r.outcome = Outcome::Verdict;
    r.noLogEntries = verdict.noLogEntries;
    r.refused = verdict.refused;
    return r;
}

} // namespace AccountTest
