#pragma once
// The card viewer: one stored card, unscaled, in a small fixed window. Created once and
// reused; the caller sets the card, the caption and the hints, then runs exec(). A card that
// cannot be read is reported and the window does not open (exec() returns Rejected).
#include <QDialog>
#include <QImage>

class QPushButton;
class QWidget;

class CardViewer : public QDialog
{
    Q_OBJECT
public:
    explicit CardViewer(QWidget *parent = nullptr);

    void setCardPath(const QString &path) { m_cardPath = path; }  // shown at the next showing
    void setHints(bool on) { m_hints = on; }  // the hint switch, taken at every showing

    QImage picture() const;  // what the viewer shows now (null when cleared)

    int exec() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void prepareShowing();
    void onCardDoubleClicked();
    bool loadCard();  // false: reported, picture cleared

    bool m_loaded = false;  // exec() has read the card for the showing that follows
    class CardView;
    CardView *m_cardView;
    QWidget *m_buttonFrame;
    QPushButton *m_closeButton;
    QString m_cardPath;
    bool m_hints = false;
};
