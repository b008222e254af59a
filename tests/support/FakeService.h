// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted HTTP/1.x service on 127.0.0.1 for tests, served from its own thread (the client
// under test blocks the thread that calls it, so the server must not live there).
//
//   FakeService service;                                   // listens on an ephemeral port
//   service.setAnswer("/Member.cfm", FakeAnswer::ok("... Effective dates at this QTH: ..."));
//   service.queueAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("QSOMode=FM"),
//                       FakeAnswer::ok("Warning: Processor Overload"));   // first time only
//   ServiceClient client(service.baseUrl(), 300);
//   client.get(u"/Member.cfm?K1ABC"_s, HttpVersion::V1_1);
//   QCOMPARE(service.requests().at(0).raw, QByteArray("GET /Member.cfm?K1ABC HTTP/1.1\r\n..."));
//
// Routing: rules are tried in the order they were added; the first whose route matches and
// that still has an answer is used. A rule's queued answers are used once each, in order;
// after them its handler (setHandler), or else its fixed answer (setAnswer), serves every
// further request. A request that no rule answers gets 404 "Not Found" with the body
// "no route".
//
// Handlers make an answer from the request itself (its query, a count kept by the handler),
// for answers that a fixed script cannot give; the offline demo plays a whole account so.
// They run on the service's thread, one request at a time, without the service's lock held.
//
// Answers: status line and headers (Content-Length, Transfer-Encoding: chunked and Connection
// are written by the service from the mode and keepAlive), then the body. Faults: a delay
// before answering, a stall (no answer ever), the connection dropped without an answer, after
// the headers or inside the body, or the body trickled out piece by piece. raw() sends bytes
// as given.
//
// Records: the raw bytes of every request head, with the number of the connection it came
// on; how many connections were opened. All accessors may be called from any thread.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>

struct FakeAnswer
{
    enum class Body { ContentLength, Chunked, UntilClose };
    // Stall: never answers. Drop: closes the connection without answering. DropBeforeBody /
    // DropInBody: closes it after the headers / after half the body. StallInBody: sends half
    // the body, then nothing more.
    enum class Fault { None, Stall, Drop, DropBeforeBody, DropInBody, StallInBody };

    int status = 200;
    QByteArray reason = "OK";
    QList<QPair<QByteArray, QByteArray>> headers; // extra header lines, in order
    QByteArray body;
    Body mode = Body::ContentLength;
    bool keepAlive = true; // "Connection: keep-alive" and wait for the next request; else close
    int delayMs = 0; // wait before answering
    Fault fault = Fault::None;
    int pieces = 1; // body sent in this many pieces (chunks when chunked) ...
    int pieceIntervalMs = 0; // ... this far apart
    QByteArray rawBytes; // when set, sent instead of status line, headers and body
    bool interim100 = false; // an interim "100 Continue" answer first

    static FakeAnswer ok(const QByteArray &body) { return withStatus(200, "OK", body); }
    static FakeAnswer withStatus(int status, const QByteArray &reason, const QByteArray &body)
    {
        FakeAnswer a;
        a.status = status;
        a.reason = reason;
        a.body = body;
        return a;
    }
    static FakeAnswer raw(const QByteArray &bytes, bool keepAlive = false)
    {
        FakeAnswer a;
        a.rawBytes = bytes;
        a.keepAlive = keepAlive;
        return a;
    }
    static FakeAnswer stall()
    {
        FakeAnswer a;
        a.fault = Fault::Stall;
        return a;
    }
    static FakeAnswer drop()
    {
        FakeAnswer a;
        a.fault = Fault::Drop;
        return a;
    }

    // Chainable adjustments: FakeAnswer::ok("x").chunked().close().
    FakeAnswer &chunked() { return mode = Body::Chunked, *this; }
    FakeAnswer &untilClose() { return mode = Body::UntilClose, keepAlive = false, *this; }
    FakeAnswer &close() { return keepAlive = false, *this; }
    FakeAnswer &delayed(int ms) { return delayMs = ms, *this; }
    FakeAnswer &failing(Fault f) { return fault = f, *this; }
    FakeAnswer &trickled(int count, int intervalMs)
    {
        return pieces = count, pieceIntervalMs = intervalMs, *this;
    }
    FakeAnswer &header(const QByteArray &name, const QByteArray &value)
    {
        headers.append({ name, value });
        return *this;
    }
};

struct FakeRoute
{
    QByteArray path; // compared with the request's path (the part before "?")
    bool isPrefix = false; // path is a prefix rather than the whole path
    QByteArray queryContains; // when set, the query must contain it

    FakeRoute() = default;
    FakeRoute(const char *exactPath)
        : path(exactPath)
    {
    } // NOLINT: implicit on purpose
    FakeRoute(const QByteArray &exactPath)
        : path(exactPath)
    {
    } // NOLINT
    static FakeRoute prefix(const QByteArray &p)
    {
        FakeRoute r(p);
        r.isPrefix = true;
        return r;
    }
    static FakeRoute any() { return prefix("/"); }
    FakeRoute withQuery(const QByteArray &part) const
    {
        FakeRoute r = *this;
        r.queryContains = part;
        return r;
    }
    bool matches(const QByteArray &requestPath, const QByteArray &query) const;
};

struct FakeRequest
{
    QByteArray raw; // request line and headers as received, up to and with the empty line
    QByteArray method;
    QByteArray target; // path and query as in the request line
    QByteArray path;
    QByteArray query; // after "?", without it
    QByteArray version; // "HTTP/1.1"
    int connection = 0; // 1 for the first connection opened, 2 for the next ...
};

class FakeService
{
public:
    // Listens on 127.0.0.1 at `port`, or at an ephemeral port for 0. When the port cannot be
    // had, port() is 0 (an ephemeral port that cannot be had is fatal).
    explicit FakeService(quint16 port = 0);
    ~FakeService();
    FakeService(const FakeService &) = delete;
    FakeService &operator=(const FakeService &) = delete;

    QString baseUrl() const; // "http://127.0.0.1:<port>"
    quint16 port() const { return m_port; }

    using Handler = std::function<FakeAnswer(const FakeRequest &)>;

    void setAnswer(const FakeRoute &route, const FakeAnswer &answer); // every time
    void queueAnswer(const FakeRoute &route, const FakeAnswer &answer); // once, before the fixed one
    void setHandler(const FakeRoute &route, Handler handler); // every time, in place of the fixed one
    void clearAnswers();

    QList<FakeRequest> requests() const;
    int requestCount() const;
    int connectionCount() const; // connections opened so far
    void clearRecord(); // forgets requests and the connection count (numbers go on)
    // Blocks until at least n requests have arrived (for a client running on another thread);
    // false when they did not come within the time-out.
    bool waitForRequests(int n, int timeoutMs = 10000) const;

private:
    struct Rule;
    class Server;
    friend class Server;

    // Server side: the answer for a request just received (recorded here as well).
    FakeAnswer take(const FakeRequest &request);
    std::shared_ptr<Rule> ruleFor(const FakeRoute &route); // m_mutex held
    int openConnection();

    mutable QMutex m_mutex;
    mutable QWaitCondition m_arrived;
    QList<std::shared_ptr<Rule>> m_rules;
    QList<FakeRequest> m_requests;
    int m_connections = 0; // since the last clearRecord()
    int m_lastConnectionId = 0;
    quint16 m_port = 0;
    quint16 m_wantedPort = 0;
    QThread m_thread;
    Server *m_server = nullptr;
};
