// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeService.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <optional>

using namespace Qt::StringLiterals;

// Runs a small scripted HTTP server on a thread of its own and lets test code on other threads set
// the answers and read back what was asked. Each accepted socket gets a connection object that
// buffers bytes, cuts off one request head at a time, asks the service for an answer and writes it
// out, with any fault or pacing it carries. Rules and records are shared between the threads and
// guarded by one mutex; socket work stays on the server thread. The constructor returns only after
// the listen attempt, and the destructor tears the server down on its thread before stopping it.
struct FakeService::Rule
{
    FakeRoute route;
    QList<FakeAnswer> queue;
    std::optional<FakeAnswer> fixed;
    FakeService::Handler handler;
};

// Compares raw bytes: case matters and nothing is percent-decoded. A prefix need not end at a
// slash, so "/a" also matches "/ab".
bool FakeRoute::matches(const QByteArray &requestPath, const QByteArray &query) const
{
    const bool pathOk = isPrefix ? requestPath.startsWith(path) : requestPath == path;
    return pathOk && (queryContains.isEmpty() || query.contains(queryContains));
}

namespace {
FakeRequest parseHead(const QByteArray &head)
{
    FakeRequest r;
    r.raw = head;
    const qsizetype lineEnd = head.indexOf('\n');
    // Trimming removes the carriage return. value() gives an empty array for a missing part, so a
    // malformed request line leaves fields empty rather than failing.
    const QList<QByteArray> parts = head.left(lineEnd).trimmed().split(' ');
    r.method = parts.value(0);
    r.target = parts.value(1);
    r.version = parts.value(2);
    // Splits at the first "?": "/a?b=1" gives path "/a" and query "b=1".
    const qsizetype q = r.target.indexOf('?');
    r.path = q < 0 ? r.target : r.target.left(q);
    r.query = q < 0 ? QByteArray() : r.target.mid(q + 1);
    return r;
}

// One accepted connection: reads request heads one after another and answers each in turn.
class Connection : public QObject
{
public:
    Connection(QTcpSocket *socket, int id, std::function<FakeAnswer(const FakeRequest &)> take)
        : QObject(socket)
        , m_socket(socket)
        , m_id(id)
        , m_take(std::move(take))
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_buffer += m_socket->readAll();
            process();
        });
        // The connection object is a child of the socket, so this frees both, and its pending
        // timers go with it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void process()
    {
        while (!m_busy) {
            qsizetype end = m_buffer.indexOf("\r\n\r\n");
            qsizetype len = 4;
            // Accepts bare line feeds too and takes whichever blank line comes first. For "GET /
            // HTTP/1.1\n\n", end is 14 and len is 2, so 16 bytes are taken.
            const qsizetype lf = m_buffer.indexOf("\n\n");
            if (lf >= 0 && (end < 0 || lf < end)) {
                end = lf;
                len = 2;
            }
            if (end < 0)
                return;
            FakeRequest request = parseHead(m_buffer.left(end + len));
            m_buffer.remove(0, end + len);
            request.connection = m_id;
            const FakeAnswer answer = m_take(request);
            // Holds back later heads until finish() clears it, which keeps answers in request
            // order. Stalls and drops never clear it, so what arrives afterwards stays in the
            // buffer.
            m_busy = true;
            if (answer.fault == FakeAnswer::Fault::Stall)
                return; // never answers; the connection stays open
            if (answer.delayMs > 0) {
                QTimer::singleShot(answer.delayMs, this, [this, answer] { respond(answer); });
                return;
            }
            respond(answer);
        }
    }

    void respond(const FakeAnswer &a)
    {
        if (a.fault == FakeAnswer::Fault::Drop) {
            m_socket->disconnectFromHost();
            return;
        }
        // Raw bytes bypass the body mode, the pieces and the body faults; only the delay, Stall
        // and Drop handled earlier still apply.
        if (!a.rawBytes.isEmpty()) {
            m_socket->write(a.rawBytes);
            finish(a.keepAlive);
            return;
        }
        const bool chunked = a.mode == FakeAnswer::Body::Chunked;
        const bool untilClose = a.mode == FakeAnswer::Body::UntilClose;
        QByteArray head;
        if (a.interim100)
            head += "HTTP/1.1 100 Continue\r\n\r\n";
        head += "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
        for (const auto &[name, value] : a.headers)
            head += name + ": " + value + "\r\n";
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!untilClose)
            head += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n";
        // Without a length or chunks, only closing the connection marks the end of the body, so
        // UntilClose overrides keepAlive here and again in sendPieces().
        head += (a.keepAlive && !untilClose) ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (a.fault == FakeAnswer::Fault::DropBeforeBody) {
            m_socket->disconnectFromHost();
            return;
        }
        QList<QByteArray> pieces;
        // Content-Length was already written from the whole body. A 10-byte body therefore
        // announces 10 bytes but delivers 5, which lets the client notice the shortfall.
        const bool halfOnly
            = a.fault == FakeAnswer::Fault::DropInBody || a.fault == FakeAnswer::Fault::StallInBody;
        const QByteArray body = halfOnly ? a.body.left(a.body.size() / 2) : a.body;
        const int count = qMax(1, a.pieces);
        // Rounds up so that no more than count pieces result: 10 bytes in 3 pieces gives a step of
        // 4, hence 4, 4 and 2. Short bodies may give fewer: 5 bytes in 4 pieces gives 2, 2 and 1.
        // An empty body gives none.
        const qsizetype step = (body.size() + count - 1) / count;
        for (qsizetype at = 0; at < body.size(); at += qMax<qsizetype>(1, step))
            pieces.append(body.mid(at, step));
        sendPieces(a, pieces, 0);
    }

    void sendPieces(const FakeAnswer &a, const QList<QByteArray> &pieces, int index)
    {
        const bool chunked = a.mode == FakeAnswer::Body::Chunked;
        if (index < pieces.size()) {
            const QByteArray &piece = pieces.at(index);
            // Chunk sizes are hexadecimal: a 26-byte piece is preceded by "1a".
            m_socket->write(chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece);
            // Flushing hands this piece to the system before the pause. The timer copies the
            // answer and the pieces, since the caller's references are gone when it fires.
            if (index + 1 < pieces.size() && a.pieceIntervalMs > 0) {
                m_socket->flush();
                QTimer::singleShot(
                    a.pieceIntervalMs, this, [this, a, pieces, index] { sendPieces(a, pieces, index + 1); });
                return;
            }
            sendPieces(a, pieces, index + 1);
            return;
        }
        // Both body faults leave before the closing zero-length chunk, so a chunked body also
        // stays visibly incomplete.
        switch (a.fault) {
        case FakeAnswer::Fault::DropInBody:
            m_socket->disconnectFromHost();
            return;
        case FakeAnswer::Fault::StallInBody:
            m_socket->flush();
            return;
        default:
            break;
        }
        if (chunked)
            m_socket->write("0\r\n\r\n");
        finish(a.keepAlive && a.mode != FakeAnswer::Body::UntilClose);
    }

    void finish(bool keepAlive)
    {
        if (!keepAlive) {
            m_socket->disconnectFromHost();
            return;
        }
        m_socket->flush();
        m_busy = false;
        // Heads already buffered may bring no further readyRead, so they have to be picked up
        // here.
        process();
    }

    QTcpSocket *m_socket;
    int m_id;
    std::function<FakeAnswer(const FakeRequest &)> m_take;
    QByteArray m_buffer;
    bool m_busy = false;
};
} // namespace

class FakeService::Server : public QObject
{
public:
    explicit Server(FakeService &owner)
        : m_owner(owner)
    {
    }

    // Must run on the server's thread, because the QTcpServer created here belongs to the thread
    // that creates it.
    quint16 listen(quint16 port)
    {
        m_tcp = new QTcpServer(this);
        connect(m_tcp, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
                new Connection(socket, m_owner.openConnection(),
                    [this](const FakeRequest &r) { return m_owner.take(r); });
            }
        });
        if (!m_tcp->listen(QHostAddress::LocalHost, port)) {
            if (port != 0)
                return 0;
            qFatal("FakeService: cannot listen on 127.0.0.1");
        }
        return m_tcp->serverPort();
    }

private:
    FakeService &m_owner;
    QTcpServer *m_tcp = nullptr;
};

FakeService::FakeService(quint16 port)
    : m_wantedPort(port)
{
    m_server = new Server(*this);
    m_server->moveToThread(&m_thread);
    m_thread.start();
    // Blocks until the server thread's event loop has run listen(), so m_port is settled before
    // any caller can read it, and needs no lock.
    QMetaObject::invokeMethod(
        m_server, [this] { m_port = m_server->listen(m_wantedPort); }, Qt::BlockingQueuedConnection);
}

FakeService::~FakeService()
{
    // The deletion needs the thread's event loop still running; after quit() this blocking call
    // could wait forever.
    QMetaObject::invokeMethod(
        m_server, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString FakeService::baseUrl() const
{
    return u"http://127.0.0.1:"_s + QString::number(m_port);
}

// Setters for an equal route share one rule, which keeps its original place in the order. The
// mutex is not recursive, so this must not lock it again.
std::shared_ptr<FakeService::Rule> FakeService::ruleFor(const FakeRoute &route)
{
    for (const auto &rule : std::as_const(m_rules)) {
        if (rule->route.path == route.path && rule->route.isPrefix == route.isPrefix
            && rule->route.queryContains == route.queryContains)
            return rule;
    }
    auto rule = std::make_shared<Rule>();
    rule->route = route;
    m_rules.append(rule);
    return rule;
}

void FakeService::setAnswer(const FakeRoute &route, const FakeAnswer &answer)
{
    QMutexLocker lock(&m_mutex);
    ruleFor(route)->fixed = answer;
}

void FakeService::queueAnswer(const FakeRoute &route, const FakeAnswer &answer)
{
    QMutexLocker lock(&m_mutex);
    ruleFor(route)->queue.append(answer);
}

void FakeService::setHandler(const FakeRoute &route, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    ruleFor(route)->handler = std::move(handler);
}

void FakeService::clearAnswers()
{
    QMutexLocker lock(&m_mutex);
    // Drops queued answers, handlers and fixed answers alike, but leaves the recorded requests and
    // connection counts.
    m_rules.clear();
}

QList<FakeRequest> FakeService::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int FakeService::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_requests.size());
}

int FakeService::connectionCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

void FakeService::clearRecord()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
    m_connections = 0;
}

bool FakeService::waitForRequests(int n, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // Each arrival wakes the waiter, so the count is checked again each time against one overall
    // deadline. Waiting releases the mutex, which lets take() append.
    while (m_requests.size() < n) {
        if (!m_arrived.wait(&m_mutex, deadline))
            return m_requests.size() >= n;
    }
    return true;
}

FakeAnswer FakeService::take(const FakeRequest &request)
{
    QMutexLocker lock(&m_mutex);
    // Recorded before a rule is chosen, so requests that end in a 404, a stall or a drop are
    // counted too.
    m_requests.append(request);
    m_arrived.wakeAll();
    for (const auto &rule : std::as_const(m_rules)) {
        if (!rule->route.matches(request.path, request.query))
            continue;
        // A matching rule with an empty queue, no handler and no fixed answer falls through to
        // later rules.
        if (!rule->queue.isEmpty())
            return rule->queue.takeFirst();
        if (rule->handler) {
            // Called unlocked, so that a handler may use the service's accessors.
            const Handler handler = rule->handler;
            // The handler was copied first because clearAnswers() or setHandler() may discard the
            // stored one once the lock is released.
            lock.unlock();
            return handler(request);
        }
        if (rule->fixed)
            return *rule->fixed;
    }
    return FakeAnswer::withStatus(404, "Not Found", "no route");
}

int FakeService::openConnection()
{
    QMutexLocker lock(&m_mutex);
    ++m_connections;
    // Kept apart from the count that clearRecord() resets, so a connection still open never shares
    // its number with a new one.
    return ++m_lastConnectionId;
}
