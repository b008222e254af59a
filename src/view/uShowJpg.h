#pragma once
// The card viewer: one stored card, unscaled, in a small fixed window. Created once and
// reused; the caller sets QSLfile, the caption and `hints`, then runs exec(). A card that
// cannot be read is reported and the window does not open (exec() returns Rejected).
#include <QDialog>
#include <QImage>

class QPushButton;
class QWidget;

class TfrmShowJpg : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmShowJpg(QWidget *parent = nullptr);

    QString QSLfile;     // the card to show at the next showing
    bool hints = false;  // the Hints setting, taken at every showing

    QImage picture() const;  // what imgQSL shows now (null when cleared)

    int exec() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void imgQSLDblClick();
    bool loadCard();  // false: reported, picture cleared

    bool m_loaded = false;  // exec() has read QSLfile for the showing that follows
    class CardView;
    CardView *imgQSL;
    QWidget *RzPanel1;
    QPushButton *RzBitBtn1;
};
