// SPDX-License-Identifier: GPL-3.0-or-later
// Storing a fetched card image and stamping the card file.
#include "cards/CardImage.h"

#include "TestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// Encodes through Qt's own PNG writer into memory. Fixtures that need chunks or sample formats
// this writer does not produce go through pngFrom() instead.
QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 64 × 64: a 16-pixel border of `border` around an opaque red square (16 keeps the border
// and the inside in separate chroma blocks of the JPEG).
QByteArray jpegOf(const QImage &image, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPEG");
    // The quality is not set, so Qt's default applies. Tests that use these bytes therefore
    // compare them with themselves or read header fields, and do not expect particular
    // quantisation steps.
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

// Supplies both probes of the transparency test: point (4, 4) lies in the border, and point (32,
// 32) lies in the red square, which covers 16 to 47 on each axis.
QByteArray framedPng(QRgb border)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(border);
    // The painter is a temporary that ends with this statement, so painting is finished before
    // pngOf() reads the image.
    QPainter(&image).fillRect(16, 16, 32, 32, QColor(255, 0, 0));
    return pngOf(image);
}

// The size of 48 × 32 is part of the contract: png_becomesBaselineJpegAtTheQuality() expects
// exactly these dimensions in the stored JPEG.
QByteArray filledPng(QImage::Format format, QRgb colour)
{
    QImage image(48, 32, format);
    image.fill(colour);
    return pngOf(image);
}

// Every pixel uses palette index 0, so `entry` decides the whole picture, its alpha included. The
// second colour only makes the palette longer than one entry.
QByteArray palettePng(QRgb entry)
{
    QImage image(32, 32, QImage::Format_Indexed8);
    image.setColorTable({ entry, qRgb(200, 0, 0) });
    // For an indexed image the argument is an index, not a colour: 0 selects `entry`, not black.
    image.fill(0);
    return pngOf(image);
}

// A PNG that declares `width` × `height` and carries a token IDAT: enough for the header.
QByteArray pngDeclaring(quint32 width, quint32 height)
{
    // Builds one PNG chunk: a big-endian length, the four type letters, the data, then a CRC. The
    // length counts the data alone, while the CRC covers type and data. With a wrong CRC a decoder
    // could reject the header before it looks at the declared size.
    const auto chunk = [](const char *type, const QByteArray &data) -> QByteArray {
        QByteArray body = QByteArray(type, 4) + data;
        QByteArray out(4, '\0');
        qToBigEndian<quint32>(quint32(data.size()), out.data());
        out += body;
        QByteArray crc(4, '\0');
        qToBigEndian<quint32>(
            quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))),
            crc.data());
        return out + crc;
    };
    // IHDR holds the width at offset 0, the height at 4, the bit depth at 8 and the colour type at
    // 9. The last three bytes stay 0: standard compression, standard filtering, no interlacing.
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(width, ihdr.data());
    qToBigEndian<quint32>(height, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    // Sixteen zero bytes are no valid zlib stream, so the pixels cannot be decoded. A test that
    // expects the declared size in the error text therefore shows that the header was judged
    // first.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", QByteArray(16, '\0'))
        + chunk("IEND", {});
}

// A real JPEG whose frame header is made to declare `width` × `height`.
QByteArray jpegDeclaring(quint16 width, quint16 height)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QByteArray bytes = jpegOf(image);
    // Starts at 2 to pass the SOI marker, then goes from segment to segment. In a frame header the
    // marker takes 2 bytes, the length 2 and the precision 1, so the height sits at i + 5 and the
    // width at i + 7, which needs 9 bytes from i on.
    for (qsizetype i = 2; i + 9 <= bytes.size();) {
        if (quint8(bytes[i + 1]) == 0xC0) {
            qToBigEndian<quint16>(height, bytes.data() + i + 5);
            qToBigEndian<quint16>(width, bytes.data() + i + 7);
            break;
        }
        // The stored length counts its own two bytes but not the two marker bytes. An APP0 segment
        // of length 16 at offset 2, for example, leads to 2 + 2 + 16 = 20.
        i += 2 + (quint8(bytes[i + 2]) << 8 | quint8(bytes[i + 3]));
    }
    return bytes;
}

// A PNG written by libpng itself, with what Qt's writer does not make: 16-bit samples, Adam7
// interlacing, gAMA, sRGB and iCCP chunks.
struct PngPicture
{
    // The default of 32 × 32 gives exactly four blocks of 16 × 16, which is what quadrants()
    // relies on.
    int width = 32;
    int height = 32;
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<int> samples; // width × height × channels, rows top to bottom
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    double gamma = 0; // the gAMA chunk's value; 0: no chunk
    bool srgb = false;
    QByteArray icc;

    // Samples per pixel as they stand in `samples`. A palette picture has one, the index, whatever
    // its palette alpha; a type without a case of its own counts as RGBA.
    int channels() const
    {
        switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
        }
    }
    // Every pixel the same.
    PngPicture &fill(std::initializer_list<int> pixel)
    {
        // Width and height must be set before this call, because they fix how many pixels are
        // written. `pixel` needs channels() values, for a palette picture a single index. The
        // returned reference lets the call stand inside pngFrom().
        samples.clear();
        for (int i = 0; i < width * height; ++i)
            samples.insert(samples.end(), pixel);
        return *this;
    }
    // One value per 16 × 16 quadrant (the JPEG's colour blocks), R = G = B.
    PngPicture &quadrants(std::initializer_list<int> values)
    {
        // Works for RGB and RGBA pictures of 32 × 32 with four values. Colour type and bit depth
        // must be set first, since they decide whether an alpha sample is added and how large it
        // is.
        samples.clear();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows of quadrants come first: pixel (24, 8) takes value 0 * 2 + 1 = 1, and pixel
                // (8, 24) takes value 1 * 2 + 0 = 2. A larger picture would index beyond the four
                // values.
                const int v = values.begin()[(y / 16) * 2 + x / 16];
                samples.insert(samples.end(), { v, v, v });
                // Opaque alpha is the largest sample of the depth: 255 for 8 bits, 65535 for 16.
                if (channels() == 4)
                    samples.push_back((1 << bitDepth) - 1);
            }
        return *this;
    }
};

// libpng requires that its error handler does not return. qFatal() ends the process, which is why
// pngFrom() gets by without setjmp.
void pngOnFatal(png_structp, png_const_charp message)
{
    qFatal("libpng could not write a fixture: %s", message);
}

// Write callback of libpng. The I/O pointer is the address of `out` that pngFrom() registers, so
// that array has to live until writing is done.
void pngAppend(png_structp png, png_bytep data, size_t size)
{
    static_cast<QByteArray *>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Writes the picture in the order libpng needs: header first, then the optional chunks, then the
// rows. Each optional chunk is set only when its field holds something, so a default PngPicture
// gives a plain RGB file with no colour information.
QByteArray pngFrom(const PngPicture &picture)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngOnFatal, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, pngAppend, nullptr);
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), picture.bitDepth,
        picture.colorType, picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!picture.palette.empty())
        png_set_PLTE(png, info, picture.palette.data(), int(picture.palette.size()));
    if (!picture.paletteAlpha.empty())
        png_set_tRNS(png, info, picture.paletteAlpha.data(), int(picture.paletteAlpha.size()), nullptr);
    if (picture.gamma > 0)
        png_set_gAMA(png, info, picture.gamma);
    if (picture.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    if (!picture.icc.isEmpty())
        png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE,
            reinterpret_cast<png_const_bytep>(picture.icc.constData()), png_uint_32(picture.icc.size()));
    // Bit depths of 8 and 16 work here. A smaller depth would give 0 bytes per sample and an empty
    // buffer.
    const int bytesPerSample = picture.bitDepth / 8;
    const size_t stride = size_t(picture.width) * picture.channels() * bytesPerSample;
    std::vector<png_byte> data(stride * picture.height);
    // PNG stores 16-bit samples with the high byte first, so 0x10F0 becomes 0x10, 0xF0 whatever
    // the byte order of the machine. Samples left out of the list stay 0 in the buffer.
    for (size_t i = 0; i < picture.samples.size(); ++i) {
        const int v = picture.samples[i];
        if (bytesPerSample == 2) {
            data[2 * i] = png_byte(v >> 8);
            data[2 * i + 1] = png_byte(v);
        } else {
            data[i] = png_byte(v);
        }
    }
    // The row pointers refer into `data` without copying, so `data` and `rows` must both stay
    // alive and unmoved until png_write_png() returns.
    std::vector<png_bytep> rows(size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[size_t(y)] = data.data() + size_t(y) * stride;
    png_set_rows(png, info, rows.data());
    // The identity transform writes the bytes as they are, so they must already be in PNG order.
    // For an interlaced picture libpng splits the full rows into the Adam7 passes itself.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An ordinary card in small: 8-bit RGBA, a fully transparent (white) border as wide as the
// JPEG's colour blocks, a band of partial transparency, busy detail. Plain integer arithmetic,
// so the pixels are the same everywhere. The same card as RGB, gray and palette (with alpha in
// the palette) without the transparency.
PngPicture ordinaryCard(int colorType = PNG_COLOR_TYPE_RGB_ALPHA)
{
    // The SHA-256 values in png_coloursAsTheAuthorSawThem_data() depend on every pixel made here.
    // A change to the size, a formula or the palette calls for new hashes.
    PngPicture card;
    card.width = 128;
    card.height = 80;
    card.colorType = colorType;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // All three formulas stay within a byte: the last entry, i = 15, is (240, 120, 225).
        for (int i = 0; i < 16; ++i)
            card.palette.push_back(png_color { png_byte(i * 16), png_byte(255 - i * 9), png_byte(i * i) });
        // Eight alpha values for sixteen colours: PNG treats entries beyond the tRNS list as
        // opaque. Entry 3 has alpha 0 and is the one the border uses.
        card.paletteAlpha = { 255, 255, 128, 0, 255, 200, 255, 30 };
    }
    for (int y = 0; y < card.height; ++y)
        for (int x = 0; x < card.width; ++x) {
            // The border is 16 pixels wide on each side: 128 - 16 = 112 and 80 - 16 = 64. The four
            // corner probes of the ordinary card rely on it.
            const bool border = x < 16 || y < 16 || x >= 112 || y >= 64;
            // The mask wraps large values round instead of clamping them, which gives hard edges
            // as well as slopes.
            const int r = (x * 5 + y * 3) & 255, g = (x * y / 3) & 255, b = ((x ^ y) * 4) & 255;
            switch (colorType) {
            case PNG_COLOR_TYPE_RGB_ALPHA:
                // White with alpha 0: a converter that merely dropped the alpha channel would
                // leave a white border, so the black corner probes catch it.
                if (border)
                    card.samples.insert(card.samples.end(), { 255, 255, 255, 0 });
                else
                    card.samples.insert(
                        card.samples.end(), { r, g, b, x >= 40 && x < 56 ? (y * 5) & 255 : 255 });
                break;
            case PNG_COLOR_TYPE_RGB:
                card.samples.insert(card.samples.end(), { r, g, b });
                break;
            case PNG_COLOR_TYPE_GRAY:
                card.samples.push_back(r);
                break;
            default:
                // Indices run from 0 to 15, so the inside also meets the palette entries with
                // partial or zero alpha.
                card.samples.push_back(border ? 3 : (x / 4 + y / 3) & 15);
            }
        }
    return card;
}

// What a display with the usual gamma of 2.2 shows for a sample of an image with `fileGamma`.
int onDisplay(double sample, double fileGamma, double maxSample = 255)
{
    // The exponent turns the file's gamma into that of the display. A linear sample of 128 gives
    // 255 * (128 / 255)^(1 / 2.2), about 186. With a file gamma of 1 / 2.2 the exponent is 1 and
    // the sample stays as it is.
    return int(std::lround(255 * std::pow(sample / maxSample, 1 / (fileGamma * 2.2))));
}

// The ICC profile of a JPEG (empty if none), read by libjpeg.
QByteArray iccOfJpeg(const QByteArray &bytes)
{
    // The standard error manager ends the process on a fatal error, so this helper is for bytes
    // already known to decode. Its caller first checks that Qt could read the JPEG.
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    // Has to come before jpeg_read_header(): libjpeg skips APP2 segments unless told to keep them,
    // and the profile would then look absent.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    JOCTET *profile = nullptr;
    unsigned int length = 0;
    QByteArray icc;
    if (jpeg_read_icc_profile(&cinfo, &profile, &length))
        icc = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(length));
    // jpeg_read_icc_profile() joins the APP2 parts in memory that the caller must free. The bytes
    // are copied into `icc` by then, and freeing the null pointer left when there is no profile is
    // harmless.
    std::free(profile);
    jpeg_destroy_decompress(&cinfo);
    return icc;
}

// The defaults are values a good result does not have: progressive starts as true, and the steps
// and the marker start at 0. A fact that was not read therefore fails its check.
struct JpegFacts
{
    int width = 0;
    int height = 0;
    bool progressive = true;
    int firstLumaQuant = 0;
    int maxQuant = 0;
    int frameMarker = 0; // 0xC0 = baseline
};

// Header facts through libjpeg itself; the frame marker by walking the segments.
JpegFacts jpegFacts(const QByteArray &bytes)
{
    // Reading the header is enough, since the quantisation tables and the frame header come before
    // the image data. As in iccOfJpeg(), a fatal libjpeg error ends the process.
    JpegFacts facts;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    facts.width = int(cinfo.image_width);
    facts.height = int(cinfo.image_height);
    facts.progressive = cinfo.progressive_mode;
    // Entry 0 is the step of the DC coefficient, the easiest one to work out from the quality.
    facts.firstLumaQuant = cinfo.quant_tbl_ptrs[0]->quantval[0];
    // libjpeg has four table slots and leaves a null pointer where the file defines no table.
    for (const JQUANT_TBL *table : cinfo.quant_tbl_ptrs)
        if (table)
            for (int v : table->quantval)
                facts.maxQuant = std::max(facts.maxQuant, v);
    jpeg_destroy_decompress(&cinfo);

    // Markers C0 to CF open a frame, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions). The walk stops at the first frame marker, before the compressed data,
    // where segment lengths no longer lead the way.
    for (qsizetype i = 2; i + 4 <= bytes.size();) {
        const int marker = quint8(bytes[i + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            facts.frameMarker = marker;
            break;
        }
        i += 2 + (quint8(bytes[i + 2]) << 8 | quint8(bytes[i + 3]));
    }
    return facts;
}

// Hidden and system entries are listed too, the latter so that dangling links show up. Tests
// compare this list exactly, and a leftover temporary file must not escape them.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Sets TZ for the scope; the C library and Qt read it again at tzset().
// A time zone for one test. Windows takes the system's zone, whatever TZ says: there a test can
// run in the system's zone only (under Wine the one scripts/wine-run starts it in).
class TimeZoneScope
{
public:
    // The members are initialised before the body runs, so they hold the TZ value from before the
    // change.
    explicit TimeZoneScope(const QByteArray &zone)
        : m_old(qgetenv("TZ"))
        , m_had(qEnvironmentVariableIsSet("TZ"))
    {
#ifdef Q_OS_WIN
        Q_UNUSED(zone);
#else
        // Changing the variable alone is not enough: tzset() makes the C library take up the new
        // zone.
        qputenv("TZ", zone);
        tzset();
#endif
    }
    ~TimeZoneScope()
    {
#ifndef Q_OS_WIN
        // A variable that was unset is removed again rather than set to an empty string, which
        // would itself be a zone setting.
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
#endif
    }
    // To be asked before a scope is made. On Windows the answer is true only for the exact id of
    // the system's zone, so rows with POSIX strings such as "JST-9" are skipped there.
    static bool isPossible(const QByteArray &zone)
    {
#ifdef Q_OS_WIN
        return zone == QTimeZone::systemTimeZoneId();
#else
        Q_UNUSED(zone);
        return true;
#endif
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

// All tests share one temporary folder. init() checks that it exists and cleanup() empties it
// after each test or data row, so a test may assert the folder's whole content. Each table-driven
// test takes its rows from the function of the same name ending in _data.
class TestCardImage : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString card(const QString &name = u"DL1ABC_201503071405.jpg"_s) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // A test may leave files, links or a folder. Folders must be writable again by now, which
        // is why failedWrite_leavesNoFileBehind() restores the permissions itself.
        for (const QString &name : entriesOf(m_dir.path()))
            QFileInfo(m_dir.filePath(name)).isDir() ? QDir(m_dir.filePath(name)).removeRecursively()
                                                    : QFile::remove(m_dir.filePath(name));
    }

    void kind_decidedByAddressAlone_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("kind");
        const int png = int(CardImageKind::Png), jpeg = int(CardImageKind::Jpeg),
                  none = int(CardImageKind::None);
        QTest::newRow("lower-case png") << u"http://h/CFFileServlet/_cf_image/x.png"_s << png;
        QTest::newRow("upper-case PNG") << u"http://h/X.PNG"_s << png;
        QTest::newRow("jpg") << u"http://h/pics/x.jpg"_s << jpeg;
        QTest::newRow("JPG") << u"http://h/pics/x.JPG"_s << jpeg;
        QTest::newRow("jpeg, four letters") << u"http://h/x.jpeg"_s << none;
        QTest::newRow("gif") << u"http://h/x.gif"_s << none;
        QTest::newRow("query after the extension") << u"http://h/x.png?x=1"_s << none;
        // Two ".png" parts make the address no card image at all, whereas a ".png" folder before a
        // ".jpg" name, in the next row, does not disturb the JPEG.
        QTest::newRow(".PNG twice") << u"http://h/a.png/x.png"_s << none;
        QTest::newRow("jpg after a png folder") << u"http://h/a.png/x.jpg"_s << jpeg;
        QTest::newRow("empty") << u""_s << none;
    }
    void kind_decidedByAddressAlone()
    {
        QFETCH(QString, url);
        QFETCH(int, kind);
        QCOMPARE(int(cardImageKind(url)), kind);
    }

    void png_becomesBaselineJpegAtTheQuality_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("firstLumaQuant"); // libjpeg's table scaled by the quality
        QTest::addColumn<int>("maxQuant");
        // Quality 20 scales libjpeg's tables by 5000 / 20 = 250 %. The first step 16 becomes 40,
        // and the largest, 121, would become 302. Baseline JPEG allows 8-bit steps only, hence the
        // cap at 255.
        QTest::newRow("20: tables capped at 255 (baseline)") << 20 << 40 << 255;
        // Quality 75 scales by 200 - 2 * 75 = 50 %, with 50 added before the division by 100: (16
        // * 50 + 50) / 100 = 8 and (121 * 50 + 50) / 100 = 61.
        QTest::newRow("75 (default)") << 75 << 8 << 61;
        // Quality 100 scales by 0 %, and libjpeg raises every step of 0 to 1.
        QTest::newRow("100") << 100 << 1 << 1;
    }
    void png_becomesBaselineJpegAtTheQuality()
    {
        QFETCH(int, quality);
        QFETCH(int, firstLumaQuant);
        QFETCH(int, maxQuant);
        // The ".png" in the address selects the conversion; the host and path play no part.
        storeCardImage(u"http://h/pics/card.png"_s, filledPng(QImage::Format_RGB32, qRgb(10, 120, 240)),
            card(), quality);
        const JpegFacts facts = jpegFacts(testsupport::readAll(card()));
        QCOMPARE(facts.width, 48);
        QCOMPARE(facts.height, 32);
        QCOMPARE(facts.frameMarker, 0xC0);
        QVERIFY(!facts.progressive);
        QCOMPARE(facts.firstLumaQuant, firstLumaQuant);
        QCOMPARE(facts.maxQuant, maxQuant);
    }

    void png_pixelsComposedOverBlack_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<QPoint>("probe");
        QTest::addColumn<QColor>("expected");
        // The hidden colour is white, so a lost alpha channel would show as white here and not
        // pass for black.
        QTest::newRow("transparent border is black")
            << framedPng(qRgba(255, 255, 255, 0)) << QPoint(4, 4) << QColor(0, 0, 0);
        QTest::newRow("opaque inside unchanged")
            << framedPng(qRgba(255, 255, 255, 0)) << QPoint(32, 32) << QColor(255, 0, 0);
        QTest::newRow("half alpha over black") << filledPng(QImage::Format_ARGB32, qRgba(255, 255, 255, 128))
                                               << QPoint(20, 20) << QColor(128, 128, 128);
        // A palette whose only transparency is one entry with alpha 0 keeps that entry's colour.
        // The ordinary palette card further down, which has partial alpha values as well, expects
        // its alpha-0 border to turn black. Both rows must hold together.
        QTest::newRow("palette: one transparent colour keeps its value")
            << palettePng(qRgba(0, 200, 0, 0)) << QPoint(16, 16) << QColor(0, 200, 0);
        // Composing over black scales each channel by alpha / 255: 255 * 128 / 255 = 128.
        QTest::newRow("palette: partial alpha over black")
            << palettePng(qRgba(255, 255, 255, 128)) << QPoint(16, 16) << QColor(128, 128, 128);
        QTest::newRow("16-bit gray") << filledPng(QImage::Format_Grayscale16, qRgb(128, 128, 128))
                                     << QPoint(20, 20) << QColor(128, 128, 128);
    }
    void png_pixelsComposedOverBlack()
    {
        QFETCH(QByteArray, png);
        QFETCH(QPoint, probe);
        QFETCH(QColor, expected);
        storeCardImage(u"http://h/a.PNG"_s, png, card(), 90);
        const QImage stored = QImage::fromData(testsupport::readAll(card()), "JPEG");
        QVERIFY(!stored.isNull());
        const QColor got = stored.pixelColor(probe);
        // JPEG loses a little even at quality 90, so each channel may differ by up to 6. The
        // expected colours lie much further apart than that.
        QVERIFY2(qAbs(got.red() - expected.red()) <= 6 && qAbs(got.green() - expected.green()) <= 6
                && qAbs(got.blue() - expected.blue()) <= 6,
            qPrintable(got.name()));
    }

    // Colours as the card's author saw them; an ordinary card stays byte for byte what it was.
    void png_coloursAsTheAuthorSawThem_data()
    {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QList<QPoint>>("probes");
        QTest::addColumn<QList<QColor>>("expected");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<QByteArray>("icc"); // the profile the JPEG must carry; empty: none
        QTest::addColumn<QByteArray>("sha256"); // of the whole JPEG; empty: not checked

        // The JPEG of the ordinary card as the converter has always written it (quality 75).
        const QByteArray ordinarySha = "012b8ec4046aa1050e61bd527c286340cbf396538b7ad802e07d2c7926615379";
        // All four points lie in the transparent border of the 128 × 80 card, one pixel in from
        // the corners.
        const QList<QPoint> corners { { 1, 1 }, { 126, 1 }, { 1, 78 }, { 126, 78 } };
        const QList<QColor> black(4, QColor(0, 0, 0));
        QTest::newRow("ordinary 8-bit RGBA card: the same bytes")
            << pngFrom(ordinaryCard()) << 75 << corners << black << 0 << QByteArray() << ordinarySha;
        // Interlacing changes only the order in which pixels are stored, so the same hash must
        // come out. A decoder that mixed up the passes would fail here.
        PngPicture interlaced = ordinaryCard();
        interlaced.interlaced = true;
        QTest::newRow("the same card interlaced: the same bytes")
            << pngFrom(interlaced) << 75 << corners << black << 0 << QByteArray() << ordinarySha;
        // Empty probe lists: the following rows have no transparent border to look at, and the
        // hash covers every pixel anyway.
        const QList<QPoint> none;
        const QList<QColor> nothing;
        QTest::newRow("ordinary 8-bit RGB card: the same bytes")
            << pngFrom(ordinaryCard(PNG_COLOR_TYPE_RGB)) << 75 << none << nothing << 0 << QByteArray()
            << QByteArray("f37020d0929010f068a8358f5fb6d2dd9e86282851cf76fd20aa6e22545556b6");
        QTest::newRow("ordinary 8-bit gray card: the same bytes")
            << pngFrom(ordinaryCard(PNG_COLOR_TYPE_GRAY)) << 75 << none << nothing << 0 << QByteArray()
            << QByteArray("55547e336664e860699cb8467fac3e738792dff8705ba7745c5595fbc89fbadc");
        QTest::newRow("ordinary palette card with alpha: the same bytes")
            << pngFrom(ordinaryCard(PNG_COLOR_TYPE_PALETTE)) << 75 << corners << black << 0 << QByteArray()
            << QByteArray("ad34bc82970d373c1c6626a931bdc482ef96df9af19cd2c3631b10e4524c4b3f");

        const QList<QPoint> centre { { 16, 16 } };
        // Linear samples 64, 128 and 200 come out as about 136, 186 and 228, far outside the
        // tolerance of 3 if the gAMA chunk were ignored.
        const QColor linearOnDisplay(onDisplay(64, 1), onDisplay(128, 1), onDisplay(200, 1));
        PngPicture linear;
        linear.gamma = 1.0;
        QTest::newRow("gAMA 1.0 (linear) RGB")
            << pngFrom(linear.fill({ 64, 128, 200 })) << 90 << centre << QList<QColor> { linearOnDisplay }
            << 3 << QByteArray() << QByteArray();
        PngPicture gray;
        gray.colorType = PNG_COLOR_TYPE_GRAY;
        gray.gamma = 1.0;
        const int grayOnDisplay = onDisplay(100, 1);
        QTest::newRow("gAMA 1.0 gray")
            << pngFrom(gray.fill({ 100 })) << 90 << centre
            << QList<QColor> { QColor(grayOnDisplay, grayOnDisplay, grayOnDisplay) } << 3 << QByteArray()
            << QByteArray();
        PngPicture palette;
        palette.colorType = PNG_COLOR_TYPE_PALETTE;
        palette.palette = { { 64, 128, 200 }, { 255, 0, 0 } };
        palette.gamma = 1.0;
        // The pixels hold index 0, the colour (64, 128, 200). The gamma must act on the palette
        // colour and not on the index.
        QTest::newRow("gAMA 1.0 palette")
            << pngFrom(palette.fill({ 0 })) << 90 << centre << QList<QColor> { linearOnDisplay } << 3
            << QByteArray() << QByteArray();
        PngPicture halfAlpha;
        halfAlpha.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        halfAlpha.gamma = 1.0;
        // Composes one channel over black at alpha 128 with rounding: (136 * 128 + 127) / 255 =
        // 68. It is applied to the display colour, so composing before the gamma correction would
        // give another result.
        const auto half = [](int v) { return (v * 128 + 127) / 255; };
        QTest::newRow("gAMA 1.0 RGBA: display colour, then over black")
            << pngFrom(halfAlpha.fill({ 64, 128, 200, 128 })) << 90 << centre
            << QList<QColor> { QColor(
                   half(linearOnDisplay.red()), half(linearOnDisplay.green()), half(linearOnDisplay.blue())) }
            << 3 << QByteArray() << QByteArray();
        PngPicture srgbGamma;
        // With this gamma the exponent in onDisplay() is 1, so the samples must pass through
        // unchanged.
        srgbGamma.gamma = 1 / 2.2;
        QTest::newRow("gAMA of sRGB: as it is")
            << pngFrom(srgbGamma.fill({ 64, 128, 200 })) << 90 << centre
            << QList<QColor> { QColor(64, 128, 200) } << 3 << QByteArray() << QByteArray();
        PngPicture srgb;
        srgb.srgb = true;
        QTest::newRow("sRGB chunk: as it is")
            << pngFrom(srgb.fill({ 64, 128, 200 })) << 90 << centre << QList<QColor> { QColor(64, 128, 200) }
            << 3 << QByteArray() << QByteArray();

        // The profile describes the samples as they are: carried into the JPEG, pixels untouched
        // (a gAMA chunk beside it is for readers that know no profiles).
        const QByteArray adobe = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        // An empty profile would read as "no profile expected" in the icc column, and the row
        // would then prove nothing.
        QVERIFY(!adobe.isEmpty());
        PngPicture profiled;
        profiled.icc = adobe;
        // Deliberately at odds with the profile: if the gamma were applied as well, 64 would
        // become about 136 instead of staying 64.
        profiled.gamma = 1.0;
        QTest::newRow("iCCP (Adobe RGB) beside gAMA 1.0: profile carried")
            << pngFrom(profiled.fill({ 64, 128, 200 })) << 90 << centre
            << QList<QColor> { QColor(64, 128, 200) } << 3 << adobe << QByteArray();

        // Rounded, not cut to the high byte: 0x10F0 is 16.9 in 8 bits, 0x20FF 32.9, 0x60F0 96.6.
        // Gray, at quality 100: the JPEG keeps such flat blocks exactly.
        const QList<QPoint> quadrants { { 8, 8 }, { 24, 8 }, { 8, 24 }, { 24, 24 } };
        const auto grays = [](std::initializer_list<int> values) {
            QList<QColor> colours;
            for (int v : values)
                colours.append(QColor(v, v, v));
            return colours;
        };
        // 16-bit samples shrink to 8 bits by division by 257: 0x10F0 is 4336, and 4336 / 257 =
        // 16.87, so 17. Keeping just the high byte would give 16, which a tolerance of 0 does not
        // let through.
        PngPicture deep;
        deep.bitDepth = 16;
        QTest::newRow("16-bit RGB: rounded")
            << pngFrom(deep.quadrants({ 0x10F0, 0x20FF, 0x60F0, 0xFFFF })) << 100 << quadrants
            << grays({ 17, 33, 97, 255 }) << 0 << QByteArray() << QByteArray();
        // Depth and colour type are set before quadrants() is called, because the alpha sample it
        // adds depends on both.
        PngPicture deepInterlaced;
        deepInterlaced.bitDepth = 16;
        deepInterlaced.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        deepInterlaced.interlaced = true;
        deepInterlaced.gamma = 1.0;
        // 0x4000 is a quarter of the 16-bit range; at gamma 1.0 it shows as about 136. The third
        // argument matters, as the default maximum of 255 would give nonsense.
        const int quarter = onDisplay(0x4000, 1, 65535);
        QTest::newRow("16-bit RGBA, interlaced, gAMA 1.0")
            << pngFrom(deepInterlaced.quadrants({ 0x4000, 0x4000, 0x4000, 0x4000 })) << 90 << quadrants
            << grays({ quarter, quarter, quarter, quarter }) << 3 << QByteArray() << QByteArray();
    }
    void png_coloursAsTheAuthorSawThem()
    {
        QFETCH(QByteArray, png);
        QFETCH(int, quality);
        QFETCH(QList<QPoint>, probes);
        QFETCH(QList<QColor>, expected);
        QFETCH(int, tolerance);
        QFETCH(QByteArray, icc);
        QFETCH(QByteArray, sha256);
        storeCardImage(u"http://h/card.png"_s, png, card(), quality);
        const QByteArray jpeg = testsupport::readAll(card());
        const QImage stored = QImage::fromData(jpeg, "JPEG");
        QVERIFY(!stored.isNull());
        // `probes` and `expected` run in parallel and must have the same length. Rows without
        // probes skip the loop and rest on the hash.
        for (qsizetype i = 0; i < probes.size(); ++i) {
            const QColor got = stored.pixelColor(probes[i]);
            const QColor want = expected[i];
            QVERIFY2(qAbs(got.red() - want.red()) <= tolerance
                    && qAbs(got.green() - want.green()) <= tolerance
                    && qAbs(got.blue() - want.blue()) <= tolerance,
                qPrintable(u"at %1,%2: %3, expected %4"_s.arg(probes[i].x())
                               .arg(probes[i].y())
                               .arg(got.name(), want.name())));
        }
        // Compared in every row, so a profile that turns up where none belongs fails as well.
        QCOMPARE(iccOfJpeg(jpeg), icc);
        if (!sha256.isEmpty())
            QCOMPARE(QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256).toHex(), sha256);
    }

    void jpeg_storedByteForByte_data()
    {
        QImage picture(200, 120, QImage::Format_RGB32);
        picture.fill(qRgb(0, 90, 200));
        QPainter(&picture).fillRect(40, 30, 100, 50, QColor(250, 220, 0));
        QTest::addColumn<QByteArray>("received");
        // Trailing bytes after the image prove that nothing is re-encoded or trimmed.
        QTest::newRow("baseline with trailing bytes") << jpegOf(picture) + QByteArray("trailing");
        QTest::newRow("progressive") << jpegOf(picture, true);
    }
    void jpeg_storedByteForByte()
    {
        QFETCH(QByteArray, received);
        const QString target = card(u"R2-DL1ABC_201001010000.jpg"_s);
        // Quality 20 is far from what the fixture was written with, so a re-encoded card could not
        // come out equal.
        storeCardImage(u"http://h/pics/x.JPG"_s, received, target, 20);
        QCOMPARE(testsupport::readAll(target), received);
    }

    void existingCard_replaced()
    {
        // The old content is no JPEG, so the width of 64 read afterwards can come only from the
        // new card.
        QVERIFY(testsupport::writeAll(card(), QByteArray(5000, 'x')));
        storeCardImage(u"http://h/a.png"_s, framedPng(qRgb(0, 0, 255)), card(), 75);
        QCOMPARE(jpegFacts(testsupport::readAll(card())).width, 64);
        // The exact list also shows that no temporary or backup file stays beside the card.
        QCOMPARE(entriesOf(m_dir.path()), QStringList { QFileInfo(card()).fileName() });
    }

    void otherAddress_storesNothing()
    {
        // An address of another kind is passed over without an exception; one thrown here would
        // fail the test.
        storeCardImage(u"http://h/a.gif"_s, QByteArray("GIF89a"), card(), 75);
        QVERIFY(entriesOf(m_dir.path()).isEmpty());
    }

    void undecodableBytes_throwBeforeWriting_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("textPart");
        const QByteArray png = framedPng(qRgb(0, 0, 255));
        // The reason in the program's words, after the kind of image.
        QTest::newRow("garbage as png") << u"http://h/a.png"_s << QByteArray("<html>error</html>")
                                        << u"PNG-изображение карточки: это не PNG-изображение"_s;
        QTest::newRow("empty png") << u"http://h/a.png"_s << QByteArray()
                                   << u"PNG-изображение карточки: изображение пустое"_s;
        QTest::newRow("truncated png")
            << u"http://h/a.png"_s << png.left(png.size() / 2)
            << u"PNG-изображение карточки: изображение обрывается, не дойдя до конца"_s;
        QTest::newRow("garbage as jpg") << u"http://h/a.jpg"_s << QByteArray("<html>error</html>")
                                        << u"JPEG-изображение карточки: это не JPEG-изображение"_s;
        QTest::newRow("empty jpg") << u"http://h/a.jpg"_s << QByteArray()
                                   << u"JPEG-изображение карточки: изображение пустое"_s;
        QImage picture(200, 120, QImage::Format_RGB32);
        picture.fill(qRgb(0, 90, 200));
        const QByteArray jpeg = jpegOf(picture);
        // The header alone would pass; a card cut short in its data must not count as stored.
        QTest::newRow("jpg cut short") << u"http://h/a.jpg"_s << jpeg.left(jpeg.size() * 2 / 3)
                                       << u"изображение обрывается, не дойдя до конца"_s;
        QTest::newRow("jpg of absurd size")
            << u"http://h/a.jpg"_s << jpegDeclaring(60000, 60000) << u"60000"_s;
        // 30000 × 10 is just 300,000 pixels, so it is the width that has to be refused here. The
        // next row has a much smaller width but 60 million pixels, which tests the limit on the
        // area.
        QTest::newRow("wider than any card") << u"http://h/a.png"_s << pngDeclaring(30000, 10) << u"30000"_s;
        QTest::newRow("too many pixels") << u"http://h/a.png"_s << pngDeclaring(10000, 6000) << u"10000"_s;
    }
    void undecodableBytes_throwBeforeWriting()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, textPart);
        try {
            storeCardImage(url, bytes, card(), 75);
            // Reached when no exception came. QFAIL returns from the test function at once.
            QFAIL("no error");
        } catch (const CardImageError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(textPart), e.what());
            // No words of the libraries' English (the image kinds aside).
            static const QRegularExpression english(u"(?!PNG|JPEG)\\b[A-Za-z]{2,}"_s);
            // The pattern finds two or more Latin letters at the start of a word, unless the word
            // begins with PNG or JPEG. The word boundary keeps it from matching "NG" inside "PNG",
            // and the Russian text has no Latin letters to match.
            QVERIFY2(!english.match(QString::fromUtf8(e.what())).hasMatch(), e.what());
        }
        QVERIFY(entriesOf(m_dir.path()).isEmpty());
    }

    void failedWrite_leavesNoFileBehind_data()
    {
        QTest::addColumn<QString>("folder"); // relative to the temporary folder
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("missing card folder") << u"missing"_s << false;
        QTest::newRow("folder is a file") << u"plain-file"_s << false;
        QTest::newRow("read-only folder") << u"locked"_s << true;
    }
    void failedWrite_leavesNoFileBehind()
    {
        QFETCH(QString, folder);
        QFETCH(bool, readOnly);
        const QString path = m_dir.filePath(folder);
        // "missing" is deliberately not created: the later comparison shows that storing a card
        // does not make the folder either.
        if (folder == u"plain-file")
            QVERIFY(testsupport::writeAll(path, "x"));
        if (readOnly) {
            QVERIFY(QDir().mkdir(path));
            // Read and execute rights stay, so entriesOf() can still look inside; without write
            // permission no file can be created.
            QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        }
        // Taken after the set-up, so that the plain file or the locked folder belongs to the
        // expected state.
        const QStringList before = entriesOf(m_dir.path());
        const QString cardPath = path + u"/DL1ABC_201503071405.jpg"_s;
        bool threw = false;
        try {
            storeCardImage(u"http://h/a.png"_s, framedPng(qRgb(0, 0, 255)), cardPath, 75);
        } catch (const CardImageError &e) {
            threw = true;
            // The error has to name the full card path, so that the user can tell which file
            // failed.
            QVERIFY2(QString::fromUtf8(e.what()).contains(cardPath), e.what());
        }
        // The folder is read while it is still locked, and the result is checked only after the
        // permissions are back.
        const QStringList inside = readOnly ? entriesOf(path) : QStringList();
        // Restored before any check below can leave the function; otherwise cleanup() could not
        // clear the folder.
        if (readOnly)
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The superuser may write despite the permissions. The card is then stored properly and
        // there is no failure to examine.
        if (readOnly && !threw)
            QSKIP("the file system lets this user write into a read-only folder (root)");
        QVERIFY(threw);
        QCOMPARE(entriesOf(m_dir.path()), before); // no folder created, nothing left beside
        QVERIFY(inside.isEmpty());
    }

    // A card file is whole or absent: on a full disk the write fails, says so, and leaves no
    // file (the last, buffered write used to fail unseen and leave a 0-byte or cut-off card).
    void fullDisk_noCardAndSaysDiskFull_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("leaveFree");
        QTest::newRow("PNG converted, disk full") << u"http://h/a.png"_s << 0;
        QTest::newRow("JPEG as received, 4 KB left") << u"http://h/a.jpg"_s << 4096;
    }
    void fullDisk_noCardAndSaysDiskFull()
    {
        QFETCH(QString, url);
        QFETCH(int, leaveFree);
        testsupport::SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        QImage noise(160, 120, QImage::Format_RGB32);
        // A fixed start value gives the same noise on every run. Noise hardly compresses, which
        // keeps both image forms large enough to overflow the space left.
        quint32 seed = 7;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
        const QByteArray bytes = url.endsWith(u".png") ? pngOf(noise) : jpegOf(noise);
        // More than twice the 4096 bytes left in the JPEG row, so the card cannot fit by chance.
        QVERIFY(bytes.size() > 8192);
        QVERIFY(disk.leaveFree(leaveFree));
        const QString cardPath = disk.filePath(u"DL1ABC_201503071405.jpg"_s);
        try {
            storeCardImage(url, bytes, cardPath, 75);
            QFAIL("a card that did not fit was reported as stored");
        } catch (const CardImageError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(u"недостаточно места на диске"_s), e.what());
        }
        // `filler` is what occupies the small disk; any other name would be a partial card or a
        // temporary file.
        QCOMPARE(entriesOf(disk.path()), QStringList { u"filler"_s });
    }

    // Links named like a card point outside the card folder: the card replaces the link.
    void linkAtCardPath_replacedNeverFollowed_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("dangling link") << false;
        QTest::newRow("link to an outside file") << true;
    }
    void linkAtCardPath_replacedNeverFollowed()
    {
        QFETCH(bool, targetExists);
        // A folder of its own, so that anything written through the link lands where this test can
        // see it and not beside the card.
        QTemporaryDir outside;
        const QString victim = outside.filePath(u"victim.txt"_s);
        if (targetExists)
            QVERIFY(testsupport::writeAll(victim, "precious"));
        QUORVANE_MAKE_LINK_OR_SKIP(victim, card());
        const QByteArray jpeg = jpegOf(QImage(32, 32, QImage::Format_RGB32));
        storeCardImage(u"http://h/a.jpg"_s, jpeg, card(), 75);
        // Read before stamping: if stampCardFile() followed the link, the outside file would get
        // the 2015 time and the comparison below would fail.
        const QDateTime victimTime = QFileInfo(victim).lastModified();
        stampCardFile(card(), QDateTime(QDate(2015, 3, 7), QTime(14, 5)));
        QVERIFY(!QFileInfo(card()).isSymLink());
        QCOMPARE(testsupport::readAll(card()), jpeg);
        QCOMPARE(QFileInfo(card()).lastModified(), QDateTime(QDate(2015, 3, 7), QTime(14, 5)));
        if (targetExists) {
            QCOMPARE(testsupport::readAll(victim), QByteArray("precious"));
            QCOMPARE(QFileInfo(victim).lastModified(), victimTime);
        } else {
            // Writing through a dangling link would create its target, so the file must still be
            // absent.
            QVERIFY(!QFileInfo::exists(victim));
        }
    }

    void nameTooLongForTheFileSystem_isItsOwnError()
    {
        // 240 letters and the 17 characters of the ending make 257, more than the 255 that common
        // file systems allow for one name.
        const QString cardPath = m_dir.filePath(QString(240, u'K') + u"_201503071405.jpg"_s);
        try {
            storeCardImage(u"http://h/a.jpg"_s, jpegOf(QImage(32, 32, QImage::Format_RGB32)), cardPath, 75);
            QFAIL("a name the file system cannot hold was stored");
        } catch (const CardFileNameTooLong &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(u"имя файла слишком длинное"_s), e.what());
        }
        QVERIFY(entriesOf(m_dir.path()).isEmpty());
    }

    void stamp_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("qso");
        QTest::addColumn<QDateTime>("expected"); // local wall-clock time read back; invalid = unchanged
        QTest::addColumn<QTime>("utc"); // the instant stored, where the zone matters
        const QDateTime qso(QDate(2015, 3, 7), QTime(14, 5));
        QTest::newRow("UTC") << QByteArray("UTC0") << qso << qso << QTime(14, 5);
        // In POSIX zone strings the sign is reversed: "JST-9" lies nine hours east of UTC, so
        // 14:05 there is 05:05 UTC.
        QTest::newRow("UTC+9") << QByteArray("JST-9") << qso << qso << QTime(5, 5);
        // Under these rules daylight saving starts on the second Sunday of March, 8 March in 2015.
        // The QSO on 7 March still has the winter offset: 14:05 + 5 h = 19:05 UTC.
        QTest::newRow("UTC-5 with DST rules")
            << QByteArray("EST5EDT,M3.2.0,M11.1.0") << qso << qso << QTime(19, 5);
        // The same QSO marked as UTC: its clock reading counts and its zone does not, so the file
        // again shows 14:05 local time.
        QTest::newRow("a QSO zone of its own is ignored")
            << QByteArray("JST-9") << QDateTime(qso.date(), qso.time(), Qt::UTC) << qso << QTime(5, 5);
        // Seconds go down to the even number and fractions are dropped: 57.9 becomes 56.
        QTest::newRow("odd second rounded down")
            << QByteArray("UTC0") << QDateTime(QDate(2020, 6, 1), QTime(12, 34, 57, 900))
            << QDateTime(QDate(2020, 6, 1), QTime(12, 34, 56)) << QTime();
        // The invalid QDateTime tells stamp() to expect the file time it had before the call. This
        // row and the next lie just outside the years 1980 to 2107.
        QTest::newRow("1979: unchanged")
            << QByteArray("UTC0") << QDateTime(QDate(1979, 12, 31), QTime(23, 58)) << QDateTime() << QTime();
        QTest::newRow("2108: unchanged")
            << QByteArray("UTC0") << QDateTime(QDate(2108, 1, 1), QTime(0, 0)) << QDateTime() << QTime();

        // Named zones with daylight saving: a QSO reads as its own time in either season, a time
        // in the skipped hour is taken with the offset from before the change (it shows one hour
        // later), a time in the repeated hour shows as itself.
        struct Zone
        {
            const char *name;
            // Summer and winter follow daylight saving and not the month, so Sydney's summer date
            // is in January. `forward` and `back` are the days on which the clocks change.
            QDate summer, winter, forward, back;
            // UTC times of 14:30 in summer, 14:30 in winter and 02:30 on the `forward` day.
            // Sydney's 16:30 belongs to the day before in UTC, which does no harm because stamp()
            // compares the time alone.
            QTime summerUtc, winterUtc, forwardUtc;
            QTime repeated;
        };
        const Zone zones[] = {
            { "Europe/Berlin", QDate(2010, 7, 1), QDate(2010, 1, 15), QDate(2010, 3, 28), QDate(2010, 10, 31),
                QTime(12, 30), QTime(13, 30), QTime(1, 30), QTime(2, 30) },
            { "America/New_York", QDate(2010, 7, 1), QDate(2010, 1, 15), QDate(2010, 3, 14),
                QDate(2010, 11, 7), QTime(18, 30), QTime(19, 30), QTime(7, 30), QTime(1, 30) },
            { "Australia/Sydney", QDate(2010, 1, 15), QDate(2010, 7, 1), QDate(2010, 10, 3),
                QDate(2010, 4, 4), QTime(3, 30), QTime(4, 30), QTime(16, 30), QTime(2, 30) },
        };
        for (const Zone &z : zones) {
            const QByteArray zone(z.name);
            // 02:30 falls into the skipped hour in all three zones.
            const QTime twoThirty(2, 30);
            QTest::addRow("%s: summer", z.name) << zone << QDateTime(z.summer, QTime(14, 30))
                                                << QDateTime(z.summer, QTime(14, 30)) << z.summerUtc;
            QTest::addRow("%s: winter", z.name) << zone << QDateTime(z.winter, QTime(14, 30))
                                                << QDateTime(z.winter, QTime(14, 30)) << z.winterUtc;
            // In Berlin 02:30 is taken with the winter offset of one hour, which gives 01:30 UTC.
            // After the change that instant reads as 03:30 local time.
            QTest::addRow("%s: skipped hour", z.name) << zone << QDateTime(z.forward, twoThirty)
                                                      << QDateTime(z.forward, QTime(3, 30)) << z.forwardUtc;
            // The UTC column stays empty, because a clock reading in the repeated hour stands for
            // two instants and either one satisfies the row.
            QTest::addRow("%s: repeated hour", z.name)
                << zone << QDateTime(z.back, z.repeated) << QDateTime(z.back, z.repeated) << QTime();
            QTest::addRow("%s: odd second rounded down", z.name)
                << zone << QDateTime(z.summer, QTime(14, 30, 59)) << QDateTime(z.summer, QTime(14, 30, 58))
                << z.summerUtc.addSecs(58);
        }
    }
    void stamp()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, qso);
        QFETCH(QDateTime, expected);
        QFETCH(QTime, utc);
        QVERIFY(testsupport::writeAll(card(), "jpeg"));
        // The file time before stamping, used by the rows that expect no change.
        const QDateTime written = QFileInfo(card()).lastModified();
        // Rows that expect no change run on every system, since they do not depend on the zone.
        if (expected.isValid() && !TimeZoneScope::isPossible(zone))
            QSKIP("the system's zone is another one");
        // Lives until the end of the function, so the conversions to local time and to UTC below
        // happen in the zone under test.
        TimeZoneScope scope(zone);
        stampCardFile(card(), qso);
        // A new QFileInfo reads the time from the file system again instead of returning a cached
        // one.
        const QDateTime now = QFileInfo(card()).lastModified();
        if (expected.isValid()) {
            // Date and time are compared as clock readings. Comparing the QDateTime values would
            // compare instants, and in the repeated hour these can differ while the reading is the
            // same.
            QCOMPARE(now.toLocalTime().date(), expected.date());
            QCOMPARE(now.toLocalTime().time(), expected.time());
        } else {
            QCOMPARE(now, written);
        }
        if (utc.isValid())
            QCOMPARE(now.toUTC().time(), utc);
    }

    void stamp_missingFileStaysMissing()
    {
        // Stamping a file that does not exist must neither throw nor create it.
        stampCardFile(card(), QDateTime(QDate(2015, 3, 7), QTime(14, 5)));
        QVERIFY(!QFileInfo::exists(card()));
    }
};

// Runs the class without a main() of its own: the caller passes its command line on and gets the
// result of qExec(), which is 0 when no test failed.
int runCardImageTests(int argc, char **argv)
{
    TestCardImage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cardimage.moc"
