// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoData.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace DemoData {
namespace {
// Invents the demo's QSOs and renders them as the log, pages and pictures that a service would
// send. generate draws the QSOs from a seeded random generator; inboxAdif writes them as ADIF
// text, and drawCard paints one that encode then compresses. The page functions fill fixed HTML
// with a few values. Nothing is kept between calls, but inboxPage and inboxFilePath must agree on
// the folder for each form, or the link on the page leads nowhere.
const char *const prefixes[] = { "DL", "UA", "RA", "R", "OK", "SP", "G", "F", "I", "EA", "JA", "W", "K", "VE",
    "UR", "YO", "HA", "LZ", "OH", "SM" };
const char *const bands[]
    = { "160M", "80M", "40M", "30M", "20M", "17M", "15M", "12M", "10M", "6M", "2M", "70CM" };
const char *const modes[] = { "SSB", "CW", "FM", "FT8", "RTTY", "PSK31" };
const char *const submodes[] = { "USB", "LSB", "FT4", "PSK63", "JS8" };
const char *const messages[] = { "TNX QSO 73!", "Thanks for the contact; 73 de",
    "Tnx \"FB\" QSO, hope to CU agn", "GL es HNY", "Спасибо за связь!" };

// The length counts UTF-8 bytes, not characters, and leaves out the closing blank. "Спасибо за
// связь!" has 17 characters but 31 bytes, so its tag is <QSLMSG:31>. With a type the tag reads
// like <QSO_DATE:8:D>.
QString fieldText(const char *name, const QString &value, const char *type = nullptr)
{
    const QByteArray utf8 = value.toUtf8();
    QString tag = u'<' + QString::fromLatin1(name) + u':' + QString::number(utf8.size());
    if (type)
        tag += u':' + QString::fromLatin1(type);
    return tag + u'>' + value + u' ';
}

// A quality of -1 leaves the choice to the image format's default.
QByteArray encode(const QImage &img, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, quality);
    return bytes;
}

QImage drawCard(const Qso &q, bool transparentCorner)
{
    QImage img(528, 336, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the background is filled before anything is drawn.
    img.fill(QColor(250, 246, 230));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 70, 140), 6));
    p.drawRect(10, 10, 508, 316);
    p.setFont(QFont(u"DejaVu Sans"_s, 40, QFont::Bold));
    p.drawText(QRect(20, 30, 488, 80), Qt::AlignCenter, q.call.toUpper());
    p.setFont(QFont(u"DejaVu Sans"_s, 14));
    p.setPen(Qt::black);
    p.drawText(
        QRect(20, 140, 488, 30), Qt::AlignCenter, u"QSO %1 UTC"_s.arg(q.qso.toString(u"yyyy-MM-dd HH:mm"_s)));
    // The submode takes the mode's place when there is one, the same rule by which the account
    // finds a card.
    p.drawText(QRect(20, 180, 488, 30), Qt::AlignCenter,
        u"%1  %2  RST %3"_s.arg(q.band, q.submode.isEmpty() ? q.mode : q.submode, q.rst));
    p.drawText(QRect(20, 230, 488, 60), Qt::AlignCenter | Qt::TextWordWrap, q.msg);
    // Painting ends here because the corner is written straight into the pixels. Drawing it with
    // the painter would blend a fully transparent colour and change nothing; setPixelColor
    // replaces the pixel, alpha included.
    p.end();
    if (transparentCorner) {
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                img.setPixelColor(x, y, QColor(255, 255, 255, 0));
    }
    return img;
}
} // namespace

std::vector<Qso> generate(int n, quint32 seed, double repeatShare, double submodeShare)
{
    // The seed fixes the run of random numbers, and each draw uses some up. Adding, removing or
    // moving a draw therefore changes the QSOs that follow, even for the same seed.
    QRandomGenerator rng(seed);
    std::vector<Qso> out;
    out.reserve(size_t(n));
    const QDateTime base(QDate(2015, 1, 1), QTime(0, 0));
    for (int i = 0; i < n; ++i) {
        Qso q;
        // The first QSO has no earlier call to repeat, so i > 0 is tested before drawing.
        if (i > 0 && rng.generateDouble() < repeatShare) {
            // The index lies between 0 and i - 1. Half of the repeats are turned to lower case,
            // and a copy of a lowered call stays lowered, so comparing calls must ignore letter
            // case.
            q.call = out[size_t(rng.bounded(i))].call;
            if (rng.bounded(2))
                q.call = q.call.toLower();
        } else {
            q.call = QString::fromLatin1(prefixes[rng.bounded(int(std::size(prefixes)))])
                + QString::number(rng.bounded(10)) + QChar(u'A' + rng.bounded(26))
                + QChar(u'A' + rng.bounded(26)) + QChar(u'A' + rng.bounded(26));
            // About one new call in 25 gets "/P", and one in 40 of the others gets "EA8/" in
            // front.
            if (rng.bounded(25) == 0)
                q.call += u"/P"_s;
            else if (rng.bounded(40) == 0)
                q.call = u"EA8/"_s + q.call;
        }
        // QSO i lies i hours after the base plus 0 to 2999 minutes: i = 2 with a draw of 90 gives
        // 03:30 on the first day. The list is therefore not sorted by time, and two QSOs may share
        // a minute. Seconds stay zero.
        q.qso = base.addSecs(qint64(i) * 3600 + rng.bounded(3000) * 60);
        q.band = QString::fromLatin1(bands[rng.bounded(int(std::size(bands)))]);
        q.mode = QString::fromLatin1(modes[rng.bounded(int(std::size(modes)))]);
        // Drawn independently of the mode, so a CW QSO can carry JS8 as its submode.
        if (rng.generateDouble() < submodeShare)
            q.submode = QString::fromLatin1(submodes[rng.bounded(int(std::size(submodes)))]);
        q.rst = q.mode == u"CW" || q.mode == u"RTTY" ? u"599"_s : u"59"_s;
        // The upper bound is excluded, so the digits run from 10 to 98 and the letter from a to x.
        q.grid = u"KO%1%2"_s.arg(rng.bounded(10, 99)).arg(QChar(u'a' + rng.bounded(24)));
        if (rng.bounded(3) == 0) {
            q.msg = QString::fromUtf8(messages[rng.bounded(int(std::size(messages)))]);
            // One message in 20 gets a tail of 150 equals signs, a long run without a blank to
            // wrap at.
            if (rng.bounded(20) == 0)
                q.msg += QString(150, u'=');
        }
        out.push_back(q);
    }
    return out;
}

QByteArray inboxAdif(const std::vector<Qso> &qsos, ServiceForm form)
{
    QString text;
    // Only an estimate to save reallocations; the text grows beyond it when needed.
    text.reserve(qsizetype(qsos.size()) * 200 + 400);
    // The lengths in both headers are written by hand and must follow their values: "eQSL.cc
    // DownloadInBox" has 21 characters.
    if (form == ServiceForm::Today)
        text += u"Received eQSLs for the demo account\r\n"
                u"for QSOs between 01-Jan-1900 and 31-Dec-2100\r\n"
                u"Generated on Tuesday, December 15, 2026 at 12:00 PM UTC\r\n"
                u"<PROGRAMID:21>eQSL.cc DownloadInBox\r\n"
                u"<ADIF_Ver:5>3.1.0\r\n"
                u"<EOH>\r\n";
    else
        text += u"ADIF 2 Export from eQSL.cc\r\n"
                u"Received eQSLs for the demo account\r\n"
                u"Generated on Tuesday, December 15, 2026 at 12:00 PM UTC\r\n"
                u"\r\n"
                u"<PROGRAMID:21>eQSL.cc DownloadInBox\r\n"
                u"<ADIF_Ver:1>2\r\n"
                u"<EOH>\r\n";
    for (const Qso &q : qsos) {
        text += fieldText("CALL", q.call);
        text += fieldText("QSO_DATE", q.qso.toString(u"yyyyMMdd"_s), "D");
        // Seconds are always written as 00, so 14:05 becomes "140500".
        text += fieldText("TIME_ON", q.qso.toString(u"HHmm"_s) + u"00");
        text += fieldText("BAND", q.band);
        text += fieldText("MODE", q.mode);
        if (!q.submode.isEmpty())
            text += fieldText("SUBMODE", q.submode);
        text += fieldText("RST_SENT", q.rst);
        text += fieldText("QSL_SENT", u"Y"_s);
        text += fieldText("QSL_SENT_VIA", u"E"_s);
        if (!q.msg.isEmpty())
            text += fieldText("QSLMSG", q.msg);
        text += fieldText("GRIDSQUARE", q.grid);
        text += u"<EOR>\r\n";
    }
    // The encoding must stay UTF-8, since fieldText counted its lengths in it.
    return text.toUtf8();
}

QByteArray inboxPage(const QString &fileName, ServiceForm form)
{
    // The links are relative to a page under /qslcard/: this one leads to
    // /qslcard/downloadedfiles/, the one with "../" below to /downloadedfiles/, as inboxFilePath
    // has it.
    if (form == ServiceForm::Earlier)
        return u"<HTML><HEAD><TITLE>eQSL.cc DownloadInBox</TITLE></HEAD><BODY>\r\n"
               "<H2>Your ADIF log file has been built</H2>\r\n"
               "<UL>\r\n<LI><A HREF=\"downloadedfiles/%1\">.ADI file</A>\r\n</UL>\r\n</BODY></HTML>\r\n"_s
                   .arg(fileName)
                   .toUtf8();
    // "DEMO_all.adi" becomes "DEMO_all", to which the page adds ".txt". A name with another ending
    // is kept whole.
    QString copy = fileName;
    if (copy.endsWith(u".adi", Qt::CaseInsensitive))
        copy.chop(4);
    return u"<HTML><HEAD><TITLE>eQSL.cc DownloadInBox</TITLE></HEAD><BODY>\r\n"
           "<CENTER><H3>Your ADIF log file has been built</H3></CENTER>\r\n"
           "<P>Right-click the links below and save the files:</P>\r\n"
           "<UL>\r\n<LI><A HREF=\"../downloadedfiles/%1\">.ADI file</A>\r\n"
           "<LI><A HREF=\"../downloadedfiles/%2.txt\">.TXT file</A>\r\n</UL>\r\n</BODY></HTML>\r\n"_s
               .arg(fileName, copy)
               .toUtf8();
}

QByteArray inboxFilePath(const QString &fileName, ServiceForm form)
{
    return (form == ServiceForm::Today ? "/downloadedfiles/" : "/qslcard/downloadedfiles/")
        + fileName.toUtf8();
}

// Serves two outcomes: a password accepted by the inbox check, and an inbox with nothing to
// deliver.
QByteArray noLogEntriesPage()
{
    return QByteArrayLiteral(
        "<HTML><BODY>\r\nYou have no log entries matching the criteria\r\n</BODY></HTML>\r\n");
}

QByteArray refusedPage()
{
    return QByteArrayLiteral("<HTML><BODY>\r\nError: No such Username/Password found\r\n</BODY></HTML>\r\n");
}

QByteArray memberPage(const QDate &from, const QDate &until)
{
    // The C locale keeps month names English, as in 01-Jan-2026, whatever language the system
    // uses.
    const QLocale c = QLocale::c();
    return (u"<HTML><BODY>\r\n<H1>Member information</H1>\r\n"
            u"Effective dates at this QTH:  "_s
        + c.toString(from, u"dd-MMM-yyyy"_s) + u" to  "_s + c.toString(until, u"dd-MMM-yyyy"_s)
        + u"\r\n</BODY></HTML>\r\n"_s)
        .toUtf8();
}

QByteArray notRegisteredPage()
{
    return QByteArrayLiteral(
        "<HTML><BODY>\r\nThat callsign is not registered with eQSL\r\n</BODY></HTML>\r\n");
}

// The path goes into the HTML unescaped, so it must hold no quotes or markup.
QByteArray cardPage(const QString &imagePath)
{
    return (u"<HTML><BODY>\r\n<CENTER><img src=\""_s + imagePath
        + u"\" alt=\"eQSL\" border=\"0\"></CENTER>\r\n</BODY></HTML>\r\n"_s)
        .toUtf8();
}

QByteArray cardNotFoundPage()
{
    return QByteArrayLiteral("<HTML><BODY>\r\nERROR - Sorry, we cannot find that QSO in the log of the "
                             "sender\r\n</BODY></HTML>\r\n");
}

QByteArray overloadPage()
{
    return QByteArrayLiteral(
        "<HTML><BODY>\r\nWarning: Processor Overload - please slow down\r\n</BODY></HTML>\r\n");
}

QByteArray cardPng(const Qso &qso)
{
    // PNG keeps the alpha channel, so the see-through corner survives.
    return encode(drawCard(qso, true), "PNG");
}

QByteArray cardJpeg(const Qso &qso)
{
    // JPEG has no alpha channel, so the card is drawn without the corner and converted to an
    // opaque format before it is compressed.
    return encode(drawCard(qso, false).convertToFormat(QImage::Format_RGB32), "JPG", 85);
}
} // namespace DemoData
