// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/CardImage.h"

#include "cards/JpegErrors.h"
#include "cards/PngToJpeg.h"
#include "common/FileDate.h"
#include "common/SafeFile.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

using namespace Qt::StringLiterals;

namespace {

CardImageError error(const QString &text)
{
    return CardImageError(text);
}

// Why the library refused it, after a line that tells which card image failed.
CardImageError jpegError(const JpegErrors &errors)
{
    return error(u"Не удалось обработать JPEG-изображение карточки: "_s + jpegErrorText(errors));
}

// ---------------------------------------------------------------------------------------------
// Checking a JPEG card. Warnings are not shown, except that data running out is an error:
// libjpeg would fill the rest of the picture with gray, and a card cut short must never be
// stored as a whole one.
void jpegOnEmit(j_common_ptr cinfo, int level)
{
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        jpegOnError(cinfo);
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
        refuseJpeg(*errors, JpegTooManyScans, MaxScans);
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
    if (job.cinfo.image_width > MaxCardSide || job.cinfo.image_height > MaxCardSide
        || quint64(job.cinfo.image_width) * job.cinfo.image_height > MaxCardPixels) {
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
        const QString text = u"Не удалось записать файл карточки \"%1\": %2"_s.arg(cardPath, e.cause());
        if (e.reason() == FileWriteError::Reason::NameTooLong)
            throw CardFileNameTooLong(text);
        throw error(text);
    }
}

} // namespace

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

void storeCardImage(const QString &imageUrl, const QByteArray &bytes, const QString &cardPath, int quality)
{
    switch (cardImageKind(imageUrl)) {
    case CardImageKind::None:
        return;
    case CardImageKind::Png: {
        const QByteArray jpeg = pngToJpeg(bytes, quality);
        writeCardFile(cardPath, jpeg.constData(), jpeg.size());
        return;
    }
    case CardImageKind::Jpeg: {
        JpegCheckJob job;
        std::memset(&job.cinfo, 0, sizeof job.cinfo);
        std::memset(&job.progress, 0, sizeof job.progress);
        setUpJpegErrors(job.errors);
        job.errors.mgr.emit_message = jpegOnEmit;
        job.cinfo.err = &job.errors.mgr;
        job.bytes = &bytes;
        const bool ok = checkJpeg(job);
        const JDIMENSION width = job.cinfo.image_width;
        const JDIMENSION height = job.cinfo.image_height;
        jpeg_destroy_decompress(&job.cinfo);
        if (job.tooLarge)
            throw error(u"Недопустимые размеры JPEG-изображения карточки: %1 × %2"_s.arg(width).arg(height));
        if (!ok)
            throw jpegError(job.errors);
        writeCardFile(cardPath, bytes.constData(), bytes.size());
        return;
    }
    }
}

void stampCardFile(const QString &cardPath, const QDateTime &qso)
{
    setFileTimeToQso(cardPath, qso);
}
