// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/CardThumbnail.h"

#include "cards/JpegErrors.h"
#include "common/ErrorTexts.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csetjmp>

#include <jpeglib.h>

using namespace Qt::StringLiterals;

namespace {
// No card comes near these; a header that claims more is refused before anything is allocated.
constexpr quint64 MaxSourcePixels = 256'000'000;
// Bounds the pixels after scaling. At 4 bytes each in RGB32, this allows 64 MB for a thumbnail,
// and the next limit 256 MB for a full-size picture.
constexpr quint64 MaxDecodedPixels = 16'000'000;
constexpr quint64 MaxFullSizePixels = 64'000'000; // the viewer's whole picture
constexpr qint64 MaxFileBytes = 64 * 1024 * 1024;

// Adobe writes CMYK inverted; the usual conversion for display.
void cmykToRgb32(const uchar *cmyk, QRgb *out, int width, bool inverted)
{
    // Both variants are brought to 255 = no ink, so a channel is simply its value times black over
    // 255. Plain c = 0, k = 127 becomes 255 and 128, giving red 255 * 128 / 255 = 128.
    for (int x = 0; x < width; ++x, cmyk += 4) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// RGB32 is a 32-bit 0xffRRGGBB, so the low byte, blue, comes first here. Matching that order lets
// libjpeg write straight into the image's lines.
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_BGRX; // QImage::Format_RGB32 in memory order
#else
constexpr J_COLOR_SPACE Rgb32Space = JCS_EXT_XRGB;
#endif

// Everything that a longjmp may cross is plain data owned by the caller.
bool decodeScaled(const QByteArray &data, QSize box, QImage &image, QByteArray &row, JpegErrors &err)
{
    jpeg_decompress_struct cinfo;
    setUpJpegErrors(err);
    cinfo.err = &err.mgr;
    // Must come before the first libjpeg call: jpegOnError jumps back here, with the reason
    // already in err.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
        static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    if (quint64(cinfo.image_width) * cinfo.image_height > MaxSourcePixels) {
        refuseJpeg(err, JpegTooLarge, int(cinfo.image_width), int(cinfo.image_height));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // libjpeg turns YCCK into CMYK but neither into RGB, so both are read as CMYK and converted
    // row by row below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : Rgb32Space;
    // The scale has to be set between reading the header, which gives the source size, and
    // starting the decompression, which fixes the output size.
    cinfo.scale_num = unsigned(CardThumbnail::scaleEighths(
        QSize(int(std::min(cinfo.image_width, 65535u)), int(std::min(cinfo.image_height, 65535u))), box));
    cinfo.scale_denom = 8;
    jpeg_start_decompress(&cinfo);
    // The image is allocated inside the condition, only once the size has passed its limit. A
    // failed allocation gives a null image and is reported as too large as well.
    if (quint64(cinfo.output_width) * cinfo.output_height
            > (box.isEmpty() ? MaxFullSizePixels : MaxDecodedPixels)
        || (image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32))
               .isNull()) {
        refuseJpeg(err, JpegTooLarge, int(cinfo.output_width), int(cinfo.output_height));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cmyk)
        row.resize(qsizetype(cinfo.output_width) * 4);
    // jpeg_read_scanlines advances output_scanline itself, which is what ends the loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar *line = image.scanLine(int(cinfo.output_scanline));
        JSAMPROW target = cmyk ? reinterpret_cast<JSAMPROW>(row.data()) : line;
        jpeg_read_scanlines(&cinfo, &target, 1);
        if (cmyk)
            cmykToRgb32(reinterpret_cast<const uchar *>(row.constData()), reinterpret_cast<QRgb *>(line),
                int(cinfo.output_width), cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    // Warnings do not lead to false: a file cut off in its image data can still arrive here, with
    // only dataEnded set.
    return true;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}
} // namespace

namespace CardThumbnail {

int scaleEighths(QSize source, QSize box)
{
    if (source.isEmpty() || box.isEmpty())
        return 8;
    // The decoded picture must be at least the fitted one: k/8 >= f, f = min(bw/sw, bh/sh),
    // without floating point: k*sw >= 8*bw or k*sh >= 8*bh.
    for (int k : { 1, 2, 4 }) {
        // One side reaching the box is enough, because the tighter side sets the fit. For 1600 x
        // 1000 in 300 x 300, k = 1 fails (1600 and 1000 < 2400) and k = 2 passes (3200 >= 2400):
        // 400 x 250 is decoded, then shrunk to 300 wide.
        if (qint64(k) * source.width() >= qint64(8) * box.width()
            || qint64(k) * source.height() >= qint64(8) * box.height())
            return k;
    }
    // Also reached when the picture is smaller than the box: full size is the ceiling, nothing is
    // enlarged.
    return 8;
}

QImage fromJpeg(const QByteArray &jpeg, QSize box, QString *error)
{
    QImage decoded;
    QByteArray row;
    JpegErrors err;
    if (!decodeScaled(jpeg, box, decoded, row, err)) {
        // Rows decoded before the error may already be in the image; they are dropped and the
        // caller gets a null one.
        setError(error, jpegErrorText(err));
        return {};
    }
    if (box.isEmpty() || (decoded.width() <= box.width() && decoded.height() <= box.height()))
        return decoded;
    return decoded.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage fromFile(const QString &path, QSize box, QString *error)
{
    // Only a regular file is opened: a pipe or device under a card's name would hang the reader.
    const QFileInfo info(path);
    if (!info.isFile()) {
        setError(error,
            info.exists() ? u"на месте файла карточки находится не файл"_s : u"файл карточки отсутствует"_s);
        return {};
    }
    const QString tooLarge = u"файл больше %1 — это предел программы"_s.arg(byteSizeText(MaxFileBytes));
    if (info.size() > MaxFileBytes) {
        setError(error, tooLarge);
        return {};
    }
    QFile file(path);
    // Cleared so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, ErrorTexts::fileError(errno));
        return {};
    }
    errno = 0;
    // Asks for one byte over the limit, so a file that grew after the size check shows itself
    // below by exceeding it.
    const QByteArray data = file.read(MaxFileBytes + 1);
    // A failed read can still return some bytes, so the file's error state is checked and not the
    // length.
    if (file.error() != QFileDevice::NoError) {
        setError(error, ErrorTexts::fileError(errno));
        return {};
    }
    if (data.size() > MaxFileBytes) {
        setError(error, tooLarge);
        return {};
    }
    return fromJpeg(data, box, error);
}

} // namespace CardThumbnail
