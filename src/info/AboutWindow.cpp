// SPDX-License-Identifier: GPL-3.0-or-later
#include "info/AboutWindow.h"

#include "common/SystemInfo.h"
#include "common/VersionInfo.h"
#include "info/LicenseNotice.h"
#include "info/MailLink.h"
#include "view/Accessibility.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// The label panel: tooltip background inside a flat rounded border 3 pixels wide.
class RoundedPanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    // The panel paints itself from its palette each time, so a change of colour scheme shows at
    // the next repaint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(palette().color(QPalette::Mid), 3));
        p.setBrush(palette().color(QPalette::ToolTipBase));
        // A pen's stroke lies half on each side of its path, so the rectangle is drawn in by 1.5,
        // half the pen's 3 pixels. In the 265 x 96 panel the path runs from 1.5 to 263.5 across
        // and the stroke ends exactly at 0 and 265; without this the outer half would be clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 6, 6);
    }
};

// The text takes the tooltip text colour because the panel behind it is filled with the tooltip
// background; the two must change together to stay readable. No size is set here: the caller fixes
// one or calls adjustSize() once the text is in.
QLabel *label(QWidget *parent, int x, int y)
{
    auto *l = new QLabel(parent);
    l->move(x, y);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::ToolTipText));
    l->setPalette(pal);
    return l;
}
} // namespace

// Only what stays the same between showings is set here, at fixed coordinates without a layout;
// the version texts, the licence line, the hint and the position come from fillIn() at each
// showing.
AboutWindow::AboutWindow(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(u"О программе..."_s);
    // The designed 504 x 120, and a line below for the licence.
    setFixedSize(504, 152);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setGeometry(12, 11, 96, 96);
    m_iconLabel->setAlignment(Qt::AlignCenter);
    m_iconLabel->setPixmap(QPixmap(u":/images/quorvane.png"_s));

    m_buttonFrame = new RoundedPanel(this);
    m_buttonFrame->setGeometry(123, 11, 265, 96);
    m_productLabel = label(m_buttonFrame, 16, 12);
    QFont bold = m_productLabel->font();
    bold.setBold(true);
    m_productLabel->setFont(bold);
    m_commentLabel = label(m_buttonFrame, 16, 29);
    m_commentLabel->setFixedSize(233, 28);
    m_commentLabel->setWordWrap(true);
    m_commentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_versionLabel = label(m_buttonFrame, 16, 57);
    m_versionLabel->setObjectName(u"versionLabel"_s);
    m_copyrightLabel = label(m_buttonFrame, 16, 71);

    m_mailPicture = new QLabel(this);
    m_mailPicture->setObjectName(u"mailPicture"_s);
    m_mailPicture->setGeometry(404, 19, 87, 32);
    m_mailPicture->setAlignment(Qt::AlignCenter);
    m_mailPicture->setPixmap(QPixmap(u":/images/mail.png"_s));
    // The pointing hand while the mouse is over the picture, the default cursor elsewhere.
    m_mailPicture->setCursor(Qt::PointingHandCursor);
    // A QLabel has no signal for a double click or a key press, so both are caught in
    // eventFilter().
    m_mailPicture->installEventFilter(this);
    // A link for the keyboard and a screen reader too: Tab reaches it, Enter or Space opens it.
    Accessibility::setRole(m_mailPicture, QAccessible::Link);
    // Focus comes by Tab only, so a click on the picture does not take it from the button.
    m_mailPicture->setFocusPolicy(Qt::TabFocus);
    m_mailPicture->setAccessibleName(u"Написать письмо автору"_s);
    m_iconLabel->setAccessibleName(QString()); // the program's icon says nothing of its own

    m_okButton = new QPushButton(u"Закрыть"_s, this);
    m_okButton->setGeometry(404, 69, 87, 30);
    m_okButton->setDefault(true);
    // The picture was created before the button and would come first in the Tab order; this puts
    // it after.
    setTabOrder(m_okButton, m_mailPicture);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);

    m_licenseLabel = new QLabel(this);
    m_licenseLabel->setObjectName(u"licenseLabel"_s);
    m_licenseLabel->setGeometry(12, 116, 480, 30);
    m_licenseLabel->setWordWrap(true);
    m_licenseLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_licenseLabel->setTextFormat(Qt::RichText);
    m_licenseLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // The lambda looks m_openLink up when a link is clicked. Connecting the member itself would
    // copy it now, while it is still empty, and would miss a later setLinkOpener().
    connect(m_licenseLabel, &QLabel::linkActivated, this, [this](const QString &link) { m_openLink(link); });

    // The mail program runs on its own; whether it could be started is not examined.
    m_openLink = [](const QString &text) { QDesktopServices::openUrl(QUrl(text, QUrl::TolerantMode)); };
    m_programFolder = QCoreApplication::applicationDirPath();
#ifdef Q_OS_UNIX
    // Elsewhere the path stays empty, which licenseNoticeHtml() takes as having no second place to
    // look.
    m_packageCopyright = u"/usr/share/doc/quorvane/copyright"_s;
#endif
}

// Serves the mail picture and the licence links alike. The function must be callable: it is called
// without a test for an empty one.
void AboutWindow::setLinkOpener(std::function<void(const QString &)> opener)
{
    m_openLink = std::move(opener);
}

// The paths are read by fillIn(), so a change made while the window is open shows at the next
// showing.
void AboutWindow::setLicenseFiles(const QString &programFolder, const QString &packageCopyright)
{
    m_programFolder = programFolder;
    m_packageCopyright = packageCopyright;
}

void AboutWindow::showEvent(QShowEvent *event)
{
    // Runs before the window appears, so texts and position are already right when it is first
    // drawn.
    fillIn();
    QDialog::showEvent(event);
}

void AboutWindow::fillIn()
{
    const VersionInfo info;
    m_productLabel->setText(info.productName() + u' ' + info.productVersion());
    // These labels have no layout to resize them, so each is fitted again after its text changes,
    // or a longer text would be cut off.
    m_productLabel->adjustSize();
    m_commentLabel->setText(info.comments());
    m_versionLabel->setText(u"Release " + info.fileVersion() + u" (" + executableDate(u"ddddd, t"_s) + u')');
    m_versionLabel->adjustSize();
    m_copyrightLabel->setText(info.legalCopyright());
    m_copyrightLabel->adjustSize();
    m_licenseLabel->setText(licenseNoticeHtml(m_programFolder, m_packageCopyright));
    m_mailPicture->setToolTip(m_hints ? u"Отправка письма автору\nдвойным кликом мышки"_s : QString());
    m_mailPicture->setAccessibleDescription(u"Новое письмо автору в почтовой программе"_s);
    // Centre is put on centre: rect().center() of 504 x 152 is (251, 75), so a main window centred
    // at (600, 450) puts this one at (349, 375). Without a parent the position is left as it is.
    if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr)
        move(main->geometry().center() - rect().center());
    // An earlier showing may have left the focus on the picture; each one starts at the button
    // again.
    m_okButton->setFocus();
}

bool AboutWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_mailPicture && event->type() == QEvent::MouseButtonDblClick) {
        onMailPictureDoubleClicked();
        return true;
    }
    if (watched == m_mailPicture && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            onMailPictureDoubleClicked();
            // The key must stop here: a label ignores it, and it would go on to QDialog, where
            // Enter presses the default button and closes the window.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::onMailPictureDoubleClicked()
{
    // The link is built anew at each activation, so it carries the values of that moment and not
    // those of the showing.
    m_openLink(mailLinkText(currentMailLinkValues()));
}
