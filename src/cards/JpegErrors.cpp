#include "cards/JpegErrors.h"


QString jpegErrorText(const JpegErrors &errors)
{
    const int *parm = errors.mgr.msg_parm.i;
    switch (errors.mgr.msg_code) {
    case JERR_INPUT_EMPTY:
        return QStringLiteral("изображение пустое");
    case JERR_NO_SOI:
        return QStringLiteral("это не JPEG-изображение");
    case JERR_INPUT_EOF:
    case JWRN_JPEG_EOF:
        return QStringLiteral("изображение обрывается, не дойдя до конца");
    case JERR_OUT_OF_MEMORY:
        return QStringLiteral("недостаточно памяти для изображения");
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return QStringLiteral("размеры изображения слишком велики");
    case JpegTooLarge:
        return QStringLiteral("размеры изображения слишком велики: %1 × %2").arg(unsigned(parm[0])).arg(unsigned(parm[1]));
    case JpegTooManyScans:
        return QStringLiteral("в изображении больше %1 проходов прогрессивного сжатия").arg(parm[0]);
    default:
        break;
    }
    // An error after the data ran out is what a cut-off file leads to.
    if (errors.dataEnded)
        return QStringLiteral("изображение обрывается, не дойдя до конца");
    const QString detail = QString::fromLocal8Bit(errors.message).trimmed();
    return detail.isEmpty() ? QStringLiteral("изображение повреждено")
                            : QStringLiteral("изображение повреждено (%1)").arg(detail);
}
