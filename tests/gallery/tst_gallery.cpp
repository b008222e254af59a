// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery's core: thumbnails decoded at a reduced scale, tiles that follow the grid's
// order, filter and stored cards, and the bounded cache of decoded thumbnails.
#include "cards/CardThumbnail.h"
#include "cards/NewCards.h"
#include "common/DateText.h"
#include "gallery/CardShelf.h"
#include "gallery/CardSteps.h"
#include "gallery/GalleryModel.h"
#include "gallery/ThumbnailCache.h"
#include "log/CardFile.h"
#include "log/ConfirmationArchive.h"
#include "log/LogModel.h"

#include "DemoData.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// JPEG is lossy, so tests that look at pixels of the result compare with a tolerance.
QByteArray jpegOf(const QImage &image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPG", quality);
    return bytes;
}

QByteArray solidJpeg(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    return jpegOf(img);
}

// Row k falls on 10:00 plus k hours, which the captions show unconverted: row 2 reads 12:00.
const QDateTime Base(QDate(2016, 5, 1), QTime(10, 0), Qt::UTC);

// Row k: call "R<k>AB", an hour after the previous one, mark as given.
LogRow logRow(int k, const QString &mark, const QString &band = u"20M"_s)
{
    LogRow r;
    r.cells[LogCol::Call] = u"R%1AB"_s.arg(k);
    r.cells[LogCol::Mark] = mark;
    r.cells[LogCol::DateTime] = DateText::dateTimeText(Base.addSecs(qint64(k) * 3600));
    r.cells[LogCol::Band] = band;
    r.cells[LogCol::Mode] = u"SSB"_s;
    r.cells[LogCol::Comment] = u"comment %1"_s.arg(k);
    r.checkBox = mark == u"Y" || mark == u"N";
    return r;
}

QString cardPath(const QString &folder, int k)
{
    return CardFile::filePath(folder, u"R%1AB"_s.arg(k), CardFile::qsoStamp(Base.addSecs(qint64(k) * 3600)));
}

// Reads the calls through the model's public roles, in tile order, so one comparison checks both
// which tiles exist and how they are sorted.
QStringList tileCalls(const GalleryModel &g)
{
    QStringList out;
    for (int i = 0; i < g.rowCount(); ++i)
        out << g.data(g.index(i), GalleryModel::CallRole).toString();
    return out;
}

} // namespace

class TestGallery : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }

    // --- Thumbnails ---------------------------------------------------------------------

    void scaleIsTheSmallestThatCoversTheBox_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("box");
        // The decoding scale in eighths of the full size. The picture must not be decoded smaller
        // than it will be shown, as it would then have to be enlarged.
        QTest::addColumn<int>("eighths");
        // 2/8 would give a width of 132, too small for 200; 4/8 gives 264 x 168, which covers the
        // box.
        QTest::newRow("card into 200 px: 1/2") << QSize(528, 336) << QSize(200, 127) << 4;
        QTest::newRow("card into 400 px: full") << QSize(528, 336) << QSize(400, 255) << 8;
        // 528/8 x 336/8 is exactly 66 x 42, so equality counts as covering. One pixel more, in the
        // next row, already needs 2/8.
        QTest::newRow("card into 66 px: 1/8 exactly") << QSize(528, 336) << QSize(66, 42) << 1;
        QTest::newRow("card into 67 px: 1/4") << QSize(528, 336) << QSize(67, 43) << 2;
        // Fitted into the box, this card is about 81 x 127. 2/8 gives 84 x 132, which is enough
        // although it is much narrower than the box.
        QTest::newRow("tall card: height decides") << QSize(336, 528) << QSize(200, 127) << 2;
        QTest::newRow("large scan: 1/8") << QSize(4000, 3000) << QSize(200, 127) << 1;
        // Full size is the upper limit, even when the picture does not cover the box.
        QTest::newRow("smaller than the box: full") << QSize(40, 30) << QSize(200, 127) << 8;
    }
    void scaleIsTheSmallestThatCoversTheBox()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, box);
        QFETCH(int, eighths);
        QCOMPARE(CardThumbnail::scaleEighths(source, box), eighths);
    }

    void thumbnailFitsTheBoxKeepingItsLook_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("expected");
        // The width limits: 200 * 336 / 528 = 127.3, so the height is 127 and not the 128 of the
        // box.
        QTest::newRow("card, 200 px") << QSize(528, 336) << QSize(200, 128) << QSize(200, 127);
        QTest::newRow("card, 400 px") << QSize(528, 336) << QSize(400, 255) << QSize(400, 255);
        // Here the height limits: 128 * 336 / 528 = 81.5, cut to 81.
        QTest::newRow("portrait card") << QSize(336, 528) << QSize(200, 128) << QSize(81, 128);
        QTest::newRow("small card is never enlarged") << QSize(40, 30) << QSize(200, 127) << QSize(40, 30);
    }
    void thumbnailFitsTheBoxKeepingItsLook()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, box);
        QFETCH(QSize, expected);
        // Left half red, right half blue: the colours must stay where they were.
        QImage img(source, QImage::Format_RGB32);
        img.fill(Qt::blue);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width() / 2; ++x)
                img.setPixel(x, y, qRgb(255, 0, 0));
        QString error;
        const QImage thumb = CardThumbnail::fromJpeg(jpegOf(img), box, &error);
        QVERIFY2(!thumb.isNull(), qPrintable(error));
        QCOMPARE(thumb.size(), expected);
        // The samples lie an eighth of the width from each edge, far from the middle, where
        // compression and scaling mix the two colours.
        const QColor left = thumb.pixelColor(thumb.width() / 8, thumb.height() / 2);
        const QColor right = thumb.pixelColor(thumb.width() * 7 / 8, thumb.height() / 2);
        // Besides a mirrored picture, this catches swapped red and blue channels.
        QVERIFY2(left.red() > 200 && left.blue() < 60, qPrintable(left.name()));
        QVERIFY2(right.blue() > 200 && right.red() < 60, qPrintable(right.name()));
    }

    void thumbnailOfTheServicesCard()
    {
        const auto qsos = DemoData::generate(1, 3);
        const QImage thumb = CardThumbnail::fromJpeg(DemoData::cardJpeg(qsos[0]), QSize(200, 128));
        // The same size as a 528 x 336 card gives, so the generated card has those proportions.
        QCOMPARE(thumb.size(), QSize(200, 127));
    }

    void grayscaleCardIsShownInGray()
    {
        QImage gray(100, 60, QImage::Format_Grayscale8);
        gray.fill(128);
        const QImage thumb = CardThumbnail::fromJpeg(jpegOf(gray), QSize(50, 30));
        QCOMPARE(thumb.size(), QSize(50, 30));
        const QColor c = thumb.pixelColor(25, 15);
        // The brightness may drift by up to 5 through compression, but the three channels must be
        // exactly equal, or the grey would have a tint.
        QVERIFY(qAbs(c.red() - 128) < 6 && c.red() == c.green() && c.green() == c.blue());
    }

    // The reason is the program's own words: it reaches the viewer's message ("Image too large",
    // "Empty input file" were shown).
    void unreadableCardGivesNoPicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << u"изображение пустое"_s;
        QTest::newRow("text") << QByteArray("stored before") << u"это не JPEG-изображение"_s;
        QTest::newRow("PNG") << QByteArray::fromHex("89504e470d0a1a0a0000000d49484452")
                             << u"это не JPEG-изображение"_s;
        const QByteArray whole = solidJpeg(QSize(64, 48), Qt::green);
        QTest::newRow("header only") << whole.left(40) << u"изображение обрывается, не дойдя до конца"_s;
        // A header that claims 65000 x 65000: refused before anything of that size is made.
        QByteArray huge = whole;
        const qsizetype sof = huge.indexOf(QByteArray::fromHex("ffc0"));
        QVERIFY(sof > 0);
        huge[sof + 5] = char(0xfd);
        huge[sof + 6] = char(0xe8);
        huge[sof + 7] = char(0xfd);
        huge[sof + 8] = char(0xe8);
        QTest::newRow("absurd size") << huge << u"размеры изображения слишком велики: 65000 × 65000"_s;
    }
    void unreadableCardGivesNoPicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(CardThumbnail::fromJpeg(bytes, QSize(200, 127), &error).isNull());
        QCOMPARE(error, reason);
    }

    void onlyRegularCardFilesAreRead()
    {
        QTemporaryDir dir;
        QString error;
        QVERIFY(CardThumbnail::fromFile(dir.path(), QSize(200, 127), &error).isNull()); // a folder
        QCOMPARE(error, u"на месте файла карточки находится не файл"_s);
        QVERIFY(CardThumbnail::fromFile(dir.filePath(u"none.jpg"_s), QSize(200, 127), &error).isNull());
        QCOMPARE(error, u"файл карточки отсутствует"_s);
        const QString card = dir.filePath(u"card.jpg"_s);
        QVERIFY(testsupport::writeAll(card, solidJpeg(QSize(528, 336), Qt::red)));
        QCOMPARE(CardThumbnail::fromFile(card, QSize(200, 128)).size(), QSize(200, 127));
    }

    // --- Tiles --------------------------------------------------------------------------

    // Six rows: 0, 2, 3 and 5 have their cards (3's is unreadable), 1 has none, 4 is marked
    // for a run and its card is not there yet.
    void tilesFollowTheGridsOrderAndFilter()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        for (int k : { 0, 2, 5 })
            QVERIFY(testsupport::writeAll(cardPath(folder, k), solidJpeg(QSize(528, 336), Qt::red)));
        QVERIFY(testsupport::writeAll(cardPath(folder, 3), "not a picture"));
        QVERIFY(QDir().mkpath(cardPath(folder, 6))); // a folder under a card's name is no card
        LogModel log;
        log.appendRows({ logRow(0, u"N"_s, u"40M"_s), logRow(1, u"N"_s), logRow(2, u"N"_s, u"10M"_s),
            logRow(3, u"Y"_s, u"80M"_s), logRow(4, u"Y"_s), logRow(5, u"?"_s), logRow(6, u"N"_s) });
        GalleryModel g(&log, folder);
        QCOMPARE(tileCalls(g), (QStringList { u"R0AB"_s, u"R2AB"_s, u"R3AB"_s, u"R5AB"_s }));
        QCOMPARE(g.data(g.index(0), GalleryModel::PathRole).toString(), cardPath(folder, 0));
        QCOMPARE(g.data(g.index(1), GalleryModel::CaptionRole).toString(), u"R2AB (01.05.2016 12:00)"_s);
        QCOMPARE(g.data(g.index(1), GalleryModel::WhenRole).toString(), u"01.05.2016 12:00"_s);
        QCOMPARE(g.data(g.index(1), GalleryModel::BandModeRole).toString(), u"10M  SSB"_s);
        QCOMPARE(g.tileOf(2), 1);
        QCOMPARE(g.tileOf(1), -1);

        QVERIFY(log.clickSort(LogCol::Band)); // descending: 80M, 40M, 20M..., 10M
        QCOMPARE(tileCalls(g), (QStringList { u"R3AB"_s, u"R0AB"_s, u"R5AB"_s, u"R2AB"_s }));
        QCOMPARE(g.idAt(0), 3);
        QCOMPARE(g.tileOf(2), 3);

        log.applyFilter(MarkFilter::Unchecked);
        QCOMPARE(tileCalls(g), (QStringList { u"R0AB"_s, u"R2AB"_s }));
        QCOMPARE(g.tileOf(3), -1);
        log.applyFilter(MarkFilter::Error);
        QCOMPARE(tileCalls(g), QStringList { u"R5AB"_s });
        log.applyFilter(MarkFilter::All);
        log.removeSort();
        QCOMPARE(g.rowCount(), 4);

        QVERIFY(GalleryModel::anyStoredCard(log, folder));
        log.applyFilter(MarkFilter::Checked);
        log.setChecked(3, false); // still shown: the filter is evaluated once
        QVERIFY(GalleryModel::anyStoredCard(log, folder));
        QVERIFY(!GalleryModel::anyStoredCard(log, dir.filePath(u"elsewhere"_s)));
    }

    void hintIsTheCommentWhileHintsAreOn()
    {
        QTemporaryDir dir;
        QVERIFY(testsupport::writeAll(cardPath(dir.path(), 0), solidJpeg(QSize(40, 30), Qt::red)));
        LogModel log;
        LogRow silent = logRow(1, u"N"_s);
        silent.cells[LogCol::Comment] = u"   "_s;
        QVERIFY(testsupport::writeAll(cardPath(dir.path(), 1), solidJpeg(QSize(40, 30), Qt::red)));
        log.appendRows({ logRow(0, u"N"_s), silent });
        bool hints = true;
        GalleryModel g(&log, dir.path(), nullptr, [&hints] { return hints; });
        QCOMPARE(g.data(g.index(0), Qt::ToolTipRole).toString(), u"comment 0"_s);
        QVERIFY(!g.data(g.index(1), Qt::ToolTipRole).isValid());
        hints = false;
        QVERIFY(!g.data(g.index(0), Qt::ToolTipRole).isValid());
    }

    // The run writes the card, then clears the row's mark: the tile appears in its place.
    void cardStoredByARunGetsItsTile()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        for (int k : { 0, 3 })
            QVERIFY(testsupport::writeAll(cardPath(folder, k), solidJpeg(QSize(40, 30), Qt::red)));
        LogModel log;
        log.appendRows({ logRow(0, u"N"_s), logRow(1, u"Y"_s), logRow(2, u"Y"_s), logRow(3, u"Y"_s) });
        QVERIFY(log.clickSort(LogCol::DateTime)); // newest first: 3, 2, 1, 0
        GalleryModel g(&log, folder);
        QCOMPARE(tileCalls(g), (QStringList { u"R3AB"_s, u"R0AB"_s }));
        QSignalSpy inserted(&g, &QAbstractItemModel::rowsInserted);
        QSignalSpy rewritten(&g, &GalleryModel::cardRewritten);

        log.setFailed(2); // no card: nothing changes
        QCOMPARE(g.rowCount(), 2);

        QVERIFY(testsupport::writeAll(cardPath(folder, 1), solidJpeg(QSize(40, 30), Qt::blue)));
        log.setChecked(1, false);
        QCOMPARE(tileCalls(g), (QStringList { u"R3AB"_s, u"R1AB"_s, u"R0AB"_s }));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted[0][1].toInt(), 1);
        QCOMPARE(g.tileOf(0), 2);

        // Row 3 was marked for a new fetch of a card already there: the run writes it again.
        log.setChecked(3, false);
        QCOMPARE(rewritten.size(), 1);
        QCOMPARE(rewritten[0][0].toString(), cardPath(folder, 3));
        QCOMPARE(g.rowCount(), 3);

        // Unmarking a row whose card is not there gives no tile.
        log.appendRows({ logRow(4, u"Y"_s) });
        log.setChecked(4, false);
        QCOMPARE(g.rowCount(), 3);
    }

    void importedRowsAddTheirTiles()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        for (int k : { 0, 2, 3 })
            QVERIFY(testsupport::writeAll(cardPath(folder, k), solidJpeg(QSize(40, 30), Qt::red)));
        LogModel log;
        GalleryModel g(&log, folder);
        QCOMPARE(g.rowCount(), 0); // the empty row of a cleared grid
        log.appendRows({ logRow(0, u"N"_s), logRow(1, u"Y"_s) });
        QCOMPARE(tileCalls(g), QStringList { u"R0AB"_s });
        log.appendRows({ logRow(2, u"N"_s), logRow(3, u"N"_s) });
        QCOMPARE(tileCalls(g), (QStringList { u"R0AB"_s, u"R2AB"_s, u"R3AB"_s }));
        QCOMPARE(g.tileOf(3), 2);
        log.clear();
        QCOMPARE(g.rowCount(), 0);
    }

    void gridThatGoesLeavesNoTiles()
    {
        QTemporaryDir dir;
        QVERIFY(testsupport::writeAll(cardPath(dir.path(), 0), solidJpeg(QSize(40, 30), Qt::red)));
        auto *log = new LogModel;
        log->appendRows({ logRow(0, u"N"_s) });
        GalleryModel g(log, dir.path());
        QCOMPARE(g.rowCount(), 1);
        delete log;
        QCOMPARE(g.rowCount(), 0);
        QVERIFY(!g.data(g.index(0), GalleryModel::PathRole).isValid());
    }

    // --- Viewer steps ---------------------------------------------------------------------

    // The viewer's <-/-> over a sorted and filtered grid: only shown rows whose card is on
    // disk, in the grid's order; the ends stop. Opened from the grid or from a gallery alike.
    void viewerStepsThroughTheShownStoredCards_data()
    {
        QTest::addColumn<bool>("fromGallery");
        QTest::newRow("from the grid") << false;
        QTest::newRow("from the gallery") << true;
    }
    void viewerStepsThroughTheShownStoredCards()
    {
        QFETCH(bool, fromGallery);
        QTemporaryDir dir;
        const QString folder = dir.path();
        for (int k : { 0, 2, 3, 4 })
            QVERIFY(testsupport::writeAll(cardPath(folder, k), solidJpeg(QSize(40, 30), Qt::red)));
        LogModel log;
        log.appendRows({ logRow(0, u"N"_s), logRow(1, u"N"_s), logRow(2, u"N"_s), logRow(3, u"Y"_s),
            logRow(4, u"N"_s), logRow(5, u"N"_s) });
        QVERIFY(log.clickSort(LogCol::DateTime)); // newest first: 5, 4, 3, 2, 1, 0
        log.applyFilter(MarkFilter::Unchecked); // 3 hidden: 5, 4, 2, 1, 0; cards of 4, 2, 0
        GalleryModel gallery(&log, folder);
        auto listing = std::make_shared<CardFolderIndex>(folder, 0);
        CardSteps steps = fromGallery ? CardSteps(&gallery, 2)
                                      : CardSteps(&log, folder, 2, [listing] { return listing; });

        auto card = steps.step(1);
        QVERIFY(card);
        QCOMPARE(card->id, 0);
        QCOMPARE(card->path, cardPath(folder, 0));
        QCOMPARE(card->caption, u"R0AB (01.05.2016 10:00)"_s);
        QVERIFY(!steps.step(1)); // the last card: stays
        QCOMPARE(steps.current(), 0);
        QCOMPARE(steps.step(-1)->id, 2);
        card = steps.step(-1); // over row 3, which has a card but is filtered out
        QVERIFY(card);
        QCOMPARE(card->id, 4);
        QCOMPARE(card->caption, u"R4AB (01.05.2016 14:00)"_s);
        QVERIFY(!steps.step(-1)); // row 5 has no card: 4 is the first
        QCOMPARE(steps.current(), 4);

        // The user sorts the other way meanwhile (the gallery follows the grid): the steps too.
        QVERIFY(log.clickSort(LogCol::DateTime)); // oldest first: 0, 1, 2, 4, 5
        QVERIFY(!steps.step(1));
        QCOMPARE(steps.step(-1)->id, 2);
    }

    // From the grid the steps look cards up in the folder's stored listing (made off the UI
    // thread), never in one of their own: a card written since is a step only when this run
    // stored it; while no listing is in there is no step yet, and there is once it is.
    void gridStepsAskTheStoredListing()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        for (int k : { 0, 2 })
            QVERIFY(testsupport::writeAll(cardPath(folder, k), solidJpeg(QSize(40, 30), Qt::red)));
        auto listed = std::make_shared<CardFolderIndex>(folder, 0);
        QVERIFY(!listed->isEmpty()); // listed now, before the two cards below
        for (int k : { 3, 4 })
            QVERIFY(testsupport::writeAll(cardPath(folder, k), solidJpeg(QSize(40, 30), Qt::red)));
        NewCards newCards;
        newCards.note(cardPath(folder, 3)); // stored by this run; 4 was copied in by hand
        LogModel log;
        log.appendRows({ logRow(0, u"N"_s), logRow(1, u"N"_s), logRow(2, u"N"_s), logRow(3, u"N"_s),
            logRow(4, u"N"_s) });

        std::shared_ptr<CardFolderIndex> listing; // not in yet
        CardSteps steps(
            &log, folder, 2, [&listing] { return listing; }, &newCards);
        QVERIFY(!steps.step(1));
        QCOMPARE(steps.current(), 2);
        listing = listed;
        QCOMPARE(steps.step(1)->id, 3);
        QVERIFY(!steps.step(1)); // 4 is not in the listing yet
        QCOMPARE(steps.step(-1)->id, 2);
        QCOMPARE(steps.step(-1)->id, 0);
    }

    // Before any import the gallery's tiles are the folder's cards, which have no row: the
    // viewer opened on one steps to its neighbours all the same, newest first, and stops at
    // the ends.
    void viewerStepsThroughTheFolderCards()
    {
        QTemporaryDir dir;
        const QString folder = dir.path();
        for (int k : { 0, 1, 2 })
            QVERIFY(testsupport::writeAll(cardPath(folder, k), solidJpeg(QSize(40, 30), Qt::red)));
        LogModel empty;
        GalleryModel g(&empty, folder);
        g.setShelf(listShelf(folder));
        QCOMPARE(tileCalls(g), (QStringList { u"R2AB"_s, u"R1AB"_s, u"R0AB"_s }));
        QCOMPARE(g.idAt(0), RowId(-1));

        CardSteps steps(&g, -1, cardPath(folder, 1));
        auto card = steps.step(1);
        QVERIFY(card);
        QCOMPARE(card->path, cardPath(folder, 0));
        QCOMPARE(card->caption, u"R0AB (01.05.2016 10:00)"_s);
        QVERIFY(!steps.step(1));
        QCOMPARE(steps.step(-1)->path, cardPath(folder, 1));
        QCOMPARE(steps.step(-1)->path, cardPath(folder, 2));
        QVERIFY(!steps.step(-1));
        QVERIFY(!CardSteps(&g, -1, dir.filePath(u"gone.jpg"_s)).step(1));
    }

    // --- Cache --------------------------------------------------------------------------

    // --- Before any import: the cards of the folder -------------------------------------

    // Three cards: two the archive knows, one it does not (a "/" call, read back from its file
    // name), beside files that are no cards. Newest QSO first; the archive's call, band, mode and
    // comment where it knows the card.
    void shelfTilesComeFromFolderAndArchive()
    {
        NewCards newCards;
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"R1ABC"_s);
        QDir().mkpath(folder);
        const QString older = CardFile::filePath(folder, u"dl1ab"_s, u"201003070905"_s);
        const QString newer = CardFile::filePath(folder, u"UA3A"_s, u"201201010000"_s);
        const QString nameOnly = CardFile::filePath(folder, u"EA8/DL2XY"_s, u"201105052359"_s);
        for (const QString &p : { older, newer, nameOnly })
            QVERIFY(testsupport::writeAll(p, solidJpeg(QSize(40, 30), Qt::red)));
        QVERIFY(testsupport::writeAll(dir.filePath(u"R1ABC/notes.txt"_s), "x"));
        QVERIFY(testsupport::writeAll(dir.filePath(u"R1ABC/R1AA_2010.jpg"_s), "x"));
        ConfirmationArchive archive;
        const QDate day(2026, 12, 17);
        archive.addInboxLine(QStringView(u"<CALL:5>DL1AB<QSO_DATE:8>20100307<TIME_ON:6>090500<BAND:3>20m"
                                         u"<MODE:3>SSB<QSLMSG:11>Спасибо, 73<EOR>"),
            day);
        archive.addInboxLine(
            QByteArrayView("<CALL:4>UA3A<QSO_DATE:8>20120101<TIME_ON:4>0000<BAND:3>40M<MODE:2>CW<EOR>"), day);
        archive.addInboxLine(
            QByteArrayView("<CALL:5>R9XYZ<QSO_DATE:8>20110505<TIME_ON:4>2359<BAND:3>10M<MODE:2>CW<EOR>"),
            day);

        std::vector<ShelfCard> cards = listShelf(folder);
        QCOMPARE(int(cards.size()), 3);
        annotateShelf(cards, archive);

        LogModel empty; // a grid before any import
        bool hints = true;
        GalleryModel g(&empty, folder, &newCards, [&hints] { return hints; });
        QVERIFY(g.showsShelf());
        g.setShelf(std::move(cards));
        QCOMPARE(tileCalls(g), (QStringList { u"UA3A"_s, u"EA8/DL2XY"_s, u"DL1AB"_s }));
        const auto at = [&g](int tile, int role) { return g.data(g.index(tile), role).toString(); };
        QCOMPARE(at(0, GalleryModel::BandModeRole), u"40M  CW"_s);
        QCOMPARE(at(1, GalleryModel::BandModeRole), QString()); // known by its name only
        QCOMPARE(at(1, GalleryModel::WhenRole), u"05.05.2011 23:59"_s);
        QCOMPARE(at(2, GalleryModel::BandModeRole), u"20M  SSB"_s);
        QCOMPARE(at(2, Qt::ToolTipRole), u"Спасибо, 73"_s);
        QCOMPARE(at(2, GalleryModel::CaptionRole), u"DL1AB (07.03.2010 09:05)"_s);
        QCOMPARE(at(2, GalleryModel::PathRole), older);
        QCOMPARE(g.data(g.index(2), GalleryModel::RowIdRole).toInt(), -1);
        // A screen reader reads a tile as its captions say it.
        QCOMPARE(at(2, Qt::AccessibleTextRole), u"DL1AB, 07.03.2010 09:05, 20M, SSB"_s);
        QCOMPARE(at(1, Qt::AccessibleTextRole), u"EA8/DL2XY, 05.05.2011 23:59"_s);

        // A tile dragged out is its card file.
        std::unique_ptr<QMimeData> drag(g.mimeData({ g.index(0), g.index(2) }));
        QVERIFY(drag);
        QCOMPARE(drag->urls(), (QList<QUrl> { QUrl::fromLocalFile(newer), QUrl::fromLocalFile(older) }));
        QVERIFY(g.flags(g.index(0)) & Qt::ItemIsDragEnabled);

        // Stored by this run of the program: marked, and alone under "Только новые".
        QVERIFY(!g.data(g.index(1), GalleryModel::NewRole).toBool());
        newCards.note(nameOnly);
        QVERIFY(g.data(g.index(1), GalleryModel::NewRole).toBool());
        QCOMPARE(at(1, Qt::AccessibleTextRole), u"EA8/DL2XY, 05.05.2011 23:59, новая"_s);
        g.setOnlyNew(true);
        QCOMPARE(tileCalls(g), QStringList { u"EA8/DL2XY"_s });
        g.setOnlyNew(false);
        QCOMPARE(g.rowCount(), 3);

        // The first rows of an import: the tiles follow the grid from then on.
        QVERIFY(testsupport::writeAll(cardPath(folder, 2), solidJpeg(QSize(40, 30), Qt::blue)));
        empty.appendRows(std::vector<LogRow> { logRow(1, u"Y"_s), logRow(2, u"N"_s) });
        QVERIFY(!g.showsShelf());
        QCOMPARE(tileCalls(g), QStringList { u"R2AB"_s });
    }

    // Every card file of the folder is a tile, also one copied in by hand whose name holds a
    // line break (not on Windows, whose names cannot hold one).
    void shelfListsOddNames_data()
    {
        QTest::addColumn<QString>("call");
        QTest::newRow("plain") << u"R1AB"_s;
        QTest::newRow("blank") << u"R1 AB"_s;
#ifndef Q_OS_WIN
        QTest::newRow("line break") << u"R1\nAB"_s;
        QTest::newRow("line break at the end") << u"R1AB\n"_s;
        QTest::newRow("carriage return") << u"R1\rAB"_s;
#endif
    }
    void shelfListsOddNames()
    {
        QFETCH(QString, call);
        QTemporaryDir dir;
        // Named as the user named it (the program itself writes no control character).
        const QString odd = dir.path() + QDir::separator() + call + u"_201003070905.jpg"_s;
        const QString plain = CardFile::filePath(dir.path(), u"UA3A"_s, u"201201010000"_s);
        QVERIFY(testsupport::writeAll(odd, solidJpeg(QSize(40, 30), Qt::red)));
        QVERIFY(testsupport::writeAll(plain, solidJpeg(QSize(40, 30), Qt::red)));
        const std::vector<ShelfCard> cards = listShelf(dir.path());
        QCOMPARE(int(cards.size()), 2);
        QCOMPARE(cards[1].path, odd);
        LogModel empty;
        GalleryModel g(&empty, dir.path());
        g.setShelf(listShelf(dir.path()));
        QCOMPARE(g.rowCount(), 2);
        QCOMPARE(g.pathAt(1), odd);
        const QString shown = g.data(g.index(1), GalleryModel::CallRole).toString();
        QVERIFY2(std::none_of(shown.cbegin(), shown.cend(), [](QChar c) { return c.unicode() < 0x20; }),
            qPrintable(shown)); // one line on the tile and in the viewer's title
    }

    void cardFileNamesReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("when");
        QTest::newRow("plain") << u"R1ABC_201003070905.jpg"_s << u"R1ABC"_s << u"2010-03-07 09:05"_s;
        QTest::newRow("slashes") << u"EA8-DL1AB-P_199912312359.JPG"_s << u"EA8/DL1AB/P"_s
                                 << u"1999-12-31 23:59"_s;
        QTest::newRow("underscore in the call")
            << u"R1_AB_201003070905.jpg"_s << u"R1_AB"_s << u"2010-03-07 09:05"_s;
        QTest::newRow("no stamp") << u"R1ABC.jpg"_s << QString() << QString();
        QTest::newRow("no valid time") << u"R1ABC_201013070905.jpg"_s << QString() << QString();
        QTest::newRow("no call") << u"_201003070905.jpg"_s << QString() << QString();
        QTest::newRow("other kind") << u"R1ABC_201003070905.png"_s << QString() << QString();
        QTest::newRow("line break in the call, copied in by hand")
            << u"R1\nAB_201003070905.jpg"_s << u"R1_AB"_s << u"2010-03-07 09:05"_s;
    }
    void cardFileNamesReadBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, call);
        QFETCH(QString, when);
        QString gotCall;
        QDateTime gotWhen;
        QCOMPARE(readCardFileName(name, gotCall, gotWhen), !call.isEmpty());
        if (!call.isEmpty()) {
            QCOMPARE(gotCall, call);
            QCOMPARE(gotWhen.toString(u"yyyy-MM-dd HH:mm"_s), when);
            if (!name.contains(u'\n')) // the program never names a file so
                QCOMPARE(CardFile::fileName(gotCall, CardFile::qsoStamp(gotWhen)).toLower(), name.toLower());
        }
    }

    void cacheDecodesWhatIsWanted()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(u"good.jpg"_s), bad = dir.filePath(u"bad.jpg"_s);
        QVERIFY(testsupport::writeAll(good, solidJpeg(QSize(528, 336), Qt::red)));
        QVERIFY(testsupport::writeAll(bad, "not a picture"));
        ThumbnailCache cache(QSize(200, 128));
        QSignalSpy ready(&cache, &ThumbnailCache::ready);
        QCOMPARE(cache.state(good), ThumbnailCache::State::Missing);
        cache.want({ good, bad }, {});
        QVERIFY(cache.state(good) != ThumbnailCache::State::Missing);
        QTRY_COMPARE(ready.size(), 2);
        QCOMPARE(cache.state(good), ThumbnailCache::State::Ready);
        QCOMPARE(cache.image(good).size(), QSize(200, 127));
        QCOMPARE(cache.state(bad), ThumbnailCache::State::Failed);
        QVERIFY(cache.image(bad).isNull());

        // A card written anew: the old picture is gone at once, never shown again.
        QVERIFY(testsupport::writeAll(good, "now broken"));
        cache.forget(good);
        QCOMPARE(cache.state(good), ThumbnailCache::State::Missing);
        cache.want({ good }, {});
        QTRY_COMPARE(cache.state(good), ThumbnailCache::State::Failed);

        // Another size: everything made for the old one goes.
        cache.setBox(QSize(400, 255));
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.bytes(), 0);
    }

    // A card that could not be read is tried again once its file has changed (replaced by a
    // good copy, made readable again), and only then: an unchanged failure is not decoded anew.
    void cacheTriesAFailedCardAgainOnceItChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("readsNow");
        QTest::newRow("replaced by a good copy") << u"replace"_s << true;
        QTest::newRow("unchanged") << QString() << false;
        QTest::newRow("made readable again") << u"permissions"_s << true;
    }
    void cacheTriesAFailedCardAgainOnceItChanged()
    {
        QFETCH(QString, change);
        QFETCH(bool, readsNow);
        QTemporaryDir dir;
        const QString card = dir.filePath(u"card.jpg"_s);
        const bool permissions = change == u"permissions";
        QVERIFY(
            testsupport::writeAll(card, permissions ? solidJpeg(QSize(528, 336), Qt::red) : "not a picture"));
        if (permissions) {
            QVERIFY(QFile::setPermissions(card, QFileDevice::WriteOwner));
            if (QFile(card).open(QIODevice::ReadOnly))
                QSKIP("this user reads files without read permission (root): the card never fails");
        }
        ThumbnailCache cache(QSize(200, 128));
        cache.want({ card }, {});
        QTRY_COMPARE(cache.state(card), ThumbnailCache::State::Failed);

        if (change == u"replace")
            QVERIFY(testsupport::writeAll(card, solidJpeg(QSize(528, 336), Qt::green)));
        if (permissions)
            QVERIFY(QFile::setPermissions(card, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        cache.retryFailed();
        if (!readsNow) {
            QCOMPARE(cache.state(card), ThumbnailCache::State::Failed);
            QCOMPARE(cache.pendingCount(), 0);
            return;
        }
        cache.want({ card }, {});
        QTRY_COMPARE(cache.state(card), ThumbnailCache::State::Ready);
        QCOMPARE(cache.image(card).size(), QSize(200, 127));
    }

    void cacheStaysWithinItsBudget()
    {
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 40; ++i) {
            paths << dir.filePath(u"c%1.jpg"_s.arg(i));
            QVERIFY(testsupport::writeAll(
                paths.last(), solidJpeg(QSize(528, 336), QColor::fromHsv(i * 9, 200, 200))));
        }
        const QSize box(200, 128);
        const qint64 perTile = qint64(box.width()) * box.height() * 4;
        ThumbnailCache cache(box, 10 * perTile);
        // Scroll through all of them, four shown at a time, the next eight wanted ahead.
        for (int first = 0; first + 4 <= paths.size(); first += 4) {
            cache.want(paths.mid(first, 4), paths.mid(first + 4, 8));
            QTRY_COMPARE(cache.pendingCount(), 0);
            for (int i = first; i < first + 4; ++i)
                QCOMPARE(cache.state(paths[i]), ThumbnailCache::State::Ready);
            QVERIFY2(cache.bytes() <= cache.budget(), qPrintable(QString::number(cache.bytes())));
            QVERIFY(cache.count() <= 10);
        }
        // Those far behind went first.
        QCOMPARE(cache.state(paths[0]), ThumbnailCache::State::Missing);
    }

    // The cards shown stay while shown, even past the budget; once others are shown, those
    // before stay only as far as the budget left beside the new ones reaches.
    void cacheKeepsShownCards_data()
    {
        QTest::addColumn<int>("budgetTiles");
        QTest::addColumn<int>("keptAfter");
        QTest::newRow("shown ones past the budget") << 2 << 0;
        QTest::newRow("room for some after") << 6 << 2;
        QTest::newRow("room for all after") << 10 << 4;
    }
    void cacheKeepsShownCards()
    {
        QFETCH(int, budgetTiles);
        QFETCH(int, keptAfter);
        QTemporaryDir dir;
        QStringList paths;
        for (int i = 0; i < 8; ++i) {
            paths << dir.filePath(u"c%1.jpg"_s.arg(i));
            QVERIFY(testsupport::writeAll(
                paths.last(), solidJpeg(QSize(528, 336), QColor::fromHsv(i * 40, 200, 200))));
        }
        const QSize box(200, 128);
        ThumbnailCache cache(box, budgetTiles * qint64(box.width()) * box.height() * 4);
        const QStringList before = paths.mid(0, 4), after = paths.mid(4);
        const auto ready = [&](const QStringList &some) {
            return int(std::count_if(some.cbegin(), some.cend(),
                [&](const QString &path) { return cache.state(path) == ThumbnailCache::State::Ready; }));
        };
        cache.want(before, {});
        QTRY_COMPARE(cache.pendingCount(), 0);
        QCOMPARE(ready(before), 4);
        cache.want(after, before);
        QTRY_COMPARE(cache.pendingCount(), 0);
        QCOMPARE(ready(after), 4);
        QCOMPARE(ready(before), keptAfter);
        QCOMPARE(cache.count(), 4 + keptAfter);
        QVERIFY(cache.bytes() <= std::max(cache.budget(), 4 * qint64(cache.image(after[0]).sizeInBytes())));
    }
};

// Supplies main() with an application object, so this suite is a program of its own and needs no
// run function.
QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
