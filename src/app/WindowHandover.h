// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One window per settings file. The running window listens on a local socket whose name comes
// from a hash of the settings file's canonical path and the user's home folder (so the name
// holds no path, and two users of one portable folder do not meet); a second start on the same
// settings asks that window to come forward and ends. The settings lock stays the guard: the
// name is only taken by the process that holds the lock.
#include <QObject>
#include <QString>

class QLocalServer;

class WindowHandover : public QObject
{
    Q_OBJECT
public:
    static QString serverName(const QString &settingsPath);

    // The second start: true once the running window has answered that it comes forward.
    static bool askToComeForward(const QString &settingsPath, int timeoutMs = 3000);

    explicit WindowHandover(const QString &settingsPath, QObject *parent = nullptr);

    // The running window (holding the settings lock): takes the name, clearing one that a
    // copy which ended without closing (a crash) left behind. False when it cannot listen.
    bool listen();

Q_SIGNALS:
    void comeForwardRequested();

private:
    void answer();

    QString m_name;
    QLocalServer *m_server;
};
