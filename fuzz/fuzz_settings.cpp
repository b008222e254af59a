// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file as it may be found beside the program (hand-edited, damaged).
#include "common/DateText.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

// Writes the input bytes to a settings file, loads it and asks each account whether it is
// verified. There is no expected result to compare, so an input fails only by a crash or an
// escaping exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = []() -> QString {
        QStandardPaths::setTestModeEnabled(true);
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        return QDir::tempPath() + u"/quorvane-fuzz-settings.ini"_s;
    }();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    f.write(reinterpret_cast<const char *>(data), qint64(size));
    // Closing flushes the buffered bytes, so the load below sees the whole input.
    f.close();
    Settings s;
    s.load(path);
    for (int i = 0; i < s.accountCount(); ++i)
        (void)s.accounts[i].isVerified();
    return 0;
}
