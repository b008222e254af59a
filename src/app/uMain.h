#pragma once
// The main window: one tab per account with its log grid, the menu and the status bar.
// Command handlers stay short and hand the work to the subsystem that owns the command.
#include "cards/CardRunCommand.h"
#include "common/VersionInfo.h"
#include "log/ImportOperation.h"
#include "settings/Settings.h"
#include "view/LogModel.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class BackgroundOperation;
class GalleryWindow;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class ServiceClient;
class LogGrid;
class MeterWidget;
class TfrmAbout;
class TfrmConf;
class TfrmShowDoc;
class TfrmShowJpg;
class TtplMain;
class UpdateAllCommand;

class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    // Creating the window reads the settings file (FormCreate).
    explicit TfrmMain(const QString &settingsPath = Settings::defaultPath(), QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The other windows, created after this one; the tabs need the template grid.
    void attachWindows(TfrmAbout *about, TfrmConf *conf, TtplMain *tpl, TfrmShowJpg *showJpg,
                       TfrmShowDoc *showDoc);

    Settings settings;  // CommonSettings and the six account lists
    VersionInfo infMain;
    QString settingsPath;

    // Per account, in account order (= tab order).
    std::vector<LogGrid *> Grids;
    QStringList Filters;
    std::vector<int> NumRead;
    std::vector<int> NumLoad;

    // Menu (public for the tests).
    QMenu *mmFile = nullptr, *mmShowRec = nullptr, *mmQSL = nullptr, *N2 = nullptr, *mmHelp = nullptr;
    QAction *mmLoad = nullptr, *mmLoadNew = nullptr, *N1 = nullptr, *mmFilterAll = nullptr,
            *mmFilterChecked = nullptr, *mmFilterUnchecked = nullptr, *mmFilterError = nullptr,
            *mmSaveCSV = nullptr, *mmExit = nullptr, *mmLoadQSL = nullptr, *eQSLmark = nullptr,
            *AllQSLmark = nullptr, *eQSLunmark = nullptr, *AllQSLunmark = nullptr, *eQSLshow = nullptr,
            *mmConf = nullptr, *mmUnique = nullptr, *mmAbout = nullptr, *mmShowHints = nullptr,
            *mmShowDoc = nullptr, *mmUpdateAll = nullptr, *mmGallery = nullptr;

    // Status bar.
    QLabel *stpnHint = nullptr, *stpnTimeOut = nullptr, *stpnQty = nullptr, *stpFilter = nullptr;
    MeterWidget *mtrMain = nullptr;
    QProgressBar *pgbMain = nullptr;
    QTabWidget *pgcMain = nullptr;

    TfrmConf *frmConf() const { return m_conf; }
    TfrmShowJpg *frmShowJpg() const { return m_showJpg; }
    GalleryWindow *gallery() const;  // the open gallery, if any

    int currentAccount() const;  // -1 without tabs
    bool LogLoaded(int t) const;
    LogGrid *currentGrid() const;

    void BuildAccountTabs();
    void ClearAccountTabs();
    void pgcMainPageChange();
    void UpdateShowItem();
    void UpdateMarkItems();

    // Commands.
    void mmConfClick();
    void mmUniqueClick();
    void mmShowHintsClick();
    void mmAboutClick();
    void mmShowDocClick();
    void mmFilterAllClick();
    void mmFilterCheckedClick();
    void mmFilterUncheckedClick();
    void mmFilterErrorClick();
    void eQSLmarkClick();
    void eQSLunmarkClick();
    void AllQSLmarkClick();
    void AllQSLunmarkClick();
    void GridClickCell(LogGrid *grid, int row, int column);
    void eQSLshowClick();
    void mmSaveCSVClick();
    void mmLoadClick();
    void mmLoadNewClick();
    void mmLoadQSLClick();
    void N1Click();
    void mmUpdateAllClick();
    void mmGalleryClick();

    void LoadADIFlog(bool NewOnly);
    // The import's work, run on the operation's thread (tests put a failing one in its place).
    std::function<ImportOutcome(ServiceClient &, const ImportParams &, const ImportEvents &)> importRunner =
        [](ServiceClient &client, const ImportParams &params, const ImportEvents &events) {
            return runImport(client, params, events);
        };

    // Tells why a command is refused while an import or a card run works on an account
    // (account -1: on any account).
    bool refuseWhileBusy(int account = -1);
    // Tells that the account's stored password could not be read and must be typed again.
    bool refuseUnreadablePassword(int account);
    bool anyOperationRunning() const;
    BackgroundOperation *operationOf(int account) const { return m_ops.value(account); }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createMenu();
    void createStatusBar();
    void applyFilter(MarkFilter filter, const QString &text);
    void applyFilterTo(int account, MarkFilter filter, const QString &text);
    void setMarkOfCurrent(bool checked);
    void setMarkOfAll(bool checked);
    void fitAllColumns();
    LogModel *prepareImport(int account);
    void finishImport(int account, const ImportOutcome &outcome);
    CardRunTarget cardRunTarget(int account);
    friend class UpdateAllCommand;  // the window's side of "Получить новое для всех"
    void showCard(const QString &path, const QString &caption);

    TfrmAbout *m_about = nullptr;
    TfrmConf *m_conf = nullptr;
    TtplMain *m_tpl = nullptr;
    TfrmShowJpg *m_showJpg = nullptr;
    TfrmShowDoc *m_showDoc = nullptr;
    QHash<int, BackgroundOperation *> m_ops;  // the import or card run working on an account
    std::shared_ptr<std::atomic<bool>> m_stopLoad = std::make_shared<std::atomic<bool>>(false);  // StopLoad
    bool m_cardRunActive = false;
    UpdateAllCommand *m_updateAll = nullptr;
    int m_cardRunAccount = -1;  // the card run's account while m_cardRunActive
    QPointer<GalleryWindow> m_gallery;  // the open gallery, of one account
    bool m_shown = false;
    bool m_closing = false;  // the settings are being written: results taken, no messages
};
