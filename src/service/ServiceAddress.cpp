// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/ServiceClient.h"

#include "version.h"

#include <QtGlobal>

QString serviceBaseUrl()
{
    // The environment override exists for the tests and the offline demo.
    QString url = qEnvironmentVariable("QUORVANE_SERVICE_URL");
    if (url.trimmed().isEmpty())
        url = QStringLiteral(QUORVANE_SERVICE_URL);
    url = url.trimmed();
    while (url.endsWith(u'/'))
        url.chop(1);
    return url;
}

QString serviceSiteName()
{
    return QStringLiteral(QUORVANE_SERVICE_SITE);
}
