#pragma once
// The About window: name, version, build date and copyright of this program, and a picture
// that opens a feedback mail with diagnostic details on a double click.
#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;

class TfrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget *parent = nullptr);

    bool hints = false;  // the Hints setting, taken at every showing

    // Test hook: what the double click hands to the desktop (default: QDesktopServices).
    void setLinkOpener(std::function<void(const QString &)> opener);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormShow();
    void imgAboutDblClick();

    QLabel *Image1;
    QWidget *RzPanel1;
    QLabel *lbProductName;
    QLabel *lbComment;
    QLabel *lbVersion;
    QLabel *lbCopyright;
    QLabel *imgAbout;
    QPushButton *btOK;
    std::function<void(const QString &)> openLink;
};
