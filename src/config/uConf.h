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

class QTableWidget;

class TfrmConf : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmConf(CommonSettings &settings, QWidget *parent = nullptr);
    ~TfrmConf() override;

    int iTotAcct = 0;
    bool NeedSave = false;
    QTableWidget *acgAccts = nullptr;  // grid with 5 columns; row 0 of the spec is the header

    // Helpers for the hand-over (row r of the spec = table row r - 1).
    void setAccounts(const Settings &s);     // fills acgAccts and iTotAcct
    void takeAccounts(Settings &s) const;    // replaces the six lists from rows 1..iTotAcct
};
