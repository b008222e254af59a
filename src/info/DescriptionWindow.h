// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in user description: a read-only document that nearly covers the main window,
// with a close button that appears only while the mouse is over the window.
#include <QDialog>

class QFrame;
class QPushButton;
class QTextBrowser;

class DescriptionWindow : public QDialog
{
    Q_OBJECT
public:
    explicit DescriptionWindow(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadDocument();
    void placeOverMainWindow();
    void onMouseLeft();
    void mouseEntered(); // m_textFrame, m_textBrowser or m_buttonPanel
    void placeControls();

    QFrame *m_textFrame;
    QTextBrowser *m_textBrowser;
    QWidget *m_buttonPanel;
    QPushButton *m_closeButton;
};
