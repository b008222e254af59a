// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowHandover.h"

#include "common/ErrorTexts.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace {

const QByteArray Request = QByteArrayLiteral("come forward\n");
const QByteArray Answer = QByteArrayLiteral("coming\n");

// The same for every way of writing the path: relative, with "..", through a link (also for
// a settings file that does not exist yet, through its folder).
QString canonicalPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

QString hashedName(const QString &settingsPath)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(canonicalPath(settingsPath).toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(QDir::homePath().toUtf8());
    return u"quorvane-"_s + QString::fromLatin1(hash.result().toHex().left(32));
}

#ifdef Q_OS_UNIX
// A real folder (no link) of this user that nobody else may enter or list.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime) ? runtime
                                                                                           : QString();
}

// The folder the name lies in. A socket's path has a short limit: a settings file deep in
// folders has its handover in a folder of the user's own in the temporary folder instead.
QString socketFolder(const QString &settingsPath)
{
    const QString runtime = runtimeFolder();
    if (!runtime.isEmpty())
        return runtime;
    const QString uid = QString::number(::geteuid());
    const QString beside = canonicalPath(settingsPath) + u".handover-"_s + uid;
    if (QFile::encodeName(beside + u'/' + hashedName(settingsPath)).size()
        < qsizetype(sizeof(sockaddr_un::sun_path)))
        return beside;
    return QDir::tempPath() + u"/quorvane-"_s + uid;
}

// The other end of a connection is this user (or the system cannot tell).
bool peerIsThisUser(qintptr fd)
{
#if defined(SO_PEERCRED)
    struct ucred cred = {};
    socklen_t length = sizeof cred;
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0)
        return false;
    return cred.uid == ::geteuid();
#elif defined(Q_OS_MACOS) || defined(Q_OS_FREEBSD) || defined(Q_OS_OPENBSD) || defined(Q_OS_NETBSD)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(fd), &uid, &gid) != 0)
        return false;
    return uid == ::geteuid();
#else
    Q_UNUSED(fd);
    return true;
#endif
}
#else
bool peerIsThisUser(qintptr)
{
    return true; // the pipe is made for this user only (UserAccessOption)
}
#endif

} // namespace

QString WindowHandover::serverName(const QString &settingsPath)
{
#ifdef Q_OS_UNIX
    return socketFolder(settingsPath) + u'/' + hashedName(settingsPath);
#else
    return hashedName(settingsPath);
#endif
}

bool WindowHandover::askToComeForward(const QString &settingsPath, int timeoutMs)
{
#ifdef Q_OS_UNIX
    // A folder that is not this user's alone may hold anyone's socket: never talked to.
    if (!isPrivateFolder(QFileInfo(serverName(settingsPath)).path()))
        return false;
#endif
    return askAt(serverName(settingsPath), timeoutMs);
}

bool WindowHandover::askAt(const QString &name, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(deadline.remainingTime()) || !peerIsThisUser(socket.socketDescriptor()))
        return false;
    socket.write(Request);
    if (!socket.waitForBytesWritten(deadline.remainingTime()))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < MaxLine) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(deadline.remainingTime()))
            return false;
        reply += socket.read(MaxLine - reply.size());
    }
    return reply == Answer;
}

WindowHandover::WindowHandover(const QString &settingsPath, QObject *parent)
    : QObject(parent)
    , m_name(serverName(settingsPath))
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Qt stops accepting while this many wait untaken; the system's queue behind them is short.
    m_server->setMaxPendingConnections(MaxOpen);
    m_server->setListenBacklogSize(MaxOpen);
    connect(m_server, &QLocalServer::newConnection, this, &WindowHandover::takeConnections);
}

WindowHandover::~WindowHandover()
{
#ifdef Q_OS_UNIX
    if (!m_server->isListening())
        return;
    m_server->close(); // removes the socket
    // The folder of our own beside the settings lock goes too (a portable folder keeps no trace);
    // the runtime and temporary folders are shared by the windows of other settings files.
    const QString folder = QFileInfo(m_name).path();
    if (folder.endsWith(u".handover-"_s + QString::number(::geteuid())))
        ::rmdir(QFile::encodeName(folder).constData());
#endif
}

void WindowHandover::fail(const QString &cause)
{
    m_failure = u"Повторный запуск программы не сможет вывести это окно вперед: не удалось создать "
                "канал %1 (%2)."_s.arg(QDir::toNativeSeparators(m_name), cause);
}

bool WindowHandover::listen()
{
    m_failure.clear();
#ifdef Q_OS_UNIX
    const QString folder = QFileInfo(m_name).path();
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
        fail(ErrorTexts::fileError(errno));
        return false;
    }
    if (!isPrivateFolder(folder)) {
        fail(u"папка %1 не принадлежит пользователю или открыта другим"_s.arg(folder));
        return false;
    }
#endif
    if (m_server->listen(m_name))
        return true;
    // Whoever had the name ended without closing it: we hold the settings lock, so no running
    // window can own it (and in a folder of our own nobody else can have made it).
    QLocalServer::removeServer(m_name);
    if (m_server->listen(m_name))
        return true;
    fail(m_server->serverError() == QAbstractSocket::AddressInUseError ? u"имя уже занято"_s
                                                                       : m_server->errorString());
    return false;
}

void WindowHandover::takeConnections()
{
    // The rest stay queued (and Qt accepts no more) until one of these is done.
    while (m_open.size() < MaxOpen && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            break;
        serve(socket);
    }
}

void WindowHandover::serve(QLocalSocket *socket)
{
    m_open.insert(socket);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        m_open.remove(socket);
        takeConnections();
    });
    const auto close = [socket] {
        socket->abort();
        socket->deleteLater();
    };
    if (!peerIsThisUser(socket->socketDescriptor())) {
        close();
        return;
    }
    // Never more than the one line is kept, however much comes.
    socket->setReadBufferSize(MaxLine);
    QTimer::singleShot(DropAfterMs, socket, close);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, close] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() >= MaxLine)
                close(); // a line too long for a request
            return;
        }
        // Anything but the one request is not ours: the line is dropped unanswered.
        const bool ours = socket->readLine(MaxLine + 1) == Request;
        QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        if (ours) {
            socket->write(Answer);
            socket->flush();
            Q_EMIT comeForwardRequested();
        }
        socket->disconnectFromServer();
        socket->deleteLater();
    });
}
