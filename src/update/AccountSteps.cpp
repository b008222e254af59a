// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/AccountSteps.h"

#include "common/DateText.h"
#include "log/ConfirmationArchive.h"
#include "service/ServiceClient.h"
#include "settings/Settings.h"

using namespace Qt::StringLiterals;

ImportSetup importSetup(const Settings &settings, int i, bool newOnly, bool unique)
{
    ImportSetup setup;
    setup.params.login = settings.accounts[i].login;
    setup.params.password = settings.accounts[i].password;
    setup.params.cardFolder = settings.accounts[i].cardFolder;
    setup.params.unique = unique;
    try {
        setup.params.archivePath = archivePathFor(settings.accounts[i].cardFolder);
    } catch (const std::exception &) {
        // A card folder without a parent part keeps no archive (its CSV says so when asked).
    }
    if (newOnly) {
        const QString since = settings.accounts[i].lastDownload.trimmed().isEmpty()
            ? settings.accounts[i].validFrom
            : settings.accounts[i].lastDownload;
        const auto date = DateText::textToDate(since);
        if (date)
            setup.params.rcvdSince = *date;
        else
            setup.error = u"\"%1\" — неверная дата начала загрузки новых карточек."_s.arg(since);
    }
    return setup;
}

CardRunParams cardRunParams(const Settings &settings, int q)
{
    CardRunParams job;
    job.baseUrl = serviceBaseUrl();
    job.login = settings.accounts[q].login;
    // The accounts stay as they are while a run works on the account (the accounts
    // dialog is refused meanwhile), so the password can be taken once here.
    const QString password = settings.accounts[q].password;
    job.password = [password] { return password; };
    job.settings.folder = settings.accounts[q].cardFolder;
    job.settings.timeout = settings.common.cardTimeoutMs;
    job.settings.quality = settings.common.jpegQuality;
    return job;
}

bool setLastDownloadAfterCardRun(Settings &settings, int q, const CardRunResult &r)
{
    if (r.noMarkedRows || r.error || r.stored < 1)
        return false;
    return setLastDownloadToday(settings, q);
}

bool setLastDownloadToday(Settings &settings, int q)
{
    if (q < 0 || q >= settings.accountCount())
        return false;
    const QString today = DateText::dateToText(QDate::currentDate());
    if (settings.accounts[q].lastDownload == today)
        return false;
    settings.accounts[q].lastDownload = today;
    return true;
}
