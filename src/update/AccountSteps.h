// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two steps of one account as its commands start them, from the settings: the log
// import ("Получить (все)" / "Получить (новые)") and the card run ("Получить изображения"),
// and what a card run leaves in the account. The window's commands and "update everything"
// start them alike.
#include "cards/CardRunJob.h"
#include "log/ImportOperation.h"

#include <optional>

class Settings;

struct ImportSetup
{
    ImportParams params;
    // New-only mode with a start date that cannot be read: the import does not start.
    std::optional<QString> error;
};

// The import of `account`; new-only asks since lastDownload, or validFrom when lastDownload is blank.
ImportSetup importSetup(const Settings &settings, int account, bool newOnly, bool unique);

// The card run of `account` against the service address of this run.
CardRunParams cardRunParams(const Settings &settings, int account);

// After a card run: lastDownload becomes today when at least one card was stored (not after an
// error that ended the run). True when it changed the account.
bool setLastDownloadAfterCardRun(Settings &settings, int account, const CardRunResult &result);

// "Update everything" has its own rule: lastDownload becomes today once the account's new-only
// import and its card step both ended without error or stop, whether or not a card was stored,
// and never otherwise; so a stopped or failed night is asked for again. True when it changed.
bool setLastDownloadToday(Settings &settings, int account);
