// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/WindowHandover.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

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

} // namespace

QString WindowHandover::serverName(const QString &settingsPath)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(canonicalPath(settingsPath).toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(QDir::homePath().toUtf8());
    return u"quorvane-"_s + QString::fromLatin1(hash.result().toHex().left(32));
}

bool WindowHandover::askToComeForward(const QString &settingsPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName(settingsPath));
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(Request);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    QByteArray reply;
    while (!reply.contains('\n') && reply.size() < 64) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
        reply += socket.readAll();
    }
    return reply == Answer;
}

WindowHandover::WindowHandover(const QString &settingsPath, QObject *parent)
    : QObject(parent)
    , m_name(serverName(settingsPath))
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &WindowHandover::answer);
}

bool WindowHandover::listen()
{
    if (m_server->listen(m_name))
        return true;
    // Whoever had the name ended without closing it: we hold the settings lock, so no running
    // window can own it.
    QLocalServer::removeServer(m_name);
    return m_server->listen(m_name);
}

void WindowHandover::answer()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            // Anything but the one request is not ours: the line is dropped unanswered.
            if (socket->readLine(64) == Request) {
                socket->write(Answer);
                socket->flush();
                Q_EMIT comeForwardRequested();
            }
            socket->disconnectFromServer();
        });
    }
}
