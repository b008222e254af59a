// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About window: name, version, build date and copyright of this program, and a picture
// that opens a feedback mail with diagnostic details on a double click.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class AboutWindow : public QDialog
{
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);

    void setHints(bool on) { m_hints = on; } // the hint switch, taken at every showing

    // Test hook: what the double click hands to the desktop (default: QDesktopServices).
    void setLinkOpener(std::function<void(const QString &)> opener);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillIn();
    void onMailPictureDoubleClicked();

    QLabel *m_iconLabel;
    QWidget *m_buttonFrame;
    QLabel *m_productLabel;
    QLabel *m_commentLabel;
    QLabel *m_versionLabel;
    QLabel *m_copyrightLabel;
    QLabel *m_mailPicture;
    QPushButton *m_okButton;
    std::function<void(const QString &)> m_openLink;
    bool m_hints = false;
};
