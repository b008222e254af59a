// SPDX-License-Identifier: GPL-3.0-or-later
// The other process of the handover tests, run as this user or as another one:
//   serve <name>          takes the name (making its folder) and answers "coming" to anything;
//                         says "listening" or "refused", then lives until its standard input ends
//   trickle <name>        as serve, but answers one byte every 400 ms
//   connect <name>        says "connected" or "refused"
//   flood <name> <count>  opens <count> connections: the first sends 1 MiB without a line
//                         break, the others nothing; says "ended <n> of <count>" once the other
//                         end has closed them (or after 20 s)
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args.at(1);
    const QString name = args.at(2);

    if (mode == u"serve" || mode == u"trickle") {
        const bool trickle = mode == u"trickle";
        QDir().mkpath(QFileInfo(name).path());
        QLocalServer server;
        if (!server.listen(name)) {
            say("refused");
            return 0;
        }
        QObject::connect(&server, &QLocalServer::newConnection, &server, [&server, trickle] {
            while (QLocalSocket *socket = server.nextPendingConnection()) {
                if (!trickle) {
                    socket->write("coming\n");
                    socket->flush();
                    continue;
                }
                auto *timer = new QTimer(socket);
                auto sent = std::make_shared<int>(0);
                QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
                    const QByteArray answer("coming\n");
                    socket->write(answer.mid((*sent)++, 1));
                    socket->flush();
                    if (*sent == answer.size())
                        timer->stop();
                });
                timer->start(400);
            }
        });
        say("listening");
        QSocketNotifier input(0, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[256];
            if (std::fread(buffer, 1, 1, stdin) == 0)
                app.quit();
        });
        return app.exec();
    }
    if (mode == u"connect") {
        QLocalSocket socket;
        socket.connectToServer(name);
        say(socket.waitForConnected(3000) ? "connected" : "refused");
        return 0;
    }
    if (mode == u"flood" && args.size() > 3) {
        const int count = args.at(3).toInt();
        std::vector<QLocalSocket *> sockets;
        int ended = 0;
        const auto report = [&] {
            say(QByteArray("ended ") + QByteArray::number(ended) + " of " + QByteArray::number(count));
            app.quit();
        };
        for (int i = 0; i < count; ++i) {
            auto *socket = new QLocalSocket(&app);
            sockets.push_back(socket);
            auto done = std::make_shared<bool>(false);
            const auto end = [&, done] {
                if (*done)
                    return;
                *done = true;
                if (++ended == count)
                    report();
            };
            QObject::connect(socket, &QLocalSocket::disconnected, &app, end);
            QObject::connect(socket, &QLocalSocket::errorOccurred, &app, end);
            if (i == 0)
                QObject::connect(socket, &QLocalSocket::connected, socket,
                    [socket] { socket->write(QByteArray(1 << 20, 'x')); });
            socket->connectToServer(name);
        }
        QTimer::singleShot(20000, &app, report);
        return app.exec();
    }
    return 2;
}
