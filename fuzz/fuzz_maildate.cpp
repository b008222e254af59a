// SPDX-License-Identifier: GPL-3.0-or-later
// The validity texts of the member page, read as Internet-mail style dates.
#include "config/MailDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QDateTime dt = readMailDate(text.left(64));
    if (!dt.isValid())
        __builtin_trap(); // reading never fails
    return 0;
}
