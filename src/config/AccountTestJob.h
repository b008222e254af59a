// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The account test as a job: the member page and the inbox check (AccountTest::run) on the
// job's own thread. Once `finished` has come, result() holds what the service said, when the
// test ran to its end (completed()).
#include "common/Job.h"
#include "config/AccountTest.h"

class AccountTestJob : public Job
{
    Q_OBJECT
public:
    // Login and password as the service is to get them (the dialog trims them).
    AccountTestJob(QString login, QString password, QObject *parent = nullptr);
    ~AccountTestJob() override { stopAndWait(); }

    void start();
    bool completed() const { return m_completed; }
    const AccountTest::Result &result() const { return m_result; }

private:
    QString m_login, m_password;
    // Written by the job's thread, read once it has ended.
    AccountTest::Result m_result;
    bool m_completed = false;
};
