// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card viewer: one stored card in a small window. Created once and reused; the caller sets
// the card, the caption and the hints, then runs exec(). A card that cannot be read is reported
// and the window does not open (exec() returns Rejected). At its first size the card is shown
// unscaled; the user may make the window larger (or maximise it), and the card then fits it
// (CardFit). Given a way to step, <-/-> and Page Up/Page Down show the previous/next card.
#include <QDialog>
#include <QImage>

#include <functional>
#include <optional>

class QPushButton;
class QWidget;

class CardViewer : public QDialog
{
    Q_OBJECT
public:
    explicit CardViewer(QWidget *parent = nullptr);

    void setCardPath(const QString &path) { m_cardPath = path; } // shown at the next showing
    void setHints(bool on) { m_hints = on; } // the hint switch, taken at every showing

    QImage picture() const; // what the viewer shows now (null when cleared)
    QSize pictureSize() const; // the size it is painted at now

    struct Card
    {
        QString path;
        QString caption;
    };
    // The card `delta` places away from the one shown (-1 previous, +1 next), or nothing at
    // either end. Taken for the next exec() only.
    using Stepper = std::function<std::optional<Card>(int delta)>;
    void setStepper(Stepper stepper) { m_stepper = std::move(stepper); }

    int exec() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void prepareShowing();
    void step(int delta);
    void placeParts();
    void onCardDoubleClicked();
    bool loadCard(); // false: reported, picture cleared

    bool m_loaded = false; // exec() has read the card for the showing that follows
    class CardView;
    CardView *m_cardView;
    QWidget *m_buttonFrame;
    QPushButton *m_closeButton;
    QString m_cardPath;
    bool m_hints = false;
    Stepper m_stepper;
};
