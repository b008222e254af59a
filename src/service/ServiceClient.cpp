// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/ServiceClient.h"

#include "common/ErrorTexts.h"
#include "service/CurlLibrary.h"

#include <QLocale>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <optional>

using namespace Qt::StringLiterals;

// The exchange is driven through a multi handle that holds the client's one easy handle: it
// keeps the open connection between requests, and its poll can be woken from another thread,
// so a cancel or a receive time-out ends the exchange at once instead of at the next tick.

namespace {
using Clock = std::chrono::steady_clock;

// Host comes first from curl itself (with the port only when it is not the scheme's default);
// curl's own Accept line is removed and no User-Agent option is set, so these follow in order.
curl_slist *requestHeaders(const CurlLibrary &api)
{
    curl_slist *list = nullptr;
    for (const char *line : { "Accept:", "Keep-Alive: 300", "Connection: keep-alive",
             "User-Agent: Mozilla/4.0 (compatible; Synapse)" })
        list = api.slist_append(list, line);
    return list;
}

// What the user can act on: no network, no server, a broken secure connection...
ErrorTexts::NetworkFailure failureClass(CURLcode code)
{
    using F = ErrorTexts::NetworkFailure;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return F::Resolve;
    case CURLE_COULDNT_CONNECT:
        return F::Connect;
    case CURLE_OPERATION_TIMEDOUT:
        return F::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
        return F::Tls;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return F::Reset;
    default:
        return F::Other;
    }
}

bool hasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}
} // namespace

namespace {
constexpr long ReceiveBufferBytes = 256 * 1024;
}

struct ServiceClient::Impl
{
    QString baseUrl;
    int receiveTimeoutMs;
    qint64 maxBodyBytes = DefaultMaxBodyBytes;
    const CurlLibrary *api = nullptr; // null: libcurl could not be loaded
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
    curl_slist *headerList = nullptr;
    std::atomic<bool> cancelled { false };
    std::mutex stopMutex;
    std::shared_ptr<const std::atomic<bool>> stop;
    int stopGraceMs = 0;
    std::optional<Clock::time_point> stopSeen; // when this client first saw `stop` set

    // The exchange in flight; its body goes to largeBody for getLarge().
    QByteArray body;
    LargeBuffer largeBody;
    bool large = false;
    QByteArray headers;
    bool tooLarge = false;
    bool outOfMemory = false;
    int status = 0;
    Clock::time_point lastActivity;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QString lastError;

    // libcurl's callbacks are C frames: nothing may be thrown through them. A failed
    // allocation ends the transfer with a write error and is reported as such.
    static size_t onBody(char *data, size_t size, size_t count, void *self) noexcept
    {
        auto *d = static_cast<Impl *>(self);
        const size_t n = size * count;
        d->lastActivity = Clock::now();
        const qint64 received = d->large ? d->largeBody.size() : d->body.size();
        if (received + qint64(n) > d->maxBodyBytes) {
            d->tooLarge = true;
            return 0; // ends the transfer with a write error
        }
        try {
            if ((d->large ? d->largeBody.capacity() : d->body.capacity()) == 0)
                d->reserveForBody();
            if (d->large)
                d->largeBody.append(data, qsizetype(n));
            else
                d->body.append(data, qsizetype(n));
        } catch (...) {
            d->outOfMemory = true;
            return 0;
        }
        return n;
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *self) noexcept
    {
        auto *d = static_cast<Impl *>(self);
        const size_t n = size * count;
        d->lastActivity = Clock::now();
        try {
            d->headers.append(data, qsizetype(n));
        } catch (...) {
            d->outOfMemory = true;
            return 0;
        }
        return n;
    }

    // A body of announced length gets its room at once, up to ReserveCap: a large log arrives
    // without a copy (a log of a million records is about 190 MB). The room is only address
    // space until bytes fill it. A length is only a promise: where even that room cannot be had
    // (a memory limit), the body starts small and grows as its bytes arrive.
    static constexpr qint64 ReserveCap = 256 * 1024 * 1024;
    static constexpr qint64 SmallReserve = 4 * 1024 * 1024;
    void reserveForBody()
    {
        curl_off_t length = -1;
        if (api->easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length <= 0)
            return;
        const qint64 room = std::min<qint64>({ qint64(length), maxBodyBytes, ReserveCap });
        const auto reserve = [this](qint64 bytes) {
            if (large)
                largeBody.reserve(qsizetype(bytes));
            else
                body.reserve(qsizetype(bytes));
        };
        try {
            reserve(room);
        } catch (const std::bad_alloc &) {
            reserve(std::min(room, SmallReserve));
        }
    }

    void fail(const QString &why)
    {
        // The address is never part of an error text: its query holds the password.
        lastError = why;
    }
};

void ServiceClient::prepareLibrary()
{
    CurlLibrary::get();
}

ServiceClient::ServiceClient(const QString &baseUrl, int receiveTimeoutMs)
    : d(std::make_unique<Impl>())
{
    d->baseUrl = baseUrl;
    d->receiveTimeoutMs = receiveTimeoutMs;
    d->api = CurlLibrary::get();
    if (!d->api)
        return; // every exchange fails and says why
    const CurlLibrary &api = *d->api;
    d->multi = api.multi_init();
    d->easy = api.easy_init();
    d->headerList = requestHeaders(api);

    CURL *e = d->easy;
    api.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(e, CURLOPT_HTTPGET, 1L);
    api.easy_setopt(e, CURLOPT_HTTPHEADER, d->headerList);
    api.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    api.easy_setopt(e, CURLOPT_WRITEDATA, d.get());
    api.easy_setopt(e, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    api.easy_setopt(e, CURLOPT_HEADERDATA, d.get());
    api.easy_setopt(e, CURLOPT_ERRORBUFFER, d->errorBuffer);
    // Redirects are not followed and only web schemes are spoken; certificate checks stay on.
    api.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
    api.easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    api.easy_setopt(e, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    // A loopback service (tests, the offline demo) is never reached through a proxy.
    api.easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    api.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(d->maxBodyBytes));
    // Reads of up to 256 KiB instead of curl's usual 16 KiB: a large log takes a sixteenth of
    // the calls, which halves the time its download takes on loopback.
    api.easy_setopt(e, CURLOPT_BUFFERSIZE, ReceiveBufferBytes);
}

ServiceClient::~ServiceClient()
{
    if (!d->api)
        return;
    d->api->easy_cleanup(d->easy);
    d->api->multi_cleanup(d->multi);
    d->api->slist_free_all(d->headerList);
}

void ServiceClient::clear()
{
    d->body.clear();
    d->largeBody.release();
    d->headers.clear();
    d->tooLarge = false;
    d->outOfMemory = false;
    d->status = 0;
    d->errorBuffer[0] = 0;
}

void ServiceClient::cancel()
{
    d->cancelled = true;
    if (d->api)
        d->api->multi_wakeup(d->multi);
}

QString ServiceClient::lastError() const
{
    return d->lastError;
}

bool ServiceClient::bodyLimitHit() const
{
    return d->tooLarge;
}

bool ServiceClient::cancelled() const
{
    return d->cancelled;
}

qint64 ServiceClient::maxBodyBytes() const
{
    return d->maxBodyBytes;
}

int ServiceClient::lastStatus() const
{
    return d->status;
}

QString ServiceClient::baseUrl() const
{
    return d->baseUrl;
}

qint64 ServiceClient::deadlineMs(qint64 maxBodyBytes, int receiveTimeoutMs)
{
    return qint64(receiveTimeoutMs) + maxBodyBytes * 1000 / MinBytesPerSecond;
}

void ServiceClient::abortWhenStopped(std::shared_ptr<const std::atomic<bool>> stop, int graceMs)
{
    {
        std::lock_guard lock(d->stopMutex);
        d->stop = std::move(stop);
        d->stopGraceMs = graceMs;
    }
    if (d->api)
        d->api->multi_wakeup(d->multi);
}

void ServiceClient::setMaxBodyBytes(qint64 bytes)
{
    d->maxBodyBytes = bytes;
    if (d->api)
        d->api->easy_setopt(d->easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bytes));
}

std::optional<QByteArray> ServiceClient::get(const QString &pathAndQuery, HttpVersion version)
{
    d->large = false;
    if (!exchange(pathAndQuery, version))
        return std::nullopt;
    return std::move(d->body);
}

std::optional<LargeBuffer> ServiceClient::getLarge(const QString &pathAndQuery, HttpVersion version)
{
    d->large = true;
    const bool whole = exchange(pathAndQuery, version);
    d->large = false;
    if (!whole)
        return std::nullopt;
    d->largeBody.discardRoom(); // room taken from an announced length, or by doubling
    return std::move(d->largeBody);
}

bool ServiceClient::exchange(const QString &pathAndQuery, HttpVersion version)
{
    clear();
    d->lastError.clear();
    if (d->cancelled) {
        d->fail(u"Обмен с сервером прерван."_s);
        return false;
    }
    if (!pathAndQuery.startsWith(u'/') || hasControlCharacter(pathAndQuery)) {
        d->fail(u"Недопустимый адрес запроса."_s);
        return false;
    }
    if (!d->api) {
        d->fail(u"Обмен с сервером невозможен: %1."_s.arg(CurlLibrary::failure()));
        return false;
    }
    if (!d->multi || !d->easy || !d->headerList) {
        d->fail(u"Не удалось подготовить HTTP-клиент."_s);
        return false;
    }
    const CurlLibrary &api = *d->api;

    CURL *e = d->easy;
    const QByteArray url = (d->baseUrl + pathAndQuery).toUtf8();
    api.easy_setopt(e, CURLOPT_URL, url.constData());
    const bool v10 = version == HttpVersion::V1_0;
    api.easy_setopt(e, CURLOPT_HTTP_VERSION, long(v10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1));
    // A "1.0" exchange closes its connection, even when the server offers to keep it.
    api.easy_setopt(e, CURLOPT_FORBID_REUSE, long(v10));

    if (api.multi_add_handle(d->multi, e) != CURLM_OK) {
        d->fail(u"Не удалось подготовить HTTP-клиент."_s);
        return false;
    }
    d->lastActivity = Clock::now();
    const auto stallLimit = std::chrono::milliseconds(d->receiveTimeoutMs);
    const qint64 overallMs = deadlineMs(d->maxBodyBytes, d->receiveTimeoutMs);
    const auto deadline = d->lastActivity + std::chrono::milliseconds(overallMs);
    std::shared_ptr<const std::atomic<bool>> stop;
    std::chrono::milliseconds stopGrace { 0 };
    {
        std::lock_guard lock(d->stopMutex);
        stop = d->stop;
        stopGrace = std::chrono::milliseconds(d->stopGraceMs);
    }
    bool timedOut = false;
    bool overDeadline = false;
    bool stoppedByUser = false;
    CURLcode result = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        if (api.multi_perform(d->multi, &running) != CURLM_OK) {
            result = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        while (CURLMsg *msg = api.multi_info_read(d->multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
                result = msg->data.result;
                done = true;
            }
        }
        if (done || d->cancelled)
            break;
        const auto now = Clock::now();
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (stop) {
            // Looked at often while it is not set: it is a plain flag, nothing wakes the poll.
            auto untilAbort = std::chrono::milliseconds(200);
            if (stop->load()) {
                if (!d->stopSeen)
                    d->stopSeen = now;
                if (now - *d->stopSeen >= stopGrace) {
                    stoppedByUser = true;
                    break;
                }
                untilAbort
                    = std::chrono::duration_cast<std::chrono::milliseconds>(*d->stopSeen + stopGrace - now);
            } else {
                d->stopSeen.reset();
            }
            wait = std::min(wait, untilAbort);
        }
        if (now >= deadline) {
            overDeadline = true;
            break;
        }
        const auto quiet = now - d->lastActivity;
        if (quiet >= stallLimit) {
            timedOut = true;
            break;
        }
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(stallLimit - quiet));
        api.multi_poll(d->multi, nullptr, 0, int(std::clamp<long long>(wait.count(), 1, 1000)), nullptr);
    }
    // Removing an unfinished transfer drops its connection, so nothing of it is read later.
    api.multi_remove_handle(d->multi, e);
    api.easy_setopt(e, CURLOPT_URL, ""); // the password does not stay in the handle

    if (done && result == CURLE_OK) {
        long status = 0;
        api.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        d->status = int(status);
        return true;
    }

    if (result == CURLE_FILESIZE_EXCEEDED)
        d->tooLarge = true;
    if (d->tooLarge)
        d->fail(u"Ответ сервера больше допустимых %1."_s.arg(byteSizeText(d->maxBodyBytes)));
    else if (d->outOfMemory || result == CURLE_OUT_OF_MEMORY)
        d->fail(u"Недостаточно памяти для ответа сервера."_s);
    else if (timedOut)
        d->fail(u"Сервер не присылает данных дольше %1 мс."_s.arg(d->receiveTimeoutMs));
    else if (overDeadline)
        d->fail(u"Сервер передает ответ слишком медленно: обмен не закончен за %1 с."_s.arg(
            (overallMs + 999) / 1000));
    else if (!done)
        d->fail(d->cancelled || stoppedByUser ? u"Обмен с сервером прерван."_s : u"Ошибка HTTP-клиента."_s);
    else
        d->fail(u"Нет ответа сервера: "_s
            + ErrorTexts::networkError(failureClass(result),
                QString::fromUtf8(d->errorBuffer[0] ? d->errorBuffer : api.easy_strerror(result)).trimmed())
            + u'.');
    d->body.clear();
    d->largeBody.release();
    return false;
}
