#include "view/JpegView.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <stdexcept>

#include <jpeglib.h>

namespace {
constexpr quint64 MaxPixels = 64'000'000;

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg must not return after a fatal error: keep its text and jump back to the reader.
extern "C" void onJpegError(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings (e.g. a truncated file) still give a picture; they are not shown.
extern "C" void onJpegMessage(j_common_ptr, int) {}

// Adobe writes CMYK inverted; this is the usual conversion for display.
void cmykToRgb(const uchar *cmyk, uchar *rgb, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        rgb[0] = uchar(c * k / 255);
        rgb[1] = uchar(m * k / 255);
        rgb[2] = uchar(y * k / 255);
    }
}

// Everything that a longjmp may cross is plain data owned by the caller.
bool decode(const QByteArray &data, QImage &image, QByteArray &row, ErrorManager &err)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = onJpegError;
    err.pub.emit_message = onJpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    // A header may claim up to 65500 x 65500; refuse what no card is instead of exhausting memory.
    const quint64 pixels = quint64(cinfo.output_width) * cinfo.output_height;
    if (pixels > MaxPixels
        || (image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888)).isNull()) {
        std::snprintf(err.message, sizeof err.message, "Image too large (%u x %u)",
                      cinfo.output_width, cinfo.output_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    if (cmyk)
        row.resize(qsizetype(cinfo.output_width) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar *line = image.scanLine(int(cinfo.output_scanline));
        JSAMPROW target = cmyk ? reinterpret_cast<JSAMPROW>(row.data()) : line;
        jpeg_read_scanlines(&cinfo, &target, 1);
        if (cmyk)
            cmykToRgb(reinterpret_cast<const uchar *>(row.constData()), line,
                      int(cinfo.output_width), cinfo.saw_Adobe_marker);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}
}  // namespace

QImage decodeJpegFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray data = file.readAll();
    QImage image;
    QByteArray row;
    ErrorManager err{};
    if (!decode(data, image, row, err))
        throw std::runtime_error(err.message);
    return image;
}
