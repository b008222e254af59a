// Record lines of an inbox log, as the import reads them.
#include "common/uCommon.h"
#include "log/AdifImport.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    AdifRowBuilder builder(false, [](const QString &, const QString &) { return false; });
    for (const QString &line : text.split(u'\n')) {
        (void)GetAdifValue(line, QStringLiteral("CALL"));
        try {
            (void)builder.addLine(line);
        } catch (const ConversionError &) {
        }
    }
    return 0;
}
