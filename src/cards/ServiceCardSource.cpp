#include "cards/ServiceCardSource.h"

#include "service/Requests.h"
#include "service/ServiceClient.h"

ServiceCardSource::ServiceCardSource(ServiceClient &client, QString login, std::function<QString()> password)
    : m_client(client), m_login(std::move(login)), m_password(std::move(password))
{
}

std::optional<Answers::CardPageVerdict> ServiceCardSource::cardPage(const QString &call, const QString &band,
                                                                    const QString &modeOrSubmode,
                                                                    const QString &qsoStamp, bool repeatedRequest)
{
    const auto body = m_client.ServiceGet(
        Requests::cardPage(m_login, m_password(), call, band, modeOrSubmode, qsoStamp), HttpVersion::V1_0);
    if (!body)
        return std::nullopt;
    return Answers::cardPage(Answers::answerText(*body), repeatedRequest);
}

QString ServiceCardSource::imageUrl(const QString &imagePath)
{
    return Answers::cardImageUrl(m_client.baseUrl(), imagePath);
}

std::optional<QByteArray> ServiceCardSource::cardImage(const QString &imagePath)
{
    // Answers::cardPage gives only paths that begin with "/" and stay on the service host.
    return m_client.ServiceGet(imagePath, HttpVersion::V1_0);
}
