/*
 * Presents the program's HTML description in a dialog sized after the main window. FormCreate()
 * fills the browser once from the constructor, and FormShow() prepares title, geometry and focus
 * at every showing. The strip with the close button starts hidden; eventFilter() shows it when the
 * mouse enters an inner widget, and leaveEvent() hides it again. placeControls() does the layout
 * by hand, both for a showing and for a resize.
 */
#include "info/uShowDoc.h"

#include "common/VersionInfo.h"
#include "common/uCommon.h"
#include "version.h"

#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>

TfrmShowDoc::TfrmShowDoc(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(679, 426);

    pnText = new QFrame(this);
    pnText->setObjectName(QStringLiteral("pnText"));
    pnText->setFrameStyle(QFrame::Box | QFrame::Plain);
    pnText->setBackgroundRole(QPalette::Base);
    pnText->setAutoFillBackground(true);

    edDoc = new QTextBrowser(pnText);
    edDoc->setObjectName(QStringLiteral("edDoc"));
    edDoc->setFrameShape(QFrame::NoFrame);
    edDoc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edDoc->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    edDoc->setReadOnly(true);
    // Selectable with the mouse, never editable, never a caret: no keyboard selection (which
    // would show a cursor) and a zero-width cursor in case the style draws one anyway.
    edDoc->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    edDoc->setCursorWidth(0);
    edDoc->setOpenExternalLinks(true);

    pnButton = new QWidget(pnText);
    pnButton->setObjectName(QStringLiteral("pnButton"));
    pnButton->setBackgroundRole(QPalette::Base);
    pnButton->setAutoFillBackground(true);
    pnButton->resize(105, 41);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), pnButton);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setGeometry(10, 8, 85, 25);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // Installed after all these widgets exist, since eventFilter() reads edDoc. The inner widgets
    // take the Enter events, so the dialog's own handlers would not see them.
    for (QWidget *w : {static_cast<QWidget *>(pnText), static_cast<QWidget *>(edDoc),
                       edDoc->viewport(), pnButton})
        w->installEventFilter(this);

    FormCreate();
}

void TfrmShowDoc::FormCreate()
{
    // Loaded once: the document is part of the program and does not change while it runs.
    QFile file(QStringLiteral(":/doc/description.html"));
    QString html;
    // A failed open is not reported: the replacements below then find nothing and the page stays
    // blank.
    if (file.open(QIODevice::ReadOnly))
        html = QString::fromUtf8(file.readAll());
    const VersionInfo info;
    // Placeholders are matched exactly, including case, so the names here and in the document must
    // change together.
    html.replace(QStringLiteral("{ProductName}"), info.productName().toHtmlEscaped())
        .replace(QStringLiteral("{ProductVersion}"), info.productVersion().toHtmlEscaped())
        .replace(QStringLiteral("{FileVersion}"), info.fileVersion().toHtmlEscaped())
        .replace(QStringLiteral("{ExeDate}"), GetExeDate(QStringLiteral("ddddd")).toHtmlEscaped())
        .replace(QStringLiteral("{ServiceSite}"), QStringLiteral(QUORVANE_SERVICE_SITE).toHtmlEscaped());
    edDoc->setHtml(html);
}

void TfrmShowDoc::showEvent(QShowEvent *event)
{
    // Geometry is settled first, so the base class finds the dialog already placed.
    FormShow();
    QDialog::showEvent(event);
}

void TfrmShowDoc::FormShow()
{
    const VersionInfo info;
    setWindowTitle(u"Описание " + info.productName() + u' ' + info.productVersion());
    // Nearly covers the main window, whatever size it has now.
    if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr) {
        // For a main window of 1000 by 700 the dialog becomes 986 by 650; for one only 180 wide,
        // 166 is raised to 200.
        setFixedSize(qMax(main->width() - 14, 200), qMax(main->height() - 50, 150));
        // The main window's geometry is in screen coordinates while rect() starts at zero, so the
        // difference of the centres is the new top left corner.
        move(main->geometry().center() - rect().center());
    } else {
        // Without a parent the current size is kept, at first the 679 by 426 of the constructor,
        // and the user cannot change it.
        setFixedSize(size());
    }
    placeControls();
    pnButton->hide();
    edDoc->setFocus();
}

void TfrmShowDoc::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeControls();
}

void TfrmShowDoc::placeControls()
{
    pnText->setGeometry(rect().adjusted(5, 5, -5, -5));
    // Leaves out the frame's own line, so the browser does not paint over it.
    const QRect inside = pnText->contentsRect();
    // Only the left edge moves, giving the text a small margin there while the scroll bar stays at
    // the right border.
    edDoc->setGeometry(inside.adjusted(5, 0, 0, 0));
    // In front of the document at its lower left corner.
    pnButton->move(1, pnText->height() - pnButton->height() - 1);
    // Both are children of pnText and overlap, so the strip has to be put on top to be visible and
    // clickable.
    pnButton->raise();
}

// Runs for every Enter event of a filtered widget, so it may be called again while the strip is
// already up; that changes nothing but the focus. With the focus on the button, Enter and Space
// work at once.
void TfrmShowDoc::mouseEntered()
{
    pnButton->show();
    btnClose->setFocus();
}

void TfrmShowDoc::FormMouseLeave()
{
    pnButton->hide();
    // Gives the keyboard back to the document, so that keys such as Page Down scroll it.
    edDoc->setFocus();
}

void TfrmShowDoc::leaveEvent(QEvent *event)
{
    FormMouseLeave();
    QDialog::leaveEvent(event);
}

void TfrmShowDoc::keyPressEvent(QKeyEvent *event)
{
    // Only the button (Enter, Space) or the window's close box closes the description.
    if (event->key() == Qt::Key_Escape) {
        // Ends the handling before QDialog can reject the dialog; other keys still reach the base
        // class.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TfrmShowDoc::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed here and still goes on to the widget it was meant for.
    if (event->type() == QEvent::Enter)
        mouseEntered();
    else if (watched == edDoc->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // Only the text area reacts to a double click; on the strip or the frame it does nothing
        // here.
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
