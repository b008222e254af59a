// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/JpegErrors.h"

using namespace Qt::StringLiterals;

// Goes from the most exact reason to the vaguest: a known code, then data that ran out earlier,
// then libjpeg's own text.
QString jpegErrorText(const JpegErrors &errors)
{
    const int *parm = errors.mgr.msg_parm.i;
    switch (errors.mgr.msg_code) {
    case JERR_INPUT_EMPTY:
        return u"изображение пустое"_s;
    case JERR_NO_SOI:
        return u"это не JPEG-изображение"_s;
    case JERR_INPUT_EOF:
    case JWRN_JPEG_EOF:
        return u"изображение обрывается, не дойдя до конца"_s;
    case JERR_OUT_OF_MEMORY:
        return u"недостаточно памяти для изображения"_s;
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        return u"размеры изображения слишком велики"_s;
    case JpegTooLarge:
        // The sizes went through int in refuseJpeg; the cast back restores a width or height above
        // the int range.
        return u"размеры изображения слишком велики: %1 × %2"_s.arg(unsigned(parm[0])).arg(unsigned(parm[1]));
    case JpegTooManyScans:
        return u"в изображении больше %1 проходов прогрессивного сжатия"_s.arg(parm[0]);
    default:
        break;
    }
    // An error after the data ran out is what a cut-off file leads to.
    if (errors.dataEnded)
        return u"изображение обрывается, не дойдя до конца"_s;
    // Filled by jpegOnError before its jump. setUpJpegErrors zeroes the buffer, so without such an
    // error it is empty and the plain wording is used.
    const QString detail = QString::fromLocal8Bit(errors.message).trimmed();
    return detail.isEmpty() ? u"изображение повреждено"_s : u"изображение повреждено (%1)"_s.arg(detail);
}
