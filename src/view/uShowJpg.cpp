#include "view/uShowJpg.h"

#include "common/uCommon.h"
#include "view/JpegView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyle>

#include <exception>
#include <functional>
#include <utility>

// The picture centred and never scaled: a larger card shows its middle part, a smaller one
// lies centred on the window's own colour.
class TfrmShowJpg::CardView : public QWidget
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

TfrmShowJpg::TfrmShowJpg(QWidget *parent)
    : QDialog(parent)
{
    setFixedSize(544, 352);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    imgQSL = new CardView(this);
    imgQSL->setGeometry(8, 8, 528, 336);
    imgQSL->onDoubleClick = [this] { imgQSLDblClick(); };

    RzPanel1 = new LeftTopFrame(this);
    RzPanel1->setGeometry(447, 316, 89, 28);

    RzBitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                                QStringLiteral("Закрыть"), this);
    RzBitBtn1->setGeometry(455, 323, 85, 25);
    // The only control that takes the focus, so Enter closes the window.
    RzBitBtn1->setDefault(true);
    connect(RzBitBtn1, &QPushButton::clicked, this, &QDialog::accept);
}

QImage TfrmShowJpg::picture() const
{
    return imgQSL->image;
}

void TfrmShowJpg::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfrmShowJpg::FormShow()
{
    imgQSL->setToolTip(hints ? QStringLiteral("Двойной клик мышкой закрывает окно") : QString());
    RzBitBtn1->setToolTip(hints ? QStringLiteral("Закрыть окно просмотра") : QString());
    if (QWidget *main = parentWidget() ? parentWidget()->window() : nullptr)
        move(main->geometry().center() - rect().center());
    RzBitBtn1->setFocus();
    if (!std::exchange(m_loaded, false))
        loadCard();
    imgQSL->update();
}

// The card is read before the window opens: one that cannot be read gets its message and no
// empty window under its caption.
int TfrmShowJpg::exec()
{
    if (!loadCard())
        return QDialog::Rejected;
    m_loaded = true;
    return QDialog::exec();
}

bool TfrmShowJpg::loadCard()
{
    try {
        imgQSL->image = decodeJpegFile(QSLfile);
        return true;
    } catch (const std::exception &e) {
        // Never the previous card under the new caption.
        imgQSL->image = QImage();
        imgQSL->update();
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return false;
    }
}

void TfrmShowJpg::imgQSLDblClick()
{
    imgQSL->image = QImage();
    imgQSL->update();
    accept();
}
