// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One window per settings file. The running window listens on a local socket whose name comes
// from a hash of the settings file's canonical path and the user's home folder (so the name
// holds no path, and two users of one portable folder do not meet); a second start on the same
// settings asks that window to come forward and ends. The settings lock stays the guard: the
// name is only taken by the process that holds the lock.
//
// On Unix the socket lies in a folder only the user can enter: XDG_RUNTIME_DIR when it is one,
// else a folder of the user's own beside the settings lock ("<settings file>.handover-<uid>").
// Both ends check that the other one is the same user where the system tells (a name in /tmp
// could be taken first by anyone). The window answers one short line per connection, drops a
// connection after a second and serves a few at a time: whatever connects cannot make it read
// without bounds or keep its file handles.
#include <QObject>
#include <QSet>
#include <QString>

class QLocalServer;
class QLocalSocket;

class WindowHandover : public QObject
{
    Q_OBJECT
public:
    static constexpr int MaxOpen = 4; // connections served at once; the rest wait their turn
    static constexpr int DropAfterMs = 1000; // a connection that has not asked by then is closed
    static constexpr int MaxLine = 64; // the longest request read

    // The name to listen on and connect to: on Unix the socket's path, on Windows the pipe's name.
    static QString serverName(const QString &settingsPath);

    // The second start: true once the running window has answered that it comes forward. The
    // whole exchange ends after timeoutMs, however slowly the other end answers.
    static bool askToComeForward(const QString &settingsPath, int timeoutMs = 3000);
    // The same at a given name (serverName()'s), with no check of the folder it lies in.
    static bool askAt(const QString &name, int timeoutMs = 3000);

    explicit WindowHandover(const QString &settingsPath, QObject *parent = nullptr);
    ~WindowHandover() override;

    // The running window (holding the settings lock): takes the name, clearing one that a
    // copy which ended without closing (a crash) left behind. False when it cannot listen;
    // failureText() then says why.
    bool listen();
    QString failureText() const { return m_failure; }
    int openConnections() const { return int(m_open.size()); }

Q_SIGNALS:
    void comeForwardRequested();

private:
    void takeConnections();
    void serve(QLocalSocket *socket);
    void fail(const QString &cause);

    QString m_name;
    QLocalServer *m_server;
    QSet<QLocalSocket *> m_open;
    QString m_failure;
};
