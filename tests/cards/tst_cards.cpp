// SPDX-License-Identifier: GPL-3.0-or-later
// One test program for the card images: storing and stamping, the card run, the run over the
// wire against a scripted service, and the run on an operation's thread.
#include <QGuiApplication>

int runCardImageTests(int argc, char **argv);
int runCardRunTests(int argc, char **argv);
int runCardServiceTests(int argc, char **argv);
int runCardOperationTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int status = runCardImageTests(argc, argv);
    status |= runCardRunTests(argc, argv);
    status |= runCardServiceTests(argc, argv);
    status |= runCardOperationTests(argc, argv);
    return status;
}
