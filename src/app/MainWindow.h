// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: one tab per account with its log grid, the menu and the status bar.
// Command handlers stay short and hand the work to the subsystem that owns the command.
#include "common/OperationTracker.h"
#include "common/VersionInfo.h"
#include "log/ImportOperation.h"
#include "log/LogModel.h"
#include "settings/Settings.h"
#include "view/CardRunView.h"
#include "view/StatusWidgets.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class Job;
class CardSteps;
class GalleryWindow;
class NewCards;
class StoredCards;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class AccountHint;
class ServiceClient;
class LogGrid;
class MeterWidget;
class AboutWindow;
class AccountsDialog;
class DescriptionWindow;
class CardViewer;
class LogGridFactory;
class UpdateAllCommand;
class WindowMemory;

// One account's tab: its log grid and what the last import of it left.
struct AccountTab
{
    LogGrid *grid = nullptr;
    QString filterText; // the filter pane's text while this tab is shown
    int recordsRead = 0; // records the last import read
    int rowsMade = 0; // rows it put into the grid
};

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // Creating the window reads the settings file.
    explicit MainWindow(const QString &settingsPath = Settings::defaultPath(), QWidget *parent = nullptr);
    ~MainWindow() override;

    // The grid factory, created after this window; the tabs need it.
    void attachWindows(LogGridFactory *gridFactory);

    // The settings as the window holds them; they are written when the window closes.
    Settings &settings() { return m_settings; }
    const Settings &settings() const { return m_settings; }

    // Per account, in account order (= tab order).
    int accountTabCount() const { return int(m_accountTabs.size()); }
    AccountTab &accountTab(int account) { return m_accountTabs.at(size_t(account)); }
    const AccountTab &accountTab(int account) const { return m_accountTabs.at(size_t(account)); }

    // The dialogs nobody sees at start-up are made when first needed, each once for the run and
    // owned by this window; these make them too.
    AccountsDialog *accountsDialog();
    CardViewer *cardViewer();
    AboutWindow *aboutWindow();
    DescriptionWindow *descriptionWindow();
    GalleryWindow *gallery() const; // the open gallery, if any
    WindowMemory *windowMemory() const { return m_memory; }

    // Brings the window to the front (another start of the program on the same settings).
    void comeForward();
    // The end of a long command while the user is in another program: the taskbar entry asks
    // for attention.
    void askForAttention();

    bool anyOperationRunning() const;
    // The import or card run working on the account, if any.
    Job *operationOf(int account) const;
    // What runs on which account and card folder.
    OperationTracker &tracker() { return *m_tracker; }

    // Shows the current tab's counts, filter and commands again (after its counts changed).
    void refreshForCurrentTab();

    // For the fronts of the window's jobs ("Получить новое для всех" among them).
    // The start of an import on the account: a fresh grid, counters at 0, a busy cursor; the
    // rows go to the returned model.
    LogModel *prepareImport(int account);
    // The closing steps of an import, in every case.
    void finishImport(int account, const ImportOutcome &outcome);
    void showTab(int account); // makes the account's tab the current one
    // The grid and status bar of the account as a card run works on them.
    CardRunTarget cardRunTarget(int account);
    const StatusPanes &statusPanes() const { return m_panes; }
    // The cards the card runs have stored since the program started.
    NewCards &newCards() { return *m_newCards; }
    // The Ctrl+C flag the window's card runs share.
    const std::shared_ptr<std::atomic<bool>> &stopFlag() const { return m_stopRequested; }
    // The settings are being written as the window closes: results are taken, no message shown.
    bool isClosing() const { return m_closing; }

    // The import's work, run on the operation's thread (a test puts a failing one in its place).
    using ImportRunner
        = std::function<ImportOutcome(ServiceClient &, const ImportParams &, const ImportEvents &)>;
    void setImportRunner(ImportRunner runner) { m_importRunner = std::move(runner); }

    // Where "Сохранить в формате ADIF" writes: the save dialog, or a test's answer (empty: cancel).
    using SaveFileAsker = std::function<QString(const QString &suggested)>;
    void setSaveFileAsker(SaveFileAsker asker) { m_askSaveFile = std::move(asker); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createMenu();
    void createStatusBar();

    int currentAccount() const; // -1 without tabs
    bool isLogLoaded(int account) const;
    LogGrid *currentGrid() const;
    void buildAccountTabs();
    void clearAccountTabs();
    void updateShowCardAction();
    void updateMarkActions();
    void fitAllColumns();

    // Commands.
    void editAccounts();
    void toggleUniqueCalls();
    void toggleHints();
    void showAbout();
    void showDescription();
    void showAllRows();
    void showMarkedRows();
    void showUnmarkedRows();
    void showFailedRows();
    void markCurrentRow();
    void unmarkCurrentRow();
    void markAllRows();
    void unmarkAllRows();
    void onGridCellClicked(LogGrid *grid, int row, int column);
    void showCurrentCard();
    void saveCsv();
    void saveAdif();
    void downloadAll();
    void downloadNew();
    void fetchCards();
    void stopDownload();
    void updateAll();
    void showGallery();
    void updateGalleryAction();
    void showRowMenu(LogGrid *grid, const QPoint &pos);

    void importLog(bool newOnly);
    void finishCardRun(int account, const CardRunResult &result);
    void applyFilter(MarkFilter filter, const QString &text);
    void applyFilterTo(int account, MarkFilter filter, const QString &text);
    void setMarkOfCurrent(bool checked);
    void setMarkOfAll(bool checked);
    // The viewer on a card of `grid`; ←/→ step through `steps`. Opened from the gallery it
    // stays above it and hands the gallery back the card the user ended on.
    void showCard(const QString &path, const QString &caption, LogGrid *grid, CardSteps &steps,
        GalleryWindow *gallery = nullptr);
    void showGalleryCard(const QString &path, const QString &caption);

    // Tells why a command is refused while a job works on the account or its card folder
    // (account -1: while any job runs); a card run refuses while any other card run goes too.
    bool refuseWhileBusy(int account = -1, bool cardRun = false);
    // Tells that the account's stored password could not be read and must be typed again.
    bool refuseUnreadablePassword(int account);

    Settings m_settings;
    QString m_settingsPath;
    VersionInfo m_versionInfo;
    std::vector<AccountTab> m_accountTabs;
    ImportRunner m_importRunner; // empty: the import's own work

    QMenu *m_logMenu = nullptr, *m_showRowsMenu = nullptr, *m_cardsMenu = nullptr, *m_settingsMenu = nullptr,
          *m_helpMenu = nullptr;
    QAction *m_downloadAllAction = nullptr, *m_downloadNewAction = nullptr, *m_updateAllAction = nullptr,
            *m_stopAction = nullptr, *m_showAllAction = nullptr, *m_showMarkedAction = nullptr,
            *m_showUnmarkedAction = nullptr, *m_showFailedAction = nullptr, *m_saveCsvAction = nullptr,
            *m_saveAdifAction = nullptr, *m_exitAction = nullptr, *m_fetchCardsAction = nullptr,
            *m_markAction = nullptr, *m_markAllAction = nullptr, *m_unmarkAction = nullptr,
            *m_unmarkAllAction = nullptr, *m_showCardAction = nullptr, *m_galleryAction = nullptr,
            *m_accountsAction = nullptr, *m_uniqueCallsAction = nullptr, *m_aboutAction = nullptr,
            *m_hintsAction = nullptr, *m_descriptionAction = nullptr;

    StatusPanes m_panes;
    QTabWidget *m_tabs = nullptr;
    AccountHint *m_accountHint = nullptr;

    AboutWindow *m_aboutWindow = nullptr;
    AccountsDialog *m_accountsDialog = nullptr;
    LogGridFactory *m_gridFactory = nullptr;
    CardViewer *m_cardViewer = nullptr;
    DescriptionWindow *m_descriptionWindow = nullptr;
    OperationTracker *m_tracker = nullptr;
    // Ctrl+C: the import ends between records, the card run after the current card.
    std::shared_ptr<std::atomic<bool>> m_stopRequested = std::make_shared<std::atomic<bool>>(false);
    UpdateAllCommand *m_updateAll = nullptr;
    SaveFileAsker m_askSaveFile;
    QPointer<GalleryWindow> m_gallery; // the open gallery, of one account
    WindowMemory *m_memory = nullptr;
    bool m_firstTabs = true; // the tabs being built are the ones the window opens with
    StoredCards *m_storedCards = nullptr; // which cards each account's folder holds
    NewCards *m_newCards = nullptr; // which cards the card runs have stored since the start
    bool m_shown = false;
    bool m_closing = false; // the settings are being written: results taken, no messages
};
