// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/PngToJpeg.h"

#include "cards/JpegErrors.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <jerror.h>
#include <png.h>

using namespace Qt::StringLiterals;

namespace {

CardImageError error(const QString &text)
{
    return CardImageError(text);
}

// Why the libraries refused it, after a line that tells which card image failed. libpng's
// texts carry no codes: only a cut-off image has words of ours, the rest keep libpng's own.
CardImageError pngError(bool truncated, const char *message)
{
    const QString detail = QString::fromLocal8Bit(message).trimmed();
    const QString reason = truncated ? u"изображение обрывается, не дойдя до конца"_s
        : detail.isEmpty()           ? u"изображение повреждено"_s
                                     : u"изображение повреждено (%1)"_s.arg(detail);
    return error(u"Не удалось прочитать PNG-изображение карточки: "_s + reason);
}

CardImageError jpegError(const JpegErrors &errors)
{
    return error(u"Не удалось обработать JPEG-изображение карточки: "_s + jpegErrorText(errors));
}

// The compressed stream grows in a QByteArray sized ahead of what is written (Qt 6 leaves the
// new bytes uninitialised, so pages not reached are never touched); cut to size at the end.
struct ByteArrayDestination
{
    jpeg_destination_mgr mgr;
    QByteArray *bytes = nullptr;
    qsizetype initial = 0;
};

void failOutOfMemory(j_compress_ptr cinfo)
{
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

// Qt reports a failed allocation by throwing; the exception must not cross libjpeg's frames,
// so it becomes libjpeg's own error (after the handler has finished).
bool resizeTo(QByteArray &bytes, qsizetype size)
{
    try {
        bytes.resize(size);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void destinationInit(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    if (!resizeTo(*dest->bytes, dest->initial))
        failOutOfMemory(cinfo);
    dest->mgr.next_output_byte = reinterpret_cast<JOCTET *>(dest->bytes->data());
    dest->mgr.free_in_buffer = size_t(dest->bytes->size());
}

boolean destinationGrow(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    const qsizetype used = dest->bytes->size(); // called only when the buffer is full
    if (!resizeTo(*dest->bytes, used * 2))
        failOutOfMemory(cinfo);
    dest->mgr.next_output_byte = reinterpret_cast<JOCTET *>(dest->bytes->data()) + used;
    dest->mgr.free_in_buffer = size_t(dest->bytes->size() - used);
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<ByteArrayDestination *>(cinfo->dest);
    dest->bytes->truncate(dest->bytes->size() - qsizetype(dest->mgr.free_in_buffer));
}

// Everything that libpng's or libjpeg's longjmp may cross lives here, outside the frame that
// calls setjmp, and the callbacks hold no C++ objects, so a jump skips nothing.
struct Conversion
{
    const unsigned char *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    char pngMessage[256] = {};
    bool truncated = false; // the data ended before the image did
    png_structp png = nullptr;
    png_infop info = nullptr;

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool tooLarge = false;
    bool interlaced = false;
    int channels = 0; // of the decoded rows: 1 (palette index), 3 (RGB) or 4 (RGBA)
    unsigned char paletteRgb[256][3] = {}; // every index's colour, composed over black
    png_bytep icc = nullptr;
    png_uint_32 iccLength = 0;
    std::vector<png_byte> rows; // one row; every row of an interlaced image
    std::vector<png_bytep> rowPointers;
    std::vector<JSAMPLE> rgbRow;

    jpeg_compress_struct cinfo;
    JpegErrors errors;
    ByteArrayDestination dest;
    QByteArray jpeg;
    int quality = 75;
};

void pngOnError(png_structp png, png_const_charp message)
{
    auto *c = static_cast<Conversion *>(png_get_error_ptr(png));
    std::snprintf(c->pngMessage, sizeof c->pngMessage, "%s", message);
    png_longjmp(png, 1);
}

void pngOnWarning(png_structp, png_const_charp) { }

void pngOnRead(png_structp png, png_bytep out, size_t count)
{
    auto *c = static_cast<Conversion *>(png_get_io_ptr(png));
    if (c->size - c->pos < count) {
        c->truncated = true;
        png_error(png, "unexpected end of the image data");
    }
    std::memcpy(out, c->data + c->pos, count);
    c->pos += count;
}

// libpng's "usual display" (PNG_DEFAULT_sRGB): gamma 2.2.
constexpr double DisplayGamma = 2.2;

// Over black: each colour channel weighted by its alpha.
inline unsigned char overBlack(unsigned value, unsigned alpha)
{
    return static_cast<unsigned char>((value * alpha + 127) / 255);
}

// Reads the header and sets up libpng's transformations. False: the dimensions are refused.
bool prepareDecoding(Conversion &c)
{
    png_set_read_fn(c.png, &c, pngOnRead);
    png_read_info(c.png, c.info);

    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(c.png, c.info, &c.width, &c.height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (c.width > MaxCardSide || c.height > MaxCardSide || quint64(c.width) * c.height > MaxCardPixels) {
        c.tooLarge = true;
        return false;
    }

    // An ICC profile describes the samples as they are: it goes into the JPEG and a gAMA chunk
    // beside it (meant for readers that know no profiles) is left alone. A profile of another
    // colour space than RGB (a gray one) does not fit the RGB JPEG and is dropped.
    png_charp iccName = nullptr;
    int iccCompression = 0;
    const bool hasIcc = png_get_iCCP(c.png, c.info, &iccName, &iccCompression, &c.icc, &c.iccLength) != 0;
    if (hasIcc && (c.iccLength < 20 || std::memcmp(c.icc + 16, "RGB ", 4) != 0)) {
        c.icc = nullptr;
        c.iccLength = 0;
    }
    // Samples encoded for another gamma than sRGB's (a linear 1.0, an old Mac's 1/1.8) are
    // re-encoded for the usual display gamma of 2.2. Within 5 % of it (libpng's own threshold)
    // the samples stay as they are, so an sRGB file is not touched.
    png_fixed_point fileGamma = 0;
    double exponent = 1; // display sample = 255 · (file sample / 255) ^ exponent
    if (!hasIcc && !png_get_valid(c.png, c.info, PNG_INFO_sRGB)
        && png_get_gAMA_fixed(c.png, c.info, &fileGamma) && fileGamma > 0
        && std::abs(fileGamma / 100000.0 * DisplayGamma - 1) > 0.05)
        exponent = 1 / (fileGamma / 100000.0 * DisplayGamma);
    // libpng corrects the samples of gray and RGB rows; a palette is corrected below.
    if (exponent != 1 && colorType != PNG_COLOR_TYPE_PALETTE)
        png_set_gamma_fixed(c.png, PNG_DEFAULT_sRGB, fileGamma);

    if (bitDepth == 16)
        png_set_scale_16(c.png); // rounded, not cut to the high byte
    bool composeAlpha = false;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Palette images are mapped here rather than by libpng, which would always turn a
        // tRNS chunk into alpha; a single transparent colour must keep its own value.
        png_set_packing(c.png);
    } else {
        // Gray or RGB with tRNS names one transparent colour: ignored, so it keeps its value.
        if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(c.png);
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(c.png);
    }
    c.interlaced = png_set_interlace_handling(c.png) > 1;
    png_read_update_info(c.png, c.info);
    c.channels = png_get_channels(c.png, c.info);

    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int paletteSize = 0;
        png_get_PLTE(c.png, c.info, &palette, &paletteSize);
        png_bytep paletteAlpha = nullptr;
        int paletteAlphaSize = 0;
        if (png_get_valid(c.png, c.info, PNG_INFO_tRNS)) {
            png_get_tRNS(c.png, c.info, &paletteAlpha, &paletteAlphaSize, nullptr);
            for (int i = 0; i < paletteAlphaSize; ++i)
                if (paletteAlpha[i] != 0 && paletteAlpha[i] != 255)
                    composeAlpha = true; // real partial transparency
        }
        const auto display = [exponent](unsigned value) {
            return exponent == 1 ? value : unsigned(std::lround(255 * std::pow(value / 255.0, exponent)));
        };
        // An index past the palette reads as black (the table's zeros).
        for (int i = 0; i < paletteSize && i < 256; ++i) {
            const unsigned alpha = composeAlpha && i < paletteAlphaSize ? paletteAlpha[i] : 255;
            c.paletteRgb[i][0] = overBlack(display(palette[i].red), alpha);
            c.paletteRgb[i][1] = overBlack(display(palette[i].green), alpha);
            c.paletteRgb[i][2] = overBlack(display(palette[i].blue), alpha);
        }
    }
    return true;
}

// Hands one decoded row to the compressor as 24-bit RGB.
void compressRow(Conversion &c, png_bytep row)
{
    JSAMPROW rgb = row;
    if (c.channels != 3) {
        unsigned char *out = c.rgbRow.data();
        const png_byte *in = row;
        if (c.channels == 4) {
            for (png_uint_32 x = 0; x < c.width; ++x, in += 4, out += 3) {
                out[0] = overBlack(in[0], in[3]);
                out[1] = overBlack(in[1], in[3]);
                out[2] = overBlack(in[2], in[3]);
            }
        } else {
            for (png_uint_32 x = 0; x < c.width; ++x, out += 3)
                std::memcpy(out, c.paletteRgb[in[x]], 3);
        }
        rgb = c.rgbRow.data();
    }
    jpeg_write_scanlines(&c.cinfo, &rgb, 1);
}

// False when libpng or libjpeg raised an error (its text in pngMessage or errors.message) or the
// dimensions are refused (tooLarge).
bool convert(Conversion &c)
{
    if (setjmp(png_jmpbuf(c.png)))
        return false;
    if (setjmp(c.errors.jump))
        return false;
    if (!prepareDecoding(c))
        return false;

    jpeg_create_compress(&c.cinfo);
    c.dest.mgr.init_destination = destinationInit;
    c.dest.mgr.empty_output_buffer = destinationGrow;
    c.dest.mgr.term_destination = destinationTerm;
    c.dest.bytes = &c.jpeg;
    // Room for a photo at an ordinary quality; a busier card makes it grow.
    c.dest.initial = qsizetype(std::max<quint64>(64 * 1024, quint64(c.width) * c.height / 2));
    c.cinfo.dest = &c.dest.mgr;
    c.cinfo.image_width = JDIMENSION(c.width);
    c.cinfo.image_height = JDIMENSION(c.height);
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, c.quality, TRUE);
    jpeg_start_compress(&c.cinfo, TRUE);
    if (c.icc)
        jpeg_write_icc_profile(&c.cinfo, c.icc, c.iccLength);

    const size_t rowBytes = png_get_rowbytes(c.png, c.info);
    if (c.channels != 3)
        c.rgbRow.resize(size_t(c.width) * 3);
    if (c.interlaced) {
        // Adam7 spreads every row over seven passes: the whole image is needed before a row is.
        c.rows.resize(rowBytes * c.height);
        c.rowPointers.resize(c.height);
        for (png_uint_32 y = 0; y < c.height; ++y)
            c.rowPointers[y] = c.rows.data() + y * rowBytes;
        png_read_image(c.png, c.rowPointers.data());
        for (png_uint_32 y = 0; y < c.height; ++y)
            compressRow(c, c.rowPointers[y]);
    } else {
        c.rows.resize(rowBytes);
        for (png_uint_32 y = 0; y < c.height; ++y) {
            png_read_row(c.png, c.rows.data(), nullptr);
            compressRow(c, c.rows.data());
        }
    }
    jpeg_finish_compress(&c.cinfo);
    return true;
}

} // namespace

QByteArray pngToJpeg(const QByteArray &png, int quality)
{
    // What is no PNG at all (an HTML error page) is told in words of ours, not libpng's.
    if (png.isEmpty())
        throw error(u"Не удалось прочитать PNG-изображение карточки: изображение пустое"_s);
    if (png_sig_cmp(
            reinterpret_cast<png_const_bytep>(png.constData()), 0, size_t(std::min<qsizetype>(png.size(), 8)))
        != 0)
        throw error(u"Не удалось прочитать PNG-изображение карточки: это не PNG-изображение"_s);
    Conversion c;
    c.data = reinterpret_cast<const unsigned char *>(png.constData());
    c.size = size_t(png.size());
    c.quality = quality;
    std::memset(&c.cinfo, 0, sizeof c.cinfo);
    setUpJpegErrors(c.errors);
    c.cinfo.err = &c.errors.mgr;
    c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, pngOnError, pngOnWarning);
    if (!c.png)
        throw error(u"Не удалось прочитать PNG-изображение карточки: недостаточно памяти"_s);
    c.info = png_create_info_struct(c.png);
    struct Release
    {
        Conversion &c;
        ~Release()
        {
            png_destroy_read_struct(&c.png, c.info ? &c.info : nullptr, nullptr);
            jpeg_destroy_compress(&c.cinfo); // nothing to do when it was never created
        }
    } release { c };
    if (!c.info)
        throw error(u"Не удалось прочитать PNG-изображение карточки: недостаточно памяти"_s);

    if (!convert(c)) {
        if (c.tooLarge)
            throw error(
                u"Недопустимые размеры PNG-изображения карточки: %1 × %2"_s.arg(c.width).arg(c.height));
        if (c.pngMessage[0] != '\0')
            throw pngError(c.truncated, c.pngMessage);
        throw jpegError(c.errors);
    }
    return std::move(c.jpeg);
}
