// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One eQSL account of the settings file. The dates are kept as the texts they are in the user's
// short date format (DateText), or empty: the settings file and the accounts dialog hold them so.
#include <QString>
#include <QStringList>

#include <vector>

struct Account
{
    QString login;
    QString password; // readable; sealed only in the settings file
    QString validFrom; // the validity period the service reported ("Тест")
    QString validUntil;
    QString lastDownload; // the day new confirmations were last fetched; empty: never
    QString cardFolder; // where the account's card images are stored

    // The validity period is readable and has begun (its end is not compared with today):
    // only such an account may download its log.
    bool isVerified() const;
};

// One field of every account, in account order (for tests and summaries).
QStringList accountField(const std::vector<Account> &accounts, QString Account::*field);
