#include "cards/CardImage.h"

#include "common/SafeFile.h"
#include "common/uCommon.h"


#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace {

// A card is a few hundred pixels wide; anything near these limits is a decompression bomb.
constexpr png_uint_32 MaxSide = 20000;
constexpr quint64 MaxPixels = 50'000'000;

CardImageError error(const QString &text)
{
    return CardImageError(text.toStdString());
}

// The libraries' own texts, after a line that tells which card image failed.
CardImageError pngError(const char *message)
{
    return error(QStringLiteral("Не удалось прочитать PNG-изображение карточки: ") + QString::fromLocal8Bit(message));
}

CardImageError jpegError(const char *message)
{
    return error(QStringLiteral("Не удалось обработать JPEG-изображение карточки: ") + QString::fromLocal8Bit(message));
}

// ---------------------------------------------------------------------------------------------
// PNG decoding. libpng reports errors by longjmp; every piece of state lives in PngJob (outside
// the frame that calls setjmp) and the callbacks hold no C++ objects, so the jump skips nothing.

struct PngJob
{
    const unsigned char *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    char message[256] = {};

    png_structp png = nullptr;
    png_infop info = nullptr;

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool tooLarge = false;
    int channels = 0;  // of the decoded rows: 1 (palette index), 3 (RGB) or 4 (RGBA)
    bool composeAlpha = false;
    png_colorp palette = nullptr;
    int paletteSize = 0;
    png_bytep paletteAlpha = nullptr;
    int paletteAlphaSize = 0;
    std::vector<png_byte> rows;
    std::vector<png_bytep> rowPointers;
};

void pngOnError(png_structp png, png_const_charp message)
{
    auto *job = static_cast<PngJob *>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

void pngOnWarning(png_structp, png_const_charp) {}

void pngOnRead(png_structp png, png_bytep out, size_t count)
{
    auto *job = static_cast<PngJob *>(png_get_io_ptr(png));
    if (job->size - job->pos < count)
        png_error(png, "unexpected end of the image data");
    std::memcpy(out, job->data + job->pos, count);
    job->pos += count;
}

// Reads the image into job.rows. False when libpng raised an error (job.message) or the
// dimensions are refused (job.tooLarge).
bool readPng(PngJob &job)
{
    if (setjmp(png_jmpbuf(job.png)))
        return false;

    png_set_read_fn(job.png, &job, pngOnRead);
    png_read_info(job.png, job.info);

    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(job.png, job.info, &job.width, &job.height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (job.width > MaxSide || job.height > MaxSide || quint64(job.width) * job.height > MaxPixels) {
        job.tooLarge = true;
        return false;
    }

    if (bitDepth == 16)
        png_set_strip_16(job.png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // Palette images are mapped here rather than by libpng, which would always turn a
        // tRNS chunk into alpha; a single transparent colour must keep its own value.
        png_set_packing(job.png);
        png_get_PLTE(job.png, job.info, &job.palette, &job.paletteSize);
        if (png_get_valid(job.png, job.info, PNG_INFO_tRNS)) {
            png_get_tRNS(job.png, job.info, &job.paletteAlpha, &job.paletteAlphaSize, nullptr);
            for (int i = 0; i < job.paletteAlphaSize; ++i)
                if (job.paletteAlpha[i] != 0 && job.paletteAlpha[i] != 255)
                    job.composeAlpha = true;  // real partial transparency
        }
    } else {
        // Gray or RGB with tRNS names one transparent colour: ignored, so it keeps its value.
        if ((colorType & PNG_COLOR_MASK_COLOR) == 0)
            png_set_gray_to_rgb(job.png);
        if (bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(job.png);
        job.composeAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
    }
    png_set_interlace_handling(job.png);
    png_read_update_info(job.png, job.info);

    job.channels = png_get_channels(job.png, job.info);
    const size_t rowBytes = png_get_rowbytes(job.png, job.info);
    job.rows.resize(rowBytes * job.height);
    job.rowPointers.resize(job.height);
    for (png_uint_32 y = 0; y < job.height; ++y)
        job.rowPointers[y] = job.rows.data() + y * rowBytes;
    png_read_image(job.png, job.rowPointers.data());
    return true;
}

struct RgbImage
{
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes per pixel, rows top to bottom
};

// Over black: each colour channel weighted by its alpha.
inline unsigned char overBlack(unsigned value, unsigned alpha)
{
    return static_cast<unsigned char>((value * alpha + 127) / 255);
}

RgbImage decodePng(const QByteArray &bytes)
{
    PngJob job;
    job.data = reinterpret_cast<const unsigned char *>(bytes.constData());
    job.size = size_t(bytes.size());
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngOnError, pngOnWarning);
    if (!job.png)
        throw pngError("out of memory");
    job.info = png_create_info_struct(job.png);
    struct Release
    {
        PngJob &job;
        ~Release() { png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr); }
    } release{job};
    if (!job.info)
        throw pngError("out of memory");

    if (!readPng(job)) {
        if (job.tooLarge)
            throw error(QStringLiteral("Недопустимые размеры PNG-изображения карточки: %1 × %2")
                                     .arg(job.width)
                                     .arg(job.height));
        throw pngError(job.message);
    }

    RgbImage image;
    image.width = int(job.width);
    image.height = int(job.height);
    const size_t pixels = size_t(job.width) * job.height;
    image.rgb.resize(pixels * 3);
    unsigned char *out = image.rgb.data();
    const png_byte *in = job.rows.data();
    if (job.channels == 1) {
        for (size_t i = 0; i < pixels; ++i, out += 3) {
            const int index = in[i];
            if (index >= job.paletteSize) {  // an index past the palette reads as black
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const png_color &c = job.palette[index];
            const unsigned alpha = job.composeAlpha && index < job.paletteAlphaSize ? job.paletteAlpha[index] : 255;
            out[0] = overBlack(c.red, alpha);
            out[1] = overBlack(c.green, alpha);
            out[2] = overBlack(c.blue, alpha);
        }
    } else if (job.channels == 4) {
        for (size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
            out[0] = overBlack(in[0], in[3]);
            out[1] = overBlack(in[1], in[3]);
            out[2] = overBlack(in[2], in[3]);
        }
    } else {
        std::memcpy(out, in, pixels * 3);
    }
    return image;
}

// ---------------------------------------------------------------------------------------------
// libjpeg: errors end in a longjmp back to the function that set it up, with the library's text.

struct JpegErrors
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegOnError(j_common_ptr cinfo)
{
    auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are not shown, except that data running out is an error: libjpeg would fill the
// rest of the picture with gray, and a card cut short must never be stored as a whole one.
void jpegOnEmit(j_common_ptr cinfo, int level)
{
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegOnError(cinfo);
}

void setUpErrors(JpegErrors &errors)
{
    std::memset(&errors, 0, sizeof errors);
    jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegOnError;
    errors.mgr.emit_message = jpegOnEmit;
}

// Compressed output in one malloc'ed block that the caller frees, also after an error
// (libjpeg's own memory destination can leave a stale pointer behind when it fails mid-way).
struct MemoryDestination
{
    jpeg_destination_mgr mgr;
    unsigned char *buffer = nullptr;
    size_t capacity = 0;
    size_t size = 0;
};

void failOutOfMemory(j_compress_ptr cinfo)
{
    cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

void destinationInit(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
    dest->capacity = 64 * 1024;
    dest->buffer = static_cast<unsigned char *>(std::malloc(dest->capacity));
    if (!dest->buffer)
        failOutOfMemory(cinfo);
    dest->mgr.next_output_byte = dest->buffer;
    dest->mgr.free_in_buffer = dest->capacity;
}

boolean destinationGrow(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
    const size_t used = dest->capacity;  // called only when the buffer is full
    auto *grown = static_cast<unsigned char *>(std::realloc(dest->buffer, used * 2));
    if (!grown)
        failOutOfMemory(cinfo);
    dest->buffer = grown;
    dest->capacity = used * 2;
    dest->mgr.next_output_byte = grown + used;
    dest->mgr.free_in_buffer = dest->capacity - used;
    return TRUE;
}

void destinationTerm(j_compress_ptr cinfo)
{
    auto *dest = reinterpret_cast<MemoryDestination *>(cinfo->dest);
    dest->size = dest->capacity - dest->mgr.free_in_buffer;
}

struct JpegEncodeJob
{
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    MemoryDestination dest;
    const RgbImage *image = nullptr;
    int quality = 75;
};

bool encodeJpeg(JpegEncodeJob &job)
{
    if (setjmp(job.errors.jump))
        return false;
    jpeg_create_compress(&job.cinfo);
    job.dest.mgr.init_destination = destinationInit;
    job.dest.mgr.empty_output_buffer = destinationGrow;
    job.dest.mgr.term_destination = destinationTerm;
    job.cinfo.dest = &job.dest.mgr;
    job.cinfo.image_width = JDIMENSION(job.image->width);
    job.cinfo.image_height = JDIMENSION(job.image->height);
    job.cinfo.input_components = 3;
    job.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job.cinfo);
    jpeg_set_quality(&job.cinfo, job.quality, TRUE);
    jpeg_start_compress(&job.cinfo, TRUE);
    const size_t stride = size_t(job.image->width) * 3;
    while (job.cinfo.next_scanline < job.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job.image->rgb.data() + job.cinfo.next_scanline * stride);
        jpeg_write_scanlines(&job.cinfo, &row, 1);
    }
    jpeg_finish_compress(&job.cinfo);
    return true;
}

struct JpegCheckJob
{
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    const QByteArray *bytes = nullptr;
    bool tooLarge = false;
    std::vector<JSAMPLE> row;
};

// A progressive stream may hold any number of scans over the same picture; a real card has
// about ten, a crafted file millions (each one a pass over the whole picture).
constexpr int MaxScans = 200;

void jpegOnProgress(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxScans) {
        auto *errors = reinterpret_cast<JpegErrors *>(cinfo->err);
        std::snprintf(errors->message, sizeof errors->message, "more than %d scans", MaxScans);
        std::longjmp(errors->jump, 1);
    }
}

// The header tells that the bytes are a JPEG image; reading the compressed data through to its
// end (at 1/8 scale: no full decoding is needed for that) tells that the image is whole.
bool checkJpeg(JpegCheckJob &job)
{
    if (setjmp(job.errors.jump))
        return false;
    jpeg_create_decompress(&job.cinfo);
    job.progress.progress_monitor = jpegOnProgress;
    job.cinfo.progress = &job.progress;
    jpeg_mem_src(&job.cinfo, reinterpret_cast<const unsigned char *>(job.bytes->constData()),
                 static_cast<unsigned long>(job.bytes->size()));
    jpeg_read_header(&job.cinfo, TRUE);
    if (job.cinfo.image_width > MaxSide || job.cinfo.image_height > MaxSide
        || quint64(job.cinfo.image_width) * job.cinfo.image_height > MaxPixels) {
        job.tooLarge = true;
        return false;
    }
    job.cinfo.scale_num = 1;
    job.cinfo.scale_denom = 8;
    job.cinfo.dct_method = JDCT_IFAST;
    job.cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&job.cinfo);
    job.row.resize(size_t(job.cinfo.output_width) * size_t(job.cinfo.output_components));
    JSAMPROW rowPointer = job.row.data();
    while (job.cinfo.output_scanline < job.cinfo.output_height)
        jpeg_read_scanlines(&job.cinfo, &rowPointer, 1);
    jpeg_finish_decompress(&job.cinfo);
    return true;
}

// ---------------------------------------------------------------------------------------------

// The card file is the only record that a card was fetched, so it appears whole or not at all:
// written to a temporary file beside it and renamed into place (AtomicFile), which also never
// writes through a link lying at the card's name.
void writeCardFile(const QString &cardPath, const char *data, qint64 size)
{
    try {
        writeFileAtomically(cardPath, QByteArrayView(data, size));
    } catch (const FileWriteError &e) {
        const QString text = QStringLiteral("Не удалось записать файл карточки \"%1\": %2").arg(cardPath, e.cause());
        if (e.reason() == FileWriteError::Reason::NameTooLong)
            throw CardFileNameTooLong(text.toStdString());
        throw error(text);
    }
}

}  // namespace

CardImageKind cardImageKind(const QString &imageUrl)
{
    const QString upper = imageUrl.toUpper();
    const auto namesKind = [&](QStringView extension) {
        const qsizetype first = upper.indexOf(extension);
        return first >= 0 && first == upper.size() - 4;
    };
    if (namesKind(u".PNG"))
        return CardImageKind::Png;
    if (namesKind(u".JPG"))
        return CardImageKind::Jpeg;
    return CardImageKind::None;
}

void StoreCardImage(const QString &imageUrl, const QByteArray &bytes, const QString &cardPath, int quality)
{
    switch (cardImageKind(imageUrl)) {
    case CardImageKind::None:
        return;
    case CardImageKind::Png: {
        const RgbImage image = decodePng(bytes);
        JpegEncodeJob job;
        std::memset(&job.cinfo, 0, sizeof job.cinfo);
        setUpErrors(job.errors);
        job.cinfo.err = &job.errors.mgr;
        job.image = &image;
        job.quality = quality;
        const bool ok = encodeJpeg(job);
        jpeg_destroy_compress(&job.cinfo);
        struct FreeBuffer
        {
            unsigned char *buffer;
            ~FreeBuffer() { std::free(buffer); }
        } freeBuffer{job.dest.buffer};
        if (!ok)
            throw jpegError(job.errors.message);
        writeCardFile(cardPath, reinterpret_cast<const char *>(job.dest.buffer), qint64(job.dest.size));
        return;
    }
    case CardImageKind::Jpeg: {
        JpegCheckJob job;
        std::memset(&job.cinfo, 0, sizeof job.cinfo);
        std::memset(&job.progress, 0, sizeof job.progress);
        setUpErrors(job.errors);
        job.cinfo.err = &job.errors.mgr;
        job.bytes = &bytes;
        const bool ok = checkJpeg(job);
        const JDIMENSION width = job.cinfo.image_width;
        const JDIMENSION height = job.cinfo.image_height;
        jpeg_destroy_decompress(&job.cinfo);
        if (job.tooLarge)
            throw error(QStringLiteral("Недопустимые размеры JPEG-изображения карточки: %1 × %2").arg(width).arg(height));
        if (!ok)
            throw jpegError(job.errors.message);
        writeCardFile(cardPath, bytes.constData(), bytes.size());
        return;
    }
    }
}

void StampCardFile(const QString &cardPath, const QDateTime &qso)
{
    SetFileDate(cardPath, qso);
}
