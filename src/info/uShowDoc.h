#pragma once
// The built-in user description: a read-only document that nearly covers the main window,
// with a close button that appears only while the mouse is over the window.
#include <QDialog>

class QFrame;
class QPushButton;
class QTextBrowser;

class TfrmShowDoc : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmShowDoc(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormMouseLeave();
    void mouseEntered();  // pnText, edDoc or pnButton
    void placeControls();

    QFrame *pnText;
    QTextBrowser *edDoc;
    QWidget *pnButton;
    QPushButton *btnClose;
};
