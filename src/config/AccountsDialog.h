// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The accounts dialog. Contract with the main window:
//  - before exec(): setAccounts() fills the accounts table: a header and one row per account
//    (1 empty row without accounts): column 0 login, 1 "from - until" or empty, 2 last date,
//    3 card folder, 4 password (hidden).
//  - after exec(): needsSave() is true only after "Сохранить", and takeAccounts() gives the
//    accounts back; the common settings it edits (quality, time-out, the storage folder and its
//    two switches) are already written into the CommonSettings it was given, on every closing.
#include "settings/Settings.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class Job;
class BlinkLabel;
class DateField;
class FolderEdit;
class StepSpinBox;

class AccountsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit AccountsDialog(CommonSettings &settings, QWidget *parent = nullptr);
    ~AccountsDialog() override;

    // Hand-over (the dialog's row r, counted from 1, is table row r - 1).
    void setAccounts(const Settings &s);
    void takeAccounts(Settings &s) const; // replaces the accounts by the table's rows

    int accountCount() const { return m_accountCount; }
    bool needsSave() const { return m_needsSave; }

    void done(int result) override;

Q_SIGNALS:
    // The account test ended and its outcome is shown (also after a message was closed).
    void accountTestFinished();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyRecommendedFolder();
    void applyAutoNaming();
    void setUpAccountsTable();
    void resetForShowing();
    void applyOnClosing();
    void onAccountRowChanging(int newRow);
    void addAccount();
    void modifyAccount();
    void deleteAccount();
    void saveAndClose();
    void testAccount();
    void onLoginChanged();
    void chooseStorageFolder();
    void chooseCardFolder();
    void onQualityChanged();
    void onTimeoutChanged();
    void setHighlighted(QLabel *label, bool on);

    bool isLoginListed(const QString &text) const;
    void updateButtons();

    // Grid cells by the dialog's row numbers: row 1 is the first account.
    QString cell(int row, int col) const;
    void setCell(int row, int col, const QString &text);
    void writePanelInto(int row);
    void applyHints(bool on);

    struct TestRun;
    void finishTest();
    void abandonTest();

    CommonSettings &m_settings;
    int m_accountCount = 0;
    bool m_needsSave = false;
    QTableWidget *m_accountsTable = nullptr; // 5 columns; its header row is the dialog's row 0
    int m_currentRow = 1;

    QLineEdit *m_loginEdit;
    QLineEdit *m_passwordEdit;
    QPushButton *m_testButton;
    DateField *m_lastDownloadField;
    QLineEdit *m_periodEdit;
    QLabel *m_licenseLabel;
    FolderEdit *m_cardFolderEdit;
    QPushButton *m_addButton;
    QPushButton *m_modifyButton;
    QPushButton *m_deleteButton;
    FolderEdit *m_storageEdit;
    QCheckBox *m_recommendedCheck;
    QCheckBox *m_autoNameCheck;
    StepSpinBox *m_qualitySpin;
    QLabel *m_compressionLabel;
    StepSpinBox *m_timeoutSpin;
    BlinkLabel *m_timeoutHintLabel;
    QPushButton *m_saveButton;
    QPushButton *m_cancelButton;
    QGroupBox *m_accountGroup;

    std::unique_ptr<TestRun> m_test;
};
