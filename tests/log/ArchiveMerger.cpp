// SPDX-License-Identifier: GPL-3.0-or-later
// Another writer of an archive, as another copy of the program (an unattended run of another
// settings file) is one:
//   merge <archive> <account> <call prefix> <count>: <count> merges of one new record each;
//   hold <archive> <account> <call>: takes the archive's lock, says "locked", and once a line
//     comes on its standard input merges one record under that lock, says "written" and ends.
#include "log/ArchiveUpdate.h"
#include "log/ConfirmationArchive.h"

#include <QCoreApplication>
#include <QDate>
#include <QLockFile>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;

namespace {
const QDate ImportDay(2026, 12, 17);

QByteArray recordLine(const QString &call)
{
    return "<CALL:" + QByteArray::number(call.size()) + '>' + call.toLatin1()
        + "<QSO_DATE:8>20200101<TIME_ON:6>120000<BAND:3>20M<MODE:2>CW<EOR>";
}

ConfirmationArchive oneRecord(const QString &account, const QString &call)
{
    ConfirmationArchive a(account);
    a.addInboxLine(QByteArrayView(recordLine(call)), ImportDay);
    return a;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 5)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[2]), account = QString::fromLocal8Bit(argv[3]);
    const QString call = QString::fromLocal8Bit(argv[4]);
    if (std::strcmp(argv[1], "merge") == 0 && argc == 6) {
        const int count = QByteArray(argv[5]).toInt();
        for (int k = 0; k < count; ++k)
            if (const auto note
                = mergeIntoArchive(path, account, oneRecord(account, call + QString::number(k))))
                std::fprintf(stderr, "%s\n", qPrintable(*note));
        std::puts("done");
        return 0;
    }
    if (std::strcmp(argv[1], "hold") == 0) {
        QLockFile lock(archiveLockPath(path));
        if (!lock.tryLock(0))
            return 1;
        std::puts("locked");
        std::fflush(stdout);
        char line[64];
        if (!std::fgets(line, sizeof line, stdin))
            return 1;
        ArchiveFile found = readArchive(path);
        found.archive.nameAccount(account);
        found.archive.addInboxLine(QByteArrayView(recordLine(call)), ImportDay);
        found.archive.write(path, account);
        std::puts("written");
        return 0;
    }
    return 2;
}
