// SPDX-License-Identifier: GPL-3.0-or-later
#include "info/DescriptionWindow.h"

#include "common/SystemInfo.h"
#include "common/VersionInfo.h"
#include "version.h"

#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBrowser>

using namespace Qt::StringLiterals;

// The children are placed by hand in placeControls(), without a layout. The resize() below is
// harmless before they exist: a hidden window gets its resize event only when it is shown, and by
// then the pointers are set.
DescriptionWindow::DescriptionWindow(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(679, 426);

    m_textFrame = new QFrame(this);
    m_textFrame->setObjectName(u"textFrame"_s);
    m_textFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_textFrame->setBackgroundRole(QPalette::Base);
    m_textFrame->setAutoFillBackground(true);

    m_textBrowser = new QTextBrowser(m_textFrame);
    m_textBrowser->setObjectName(u"textBrowser"_s);
    m_textBrowser->setFrameShape(QFrame::NoFrame);
    // With no horizontal bar, lines have to wrap to the width of the window.
    m_textBrowser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textBrowser->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_textBrowser->setReadOnly(true);
    // Selectable with the mouse, never editable, never a caret: no keyboard selection (which
    // would show a cursor) and a zero-width cursor in case the style draws one anyway.
    m_textBrowser->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_textBrowser->setCursorWidth(0);
    m_textBrowser->setOpenExternalLinks(true);

    m_buttonPanel = new QWidget(m_textFrame);
    m_buttonPanel->setObjectName(u"buttonPanel"_s);
    // The panel lies over the text, so it needs an opaque background of the same colour.
    m_buttonPanel->setBackgroundRole(QPalette::Base);
    m_buttonPanel->setAutoFillBackground(true);
    m_buttonPanel->resize(105, 41);
    m_closeButton = new QPushButton(u"Закрыть"_s, m_buttonPanel);
    m_closeButton->setObjectName(u"closeButton"_s);
    m_closeButton->setGeometry(10, 8, 85, 25);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
    m_textBrowser->setAccessibleName(u"Описание программы"_s);
    m_closeButton->installEventFilter(this);

    // Enter events go to the widget under the mouse, so each child is watched. The viewport is
    // listed separately because it, and not the browser, receives the mouse events over the text.
    for (QWidget *w : { static_cast<QWidget *>(m_textFrame), static_cast<QWidget *>(m_textBrowser),
             m_textBrowser->viewport(), m_buttonPanel })
        w->installEventFilter(this);

    loadDocument();
}

void DescriptionWindow::loadDocument()
{
    // Loaded once: the document is part of the program and does not change while it runs.
    QFile file(u":/doc/description.html"_s);
    QString html;
    // If the resource cannot be opened, html stays empty and the window shows an empty page.
    if (file.open(QIODevice::ReadOnly))
        html = QString::fromUtf8(file.readAll());
    const VersionInfo info;
    // The values go into HTML, so they are escaped first: "A & B" is inserted as "A &amp; B". The
    // replacements run one after another over the whole text, so a placeholder may occur several
    // times.
    html.replace(u"{ProductName}"_s, info.productName().toHtmlEscaped())
        .replace(u"{ProductVersion}"_s, info.productVersion().toHtmlEscaped())
        .replace(u"{FileVersion}"_s, info.fileVersion().toHtmlEscaped())
        .replace(u"{ExeDate}"_s, executableDate(u"ddddd"_s).toHtmlEscaped())
        .replace(u"{ServiceSite}"_s, QStringLiteral(QUORVANE_SERVICE_SITE).toHtmlEscaped());
    m_textBrowser->setHtml(html);
}

void DescriptionWindow::showEvent(QShowEvent *event)
{
    placeOverMainWindow();
    QDialog::showEvent(event);
}

// Runs at each showing, before the window appears, so it follows a main window that was moved or
// resized in between.
void DescriptionWindow::placeOverMainWindow()
{
    const VersionInfo info;
    setWindowTitle(u"Описание " + info.productName() + u' ' + info.productVersion());
    // Nearly covers the main window, whatever size it has now.
    if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr) {
        // A main window of 1000 x 700 gives 986 x 650; one narrower than 214 or lower than 200
        // gives the minimum of 200 or 150.
        setFixedSize(qMax(main->width() - 14, 200), qMax(main->height() - 50, 150));
        move(main->geometry().center() - rect().center());
    } else {
        // Without a parent the current size is kept, at first the 679 x 426 of the constructor.
        setFixedSize(size());
    }
    placeControls();
    // The mouse may have been over the window when it was last closed; each showing starts without
    // the button and with the keys going to the text.
    m_buttonPanel->hide();
    m_textBrowser->setFocus();
}

void DescriptionWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeControls();
}

void DescriptionWindow::placeControls()
{
    m_textFrame->setGeometry(rect().adjusted(5, 5, -5, -5));
    const QRect inside = m_textFrame->contentsRect();
    m_textBrowser->setGeometry(inside.adjusted(5, 0, 0, 0));
    // In front of the document at its lower left corner.
    m_buttonPanel->move(1, m_textFrame->height() - m_buttonPanel->height() - 1);
    m_buttonPanel->raise();
}

// Runs again whenever the mouse passes from one watched child to another, so it must stay harmless
// when repeated. The focus goes to the button so that Space presses it.
void DescriptionWindow::mouseEntered()
{
    m_buttonPanel->show();
    m_closeButton->setFocus();
}

void DescriptionWindow::onMouseLeft()
{
    m_buttonPanel->hide();
    m_textBrowser->setFocus();
}

// Qt sends this to the window only when the mouse leaves it altogether, not when it passes onto a
// child, so the button does not flicker.
void DescriptionWindow::leaveEvent(QEvent *event)
{
    onMouseLeft();
    QDialog::leaveEvent(event);
}

void DescriptionWindow::keyPressEvent(QKeyEvent *event)
{
    // Only the button (Enter, Space) or the window's close box closes the description.
    if (event->key() == Qt::Key_Escape) {
        // QDialog would close the window on Escape; the event is accepted so that it goes no
        // further.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool DescriptionWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Tab and Shift+Tab move between the text and "Закрыть", which the keyboard brings out as the
    // mouse does (Escape still does nothing).
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Shift+Tab arrives as Key_Backtab. There are only two stops, so both directions do the
        // same.
        const bool tab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (tab && watched == m_textBrowser) {
            // The panel is shown first, since a button inside a hidden panel cannot take the focus
            // at once.
            m_buttonPanel->show();
            m_closeButton->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (tab && watched == m_closeButton) {
            m_textBrowser->setFocus(Qt::TabFocusReason);
            // While the mouse is over the window the button stays out, as mouseEntered() left it.
            // The focus has already moved, so hiding the panel does not make Qt choose another
            // place for it.
            if (!underMouse())
                m_buttonPanel->hide();
            return true;
        }
    }
    if (event->type() == QEvent::Enter)
        mouseEntered();
    else if (watched == m_textBrowser->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // A double click on the text closes the window like the button; it is consumed, so the
        // browser does not select a word.
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
