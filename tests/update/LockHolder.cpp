// SPDX-License-Identifier: GPL-3.0-or-later
// A second copy of the program as far as the settings lock goes: with a settings path it takes
// that file's lock and says "locked" (or "refused") on its standard output; without one it only
// runs. Either way it lives until its standard input ends, or until it is killed.
#include "settings/SettingsLock.h"

#include <QCoreApplication>

#include <cstdio>
#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<SettingsLock> lock;
    if (argc > 1) {
        lock = std::make_unique<SettingsLock>(QString::fromLocal8Bit(argv[1]));
        std::puts(lock->tryLock() ? "locked" : "refused");
    } else {
        std::puts("running");
    }
    std::fflush(stdout);
    char buffer[256];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}
