// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/AccountTestJob.h"

#include "service/JobClient.h"

// Runs the account test on the job's thread and keeps its result for the dialog.
AccountTestJob::AccountTestJob(QString login, QString password, QObject *parent)
    : Job(parent)
    , m_login(std::move(login))
    , m_password(std::move(password))
{
}

void AccountTestJob::start()
{
    m_completed = false;
    Job::start([this](Job &self) {
        const auto client = jobServiceClient(self);
        m_result = AccountTest::run(*client, m_login, m_password);
        // Set last: a test that ends by an exception stays uncompleted.
        m_completed = true;
    });
}
