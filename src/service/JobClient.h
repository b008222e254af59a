// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The service client of a job, made in one place: its exchange in flight ends at once when the
// job is stopped. The stop hook may run after the job's body has ended, so it shares the client.
#include "service/ServiceClient.h"

#include <memory>

class Job;

// Throws OperationStopped when the job was stopped before the hook was in place.
std::shared_ptr<ServiceClient> jobServiceClient(
    Job &job, const QString &baseUrl = serviceBaseUrl(), int receiveTimeoutMs = 90000);
