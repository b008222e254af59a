// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's side of "Получить новое для всех" (Shift+Alt+N): UpdateAllJob shown on the tabs'
// grids and the status bar. The tab being worked on is shown, the status bar names the account
// and the step, Ctrl+C stops after the current card and skips the remaining accounts; at the end
// one message sums up every account. While it runs it holds every account and card folder.
#include "update/UpdateAllJob.h"

#include <QObject>

#include <memory>

class LogModel;
class MainWindow;

class UpdateAllCommand : public QObject, public UpdateRows
{
    Q_OBJECT
public:
    explicit UpdateAllCommand(MainWindow &main); // a child of the window
    ~UpdateAllCommand() override;

    void start();
    bool isRunning() const { return m_update.isRunning(); }
    UpdateAllJob &job() { return m_update; }

    CardRowSource &cardRows(int account) override; // UpdateRows, on the UI thread

    // While it runs: the status bar's text of the current step (the refresh shows it in
    // place of the filter's text); empty otherwise.
    QString statusText() const { return m_status; }
    // The text for a step: "RA1ABC (1 из 3): журнал" (the import), "... карточки" (the card run).
    static QString stepText(const QString &login, int account, int count, UpdateStep step);
    // Why another command is refused meanwhile, naming the account and the step that runs:
    // "Идет получение нового для всех: RA1ABC (1 из 3), загрузка изображений с сервера. ..."
    QString busyText() const;
    static QString busyText(const QString &login, int account, int count, UpdateStep step);

private:
    void stepStarted(int account, int count, UpdateStep step);
    void finished();

    MainWindow &m_main;
    UpdateAllJob m_update;
    std::unique_ptr<CardRowSource> m_rows;
    LogModel *m_model = nullptr; // the log the current import fills
    QString m_status;
    QString m_login; // the account being worked on, empty before its first step
    int m_account = 0;
    int m_count = 0;
    UpdateStep m_step = UpdateStep::Import;
};
