// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/CardViewer.h"

#include "cards/JpegFile.h"
#include "common/Messages.h"
#include "common/UserError.h"
#include "view/Accessibility.h"
#include "view/CardFit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>

#include <exception>
#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

// The picture centred on the window's own colour, at the size CardFit gives: at the first size
// unscaled (a larger card shows its middle part), otherwise fitted to the area.
class CardViewer::CardView : public QWidget
{
public:
    using QWidget::QWidget;
    QImage image;
    std::function<void()> onDoubleClick;

    QSize shownSize() const { return CardFit::shownSize(image.size(), size()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (image.isNull())
            return;
        const QSize shown = shownSize();
        const QImage &picture = shown == image.size() ? image : scaled(shown);
        QPainter p(this);
        p.drawImage(QPoint((width() - picture.width()) / 2, (height() - picture.height()) / 2), picture);
    }
    // Smoothly scaled once per card and size, not at every paint.
    const QImage &scaled(QSize shown)
    {
        if (m_scaledFrom != image.cacheKey() || m_scaled.size() != shown) {
            m_scaled = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            m_scaledFrom = image.cacheKey();
        }
        return m_scaled;
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick();
    }

private:
    QImage m_scaled;
    qint64 m_scaledFrom = 0;
};

namespace {
// A flat frame with a one-pixel line on its left and top sides only.
class LeftTopFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::Dark));
        p.drawLine(0, 0, width() - 1, 0);
        p.drawLine(0, 0, 0, height() - 1);
    }
};
} // namespace

CardViewer::CardViewer(QWidget *parent)
    : QDialog(parent)
{
    // The first size is the smallest: the card area and the button keep their places there.
    setMinimumSize(544, 352);
    resize(544, 352);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);

    m_cardView = new CardView(this);
    m_cardView->setObjectName(u"cardPicture"_s);
    Accessibility::setRole(m_cardView, QAccessible::Graphic);
    m_cardView->onDoubleClick = [this] { onCardDoubleClicked(); };

    m_buttonFrame = new LeftTopFrame(this);

    m_closeButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), u"Закрыть"_s, this);
    // The only control that takes the focus, so Enter closes the window.
    m_closeButton->setDefault(true);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    const std::pair<Qt::Key, int> steps[]
        = { { Qt::Key_Left, -1 }, { Qt::Key_PageUp, -1 }, { Qt::Key_Right, 1 }, { Qt::Key_PageDown, 1 } };
    for (const auto &keyStep : steps) {
        auto *shortcut = new QShortcut(QKeySequence(keyStep.first), this);
        const int delta = keyStep.second;
        connect(shortcut, &QShortcut::activated, this, [this, delta] { step(delta); });
    }
    placeParts();
}

// The card area keeps its 8-pixel margin, the button its place at the bottom right corner.
void CardViewer::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    placeParts();
}

void CardViewer::placeParts()
{
    const int w = width(), h = height();
    m_cardView->setGeometry(8, 8, w - 16, h - 16);
    m_buttonFrame->setGeometry(w - 97, h - 36, 89, 28);
    m_closeButton->setGeometry(w - 89, h - 29, 85, 25);
}

QImage CardViewer::picture() const
{
    return m_cardView->image;
}

QSize CardViewer::pictureSize() const
{
    return m_cardView->shownSize();
}

void CardViewer::showEvent(QShowEvent *event)
{
    prepareShowing();
    QDialog::showEvent(event);
}

void CardViewer::prepareShowing()
{
    m_cardView->setToolTip(m_hints ? u"Двойной клик мышкой закрывает окно"_s : QString());
    m_closeButton->setToolTip(m_hints ? u"Закрыть окно просмотра"_s : QString());
    if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr)
        move(main->geometry().center() - rect().center());
    m_closeButton->setFocus();
    if (!std::exchange(m_loaded, false))
        loadCard();
    m_cardView->update();
}

// The card is read before the window opens: one that cannot be read gets its message and no
// empty window under its caption.
int CardViewer::exec()
{
    // The way to step belongs to this showing: it may refer to things that live only as long.
    const Stepper stepper = std::exchange(m_stepper, {});
    if (!loadCard())
        return QDialog::Rejected;
    m_loaded = true;
    m_stepper = stepper;
    const int result = QDialog::exec();
    m_stepper = {};
    return result;
}

// At either end the card stays; a card that cannot be read is reported under its own caption.
void CardViewer::step(int delta)
{
    if (!m_stepper)
        return;
    const std::optional<Card> card = m_stepper(delta);
    if (!card)
        return;
    m_cardPath = card->path;
    setWindowTitle(card->caption);
    loadCard();
    m_cardView->update();
    // The focus stays on "Закрыть": a screen reader hears the new card as the window's new name.
    QAccessibleEvent named(this, QAccessible::NameChanged);
    Accessibility::announce(named);
}

bool CardViewer::loadCard()
{
    try {
        m_cardView->image = decodeJpegFile(m_cardPath);
        // The picture is named as the window is: the card's call sign and time.
        m_cardView->setAccessibleName(windowTitle());
        return true;
    } catch (const std::exception &e) {
        // Never the previous card under the new caption.
        m_cardView->image = QImage();
        m_cardView->setAccessibleName(QString());
        m_cardView->update();
        showError(errorText(e));
        return false;
    }
}

void CardViewer::onCardDoubleClicked()
{
    m_cardView->image = QImage();
    m_cardView->update();
    accept();
}
