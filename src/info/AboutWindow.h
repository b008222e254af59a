// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About window: name, version, build date and copyright of this program, and a picture
// that opens a feedback mail with diagnostic details on a double click; below, the licence and
// where its text and the shipped libraries' notices lie (links that open them).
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
    // Test hook: where the licence files are looked for (default: the executable's folder and,
    // on Linux, the package's copyright file).
    void setLicenseFiles(const QString &programFolder, const QString &packageCopyright);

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
    QLabel *m_licenseLabel;
    QPushButton *m_okButton;
    std::function<void(const QString &)> m_openLink;
    QString m_programFolder;
    QString m_packageCopyright;
    bool m_hints = false;
};
