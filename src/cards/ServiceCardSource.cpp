// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/ServiceCardSource.h"

#include "cards/CardImage.h"

#include "service/Requests.h"
#include "service/ServiceClient.h"

using namespace Qt::StringLiterals;

namespace {
// Any other missing answer leaves the row marked for the next run; an answer cut by our own
// bound would be cut the same way every time, so the run ends and says which bound it was.
void throwWhenOverBound(const ServiceClient &client, const QString &what)
{
    if (client.bodyLimitHit())
        throw CardImageError(u"%1: ответ сервера больше %2 — это предел программы."_s.arg(
            what, byteSizeText(client.maxBodyBytes())));
}
} // namespace

ServiceCardSource::ServiceCardSource(ServiceClient &client, QString login, std::function<QString()> password)
    : m_client(client)
    , m_login(std::move(login))
    , m_password(std::move(password))
{
}

std::optional<Answers::CardPageVerdict> ServiceCardSource::cardPage(const QString &call, const QString &band,
    const QString &modeOrSubmode, const QString &qsoStamp, bool repeatedRequest)
{
    const auto body = m_client.get(
        Requests::cardPage(m_login, m_password(), call, band, modeOrSubmode, qsoStamp), HttpVersion::V1_0);
    if (!body) {
        throwWhenOverBound(m_client, u"Страница карточки не загружена"_s);
        return std::nullopt;
    }
    return Answers::cardPage(Answers::answerText(*body), repeatedRequest);
}

QString ServiceCardSource::imageUrl(const QString &imagePath)
{
    return Answers::cardImageUrl(m_client.baseUrl(), imagePath);
}

std::optional<QByteArray> ServiceCardSource::cardImage(const QString &imagePath)
{
    // Answers::cardPage gives only paths that begin with "/" and stay on the service host.
    auto image = m_client.get(imagePath, HttpVersion::V1_0);
    if (!image)
        throwWhenOverBound(m_client, u"Изображение карточки не загружено"_s);
    return image;
}
