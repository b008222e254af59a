// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card run's service side over the real client: card page request, answer verdict, image.
// An answer longer than the client's body bound throws CardImageError naming the bound, which
// ends the run with that message; any other missing answer is nullopt.
#include "cards/CardRun.h"

#include <functional>

class ServiceClient;

class ServiceCardSource : public CardService
{
public:
    // `password` is asked again for every request, so the password is not kept here.
    ServiceCardSource(ServiceClient &client, QString login, std::function<QString()> password);

    std::optional<Answers::CardPageVerdict> cardPage(const QString &call, const QString &band,
        const QString &modeOrSubmode, const QString &qsoStamp, bool repeatedRequest) override;
    QString imageUrl(const QString &imagePath) override;
    std::optional<QByteArray> cardImage(const QString &imagePath) override;

private:
    ServiceClient &m_client;
    QString m_login;
    std::function<QString()> m_password;
};
