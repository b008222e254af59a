#include "update/AccountSteps.h"

#include "common/DateText.h"
#include "service/ServiceClient.h"
#include "settings/Settings.h"

ImportSetup importSetup(const Settings &settings, int i, bool newOnly, bool unique)
{
    ImportSetup setup;
    setup.params.login = settings.slLogin[i];
    setup.params.password = settings.slPassword[i];
    setup.params.cardFolder = settings.slSaveTo[i];
    setup.params.unique = unique;
    if (newOnly) {
        const QString since
            = settings.slLast[i].trimmed().isEmpty() ? settings.slLicFrom[i] : settings.slLast[i];
        const auto date = DateText::textToDate(since);
        if (date)
            setup.params.rcvdSince = *date;
        else
            setup.error = QStringLiteral("\"%1\" — неверная дата начала загрузки новых карточек.").arg(since);
    }
    return setup;
}

CardRunJob cardRunJob(const Settings &settings, int q)
{
    CardRunJob job;
    job.baseUrl = serviceBaseUrl();
    job.login = settings.slLogin[q];
    // The account lists stay as they are while a run works on the account (the accounts
    // dialog is refused meanwhile), so the password can be taken once here.
    const QString password = settings.slPassword[q];
    job.password = [password] { return password; };
    job.settings.folder = settings.slSaveTo[q];
    job.settings.timeout = settings.common.Timeout;
    job.settings.quality = settings.common.Quality;
    return job;
}

bool noteCardRun(Settings &settings, int q, const CardRunResult &r)
{
    if (r.noMarkedRows || r.error || r.stored < 1)
        return false;
    return noteAccountUpdated(settings, q);
}

bool noteAccountUpdated(Settings &settings, int q)
{
    if (q < 0 || q >= settings.accountCount())
        return false;
    const QString today = DateText::dateToText(QDate::currentDate());
    if (settings.slLast[q] == today)
        return false;
    settings.slLast[q] = today;
    return true;
}
