#include "view/CardViewer.h"

#include "common/Messages.h"
#include "common/JpegFile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <exception>
#include <functional>
#include <utility>

// The picture centred and never scaled: a larger card shows its middle part, a smaller one
// lies centred on the window's own colour.
class CardViewer::CardView : public QWidget
{
public:
    using QWidget::QWidget;
    QImage image;
    std::function<void()> onDoubleClick;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (image.isNull())
            return;
        QPainter p(this);
        p.drawImage(QPoint((width() - image.width()) / 2, (height() - image.height()) / 2), image);
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onDoubleClick)
            onDoubleClick();
    }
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
}  // namespace

CardViewer::CardViewer(QWidget *parent)
    : QDialog(parent)
{
    setFixedSize(544, 352);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_cardView = new CardView(this);
    m_cardView->setGeometry(8, 8, 528, 336);
    m_cardView->onDoubleClick = [this] { onCardDoubleClicked(); };

    m_buttonFrame = new LeftTopFrame(this);
    m_buttonFrame->setGeometry(447, 316, 89, 28);

    m_closeButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                                QStringLiteral("Закрыть"), this);
    m_closeButton->setGeometry(455, 323, 85, 25);
    // The only control that takes the focus, so Enter closes the window.
    m_closeButton->setDefault(true);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);
}

QImage CardViewer::picture() const
{
    return m_cardView->image;
}

void CardViewer::showEvent(QShowEvent *event)
{
    prepareShowing();
    QDialog::showEvent(event);
}

void CardViewer::prepareShowing()
{
    m_cardView->setToolTip(m_hints ? QStringLiteral("Двойной клик мышкой закрывает окно") : QString());
    m_closeButton->setToolTip(m_hints ? QStringLiteral("Закрыть окно просмотра") : QString());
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
    if (!loadCard())
        return QDialog::Rejected;
    m_loaded = true;
    return QDialog::exec();
}

bool CardViewer::loadCard()
{
    try {
        m_cardView->image = decodeJpegFile(m_cardPath);
        return true;
    } catch (const std::exception &e) {
        // Never the previous card under the new caption.
        m_cardView->image = QImage();
        m_cardView->update();
        showError(QString::fromUtf8(e.what()));
        return false;
    }
}

void CardViewer::onCardDoubleClicked()
{
    m_cardView->image = QImage();
    m_cardView->update();
    accept();
}
