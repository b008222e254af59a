/*
 * Builds a small fixed-size dialog with an icon, a panel of texts, a mail picture and a close
 * button. The constructor places everything by coordinates, but the texts are filled in by
 * FormShow() at each showing, before the base class handles the event. A double click on the
 * picture passes through eventFilter() to imgAboutDblClick(), which builds the link and hands it
 * to the replaceable function openLink.
 */
#include "info/uAbout.h"

#include "common/VersionInfo.h"
#include "common/uCommon.h"
#include "info/MailLink.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

namespace {
// The label panel: tooltip background inside a flat rounded border 3 pixels wide.
class RoundedPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Mid), 3));
        p.setBrush(palette().color(QPalette::ToolTipBase));
        // The pen is centred on the path, so half its width, 1.5, is taken off each side to keep
        // the border inside the widget. A panel of 265 by 96 gets a path of 262 by 93.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
};

// Takes the tooltip text colour to match the background RoundedPanel paints. No layout manages the
// label, so the caller must either fix its size or call adjustSize() after setting the text.
QLabel *label(QWidget *parent, int x, int y)
{
    auto *l = new QLabel(parent);
    l->move(x, y);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    l->setPalette(pal);
    return l;
}
}  // namespace

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("О программе..."));
    setFixedSize(504, 120);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Image1 = new QLabel(this);
    Image1->setGeometry(12, 11, 96, 96);
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setPixmap(QPixmap(QStringLiteral(":/images/quorvane.png")));

    RzPanel1 = new RoundedPanel(this);
    RzPanel1->setGeometry(123, 11, 265, 96);
    lbProductName = label(RzPanel1, 16, 12);
    QFont bold = lbProductName->font();
    bold.setBold(true);
    lbProductName->setFont(bold);
    lbComment = label(RzPanel1, 16, 29);
    // The width is the panel's 265 less 16 on both sides. The height of 28 ends the comment at 29
    // + 28 = 57, where the version line starts, so a longer text is cut off and does not run into
    // it.
    lbComment->setFixedSize(233, 28);
    lbComment->setWordWrap(true);
    lbComment->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lbVersion = label(RzPanel1, 16, 57);
    lbVersion->setObjectName(QStringLiteral("lbVersion"));
    lbCopyright = label(RzPanel1, 16, 71);

    imgAbout = new QLabel(this);
    imgAbout->setObjectName(QStringLiteral("imgAbout"));
    imgAbout->setGeometry(404, 19, 87, 32);
    imgAbout->setAlignment(Qt::AlignCenter);
    imgAbout->setPixmap(QPixmap(QStringLiteral(":/images/mail.png")));
    // The pointing hand while the mouse is over the picture, the default cursor elsewhere.
    imgAbout->setCursor(Qt::PointingHandCursor);
    // QLabel has no signal for a double click, so the event is caught on its way to the picture.
    imgAbout->installEventFilter(this);

    btOK = new QPushButton(QStringLiteral("Закрыть"), this);
    btOK->setGeometry(404, 69, 87, 30);
    btOK->setDefault(true);
    connect(btOK, &QPushButton::clicked, this, &QDialog::accept);

    // The mail program runs on its own; whether it could be started is not examined.
    openLink = [](const QString &text) { QDesktopServices::openUrl(QUrl(text, QUrl::TolerantMode)); };
}

// Replaces the default opener entirely. The function must not be empty, since imgAboutDblClick()
// calls it without a check.
void TfrmAbout::setLinkOpener(std::function<void(const QString &)> opener)
{
    openLink = std::move(opener);
}

void TfrmAbout::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmAbout::FormShow()
{
    const VersionInfo info;
    lbProductName->setText(info.productName() + u' ' + info.productVersion());
    // The label keeps its old size when the text changes, so it is fitted again after each
    // setText().
    lbProductName->adjustSize();
    lbComment->setText(info.comments());
    lbVersion->setText(u"Release " + info.fileVersion() + u" ("
                       + GetExeDate(QStringLiteral("ddddd, t")) + u')');
    lbVersion->adjustSize();
    lbCopyright->setText(info.legalCopyright());
    lbCopyright->adjustSize();
    // An empty text removes a tooltip left from an earlier showing.
    imgAbout->setToolTip(hints ? QStringLiteral("Отправка письма автору\nдвойным кликом мышки") : QString());
    // Centres on the top-level window that holds the parent; without a parent the position is left
    // to Qt.
    if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr)
        move(main->geometry().center() - rect().center());
    btOK->setFocus();
}

bool TfrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == imgAbout && event->type() == QEvent::MouseButtonDblClick) {
        imgAboutDblClick();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmAbout::imgAboutDblClick()
{
    // The details are gathered at the moment of the click, not when the window opens.
    openLink(mailLinkText(currentMailLinkValues()));
}
