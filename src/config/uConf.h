#pragma once
// The accounts dialog. Contract with the main window:
//  - before exec(): iTotAcct = n; acgAccts holds a header and n rows (1 empty row when n == 0):
//    column 0 login, 1 "from - until" or empty, 2 last date, 3 card folder, 4 password (hidden).
//    Use setAccounts()/accounts helpers or fill acgAccts directly.
//  - after exec(): NeedSave true only after "Сохранить"; the common settings it edits
//    (Quality, Timeout, Recommend, Autonamed, Storage) are already written into the
//    CommonSettings it was given, on every closing.
#include "settings/Settings.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class BackgroundOperation;
class BlinkLabel;
class DateField;
class FolderEdit;
class StepSpinBox;

class TfrmConf : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConf(CommonSettings &settings, QWidget *parent = nullptr);
    ~TfrmConf() override;

    int iTotAcct = 0;
    bool NeedSave = false;
    QTableWidget *acgAccts = nullptr; // 5 columns; its header row is the dialog's row 0

    // Hand-over helpers (the dialog's row r, counted from 1, is table row r - 1).
    void setAccounts(const Settings &s); // fills acgAccts and iTotAcct
    void takeAccounts(Settings &s) const; // replaces the six lists from rows 1..iTotAcct

    void RecomDirCheck();
    void AutoDirCheck();

    void done(int result) override;

Q_SIGNALS:
    // The account test ended and its outcome is shown (also after a message was closed).
    void accountTestFinished();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void FormClose();
    void acgAcctsRowChanging(int newRow);
    void btAddClick();
    void btModClick();
    void btDelClick();
    void btSaveClick();
    void btTestClick();
    void edLoginChange();
    void edStorageButtonClick();
    void edSaveToButtonClick();
    void speJpegQualityChange();
    void speTimeoutChange();
    void setHighlighted(QLabel *label, bool on);

    bool LoginListed(const QString &text) const;
    void ButtonsCheck();

    // Grid cells by the dialog's row numbers: row 1 is the first account.
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString &text);
    void writePanelInto(int row);
    void applyHints(bool on);

    struct TestRun;
    void finishTest();
    void abandonTest();

    CommonSettings &m_settings;
    int iCurAcct = 1;

    QLineEdit *edLogin;
    QLineEdit *edPassword;
    QPushButton *btTest;
    DateField *dtedLoadTo;
    QLineEdit *edPeriod;
    QLabel *lbLic;
    FolderEdit *edSaveTo;
    QPushButton *btAdd;
    QPushButton *btMod;
    QPushButton *btDel;
    FolderEdit *edStorage;
    QCheckBox *cbRecomDir;
    QCheckBox *cbAutoDir;
    StepSpinBox *speJpegQuality;
    QLabel *lbJpegEco;
    StepSpinBox *speTimeout;
    BlinkLabel *lbLoadQSL;
    QPushButton *btSave;
    QPushButton *btCancel;
    QGroupBox *gbAccount;

    std::unique_ptr<TestRun> m_test;
};
