// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/Account.h"

#include "common/DateText.h"

#include <QDate>

// Judges an account by its two validity dates and collects one chosen field across accounts, in
// their order.
bool Account::isVerified() const
{
    if (validFrom.isEmpty() || validUntil.isEmpty())
        return false;
    const auto from = DateText::textToDate(validFrom);
    const auto until = DateText::textToDate(validUntil);
    // The end date only has to parse: one already past still passes, while a start of tomorrow
    // fails.
    return from && until && from->isValid() && until->isValid() && *from <= QDate::currentDate();
}

QStringList accountField(const std::vector<Account> &accounts, QString Account::*field)
{
    QStringList values;
    values.reserve(qsizetype(accounts.size()));
    for (const Account &a : accounts)
        values.append(a.*field);
    return values;
}
