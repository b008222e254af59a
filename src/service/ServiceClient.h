// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One HTTP client of one operation (account test, log import, card run), over libcurl.
// Not thread-safe except cancel(); used on the operation's own thread, never the UI thread.
// Every request goes out with the request line and exactly these headers, in this order:
// Host, Keep-Alive: 300, Connection: keep-alive, User-Agent: Mozilla/4.0 (compatible; Synapse).
// A "1.1" exchange may leave its connection open for the next request; after "1.0" it is closed.
// The receive time-out is a stall limit (no byte for that long). Each exchange also has an
// overall deadline that follows from the body bound: the stall limit plus the time the largest
// allowed body takes at MinBytesPerSecond, so an answer sent one byte at a time ends as well.
#include "common/ErrorTexts.h"
#include "common/LargeBuffer.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

enum class HttpVersion { V1_1, V1_0 };

class ServiceClient
{
public:
    // baseUrl: scheme://host[:port] of the service (see serviceBaseUrl()).
    explicit ServiceClient(const QString &baseUrl, int receiveTimeoutMs = 90000);
    // Any thread: the network library's set-up, done once per process (a few milliseconds and
    // some 2 MB of its libraries' pages). The first client does it when nothing did before;
    // the window has it done on a worker thread once its first frame is drawn, so that the
    // first import neither waits for it nor carries it.
    static void prepareLibrary();
    ~ServiceClient();
    ServiceClient(const ServiceClient &) = delete;
    ServiceClient &operator=(const ServiceClient &) = delete;

    // One GET exchange of `pathAndQuery` (begins with "/"). The answer's body, whatever its
    // status; nullopt when there was no answer (lookup/connection failure, receive time-out,
    // connection lost before a known-length or chunked body was complete, cancelled, body
    // beyond the memory bound). lastError() then tells why.
    std::optional<QByteArray> get(const QString &pathAndQuery, HttpVersion version);
    // The same exchange for a large answer (the inbox log): the body in a LargeBuffer, whose
    // room is made once for an announced length and otherwise grows without a copy, so that
    // the body is held once however it arrives.
    std::optional<LargeBuffer> getLarge(const QString &pathAndQuery, HttpVersion version);
    // Forgets the last answer and headers (also done before every request).
    void clear();
    // Any thread: makes the exchange in flight (and every later one) end at once without answer.
    void cancel();
    QString lastError() const;
    // The status code of the last answer (200, 404, ...); 0 when the last exchange got none.
    int lastStatus() const;
    // Whether the last exchange failed because its body was longer than the bound.
    bool bodyLimitHit() const;
    bool cancelled() const; // cancel() was called
    QString baseUrl() const;

    // Answers are kept in memory; a body longer than this is a failed exchange (no answer).
    static constexpr qint64 DefaultMaxBodyBytes = 64 * 1024 * 1024;
    void setMaxBodyBytes(qint64 bytes); // for the requests that follow; tests use a small bound
    qint64 maxBodyBytes() const;

    // The slowest transfer an exchange may keep up for its whole length (512 kbit/s): the
    // default bound then gives a deadline of about 18.6 minutes, a card run's about 6.
    static constexpr qint64 MinBytesPerSecond = 64 * 1024;
    static qint64 deadlineMs(qint64 maxBodyBytes, int receiveTimeoutMs);
    // Any thread, before or during exchanges: once `stop` has been set for `graceMs`, the
    // exchange in flight ends without answer (a user's stop that a crawling answer would
    // otherwise hold up); exchanges then started end the same way while `stop` stays set.
    void abortWhenStopped(std::shared_ptr<const std::atomic<bool>> stop, int graceMs);

private:
    bool exchange(const QString &pathAndQuery, HttpVersion version); // true: the answer is whole
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The service address: QUORVANE_SERVICE_URL from the environment when set, else the build setting.
QString serviceBaseUrl();
// The name of the service's web site for captions ("eQSL.cc").
QString serviceSiteName();
