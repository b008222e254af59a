// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/JobClient.h"

#include "common/Job.h"

// Makes a client whose exchange a job's stop cancels; hooking before checking means a stop in
// between isn't missed.
std::shared_ptr<ServiceClient> jobServiceClient(Job &job, const QString &baseUrl, int receiveTimeoutMs)
{
    auto client = std::make_shared<ServiceClient>(baseUrl, receiveTimeoutMs);
    job.onStop([client] { client->cancel(); });
    if (job.stopRequested())
        throw OperationStopped();
    return client;
}
