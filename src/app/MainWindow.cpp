// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/MainWindow.h"

#include "app/UpdateAllCommand.h"
#include "app/WindowMemory.h"
#include "cards/CardRunJob.h"
#include "cards/NewCards.h"
#include "common/DateText.h"
#include "common/Job.h"
#include "common/Messages.h"
#include "common/UserError.h"
#include "config/AccountsDialog.h"
#include "gallery/CardSteps.h"
#include "gallery/GalleryModel.h"
#include "gallery/GalleryWindow.h"
#include "gallery/StoredCards.h"
#include "info/AboutWindow.h"
#include "info/DescriptionWindow.h"
#include "log/ConfirmationArchive.h"
#include "log/ImportJob.h"
#include "log/ImportOperation.h"
#include "service/ServiceClient.h"
#include "update/AccountSteps.h"
#include "view/AccountHint.h"
#include "view/AdifExport.h"
#include "view/CardMenu.h"
#include "view/CardRunView.h"
#include "view/CardViewer.h"
#include "view/CsvExport.h"
#include "view/GridColumns.h"
#include "view/LogGrid.h"
#include "view/LogGridFactory.h"
#include "view/ShowCardAction.h"
#include "view/StatusWidgets.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
} // namespace

MainWindow::MainWindow(const QString &path, QWidget *parent)
    : QMainWindow(parent)
    , m_settingsPath(path)
{
    setObjectName(u"mainWindow"_s);
    m_tracker = new OperationTracker(this);
    // Caption from the version information, then the settings.
    setWindowTitle(m_versionInfo.productName() + u' ' + m_versionInfo.productVersion() + u" - "
        + m_versionInfo.comments());
    m_settings.load(m_settingsPath);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(3, 3, 3, 3);
    m_tabs = new QTabWidget(central);
    m_tabs->setObjectName(u"tabs"_s);
    m_tabs->setAccessibleName(u"Учетные записи"_s);
    m_tabs->setDocumentMode(false);
    // The keys are the grid's: a click on a tab leaves the focus with the grids, so that Ctrl+End,
    // the arrows and the space bar act on the log shown (Ctrl+Tab still changes the tab).
    m_tabs->tabBar()->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_tabs);
    setCentralWidget(central);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { refreshForCurrentTab(); });

    createMenu();
    createStatusBar();
    // In the tabs' place while there is no account.
    m_accountHint = new AccountHint(m_settingsMenu, m_accountsAction, central);
    layout->addWidget(m_accountHint);
    // Ctrl+G asks whether the account's folder holds cards; the answer is made off the UI thread.
    m_storedCards = new StoredCards(this);
    m_newCards = new NewCards(this);
    connect(m_storedCards, &StoredCards::listed, this, [this](const QString &folder) {
        const int t = currentAccount();
        if (t >= 0 && t < m_settings.accountCount() && m_settings.accounts[t].cardFolder == folder)
            updateGalleryAction();
    });
    resize(692, 454 + menuBar()->sizeHint().height());
    // Where the user left the window last time (a file of its own beside the settings file).
    m_memory = new WindowMemory(m_settingsPath, this);
    m_memory->restoreMainWindow(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::attachWindows(LogGridFactory *gridFactory)
{
    m_gridFactory = gridFactory;
}

// Kept off the way to the first frame: the user may never open these in a run.
AboutWindow *MainWindow::aboutWindow()
{
    if (!m_aboutWindow)
        m_aboutWindow = new AboutWindow(this);
    return m_aboutWindow;
}

AccountsDialog *MainWindow::accountsDialog()
{
    if (!m_accountsDialog)
        m_accountsDialog = new AccountsDialog(m_settings.common, this);
    return m_accountsDialog;
}

CardViewer *MainWindow::cardViewer()
{
    if (!m_cardViewer)
        m_cardViewer = new CardViewer(this);
    return m_cardViewer;
}

DescriptionWindow *MainWindow::descriptionWindow()
{
    if (!m_descriptionWindow)
        m_descriptionWindow = new DescriptionWindow(this);
    return m_descriptionWindow;
}

void MainWindow::createStatusBar()
{
    m_panes = addStatusPanes(statusBar());
}

// Hints are tool tips; they show only while the Hints setting is on.
static void applyHints(QWidget *root, bool on)
{
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const QVariant hint = w->property("hint");
        if (hint.isValid())
            w->setToolTip(on ? hint.toString() : QString());
    }
    for (QMenu *m : root->findChildren<QMenu *>())
        m->setToolTipsVisible(on);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The first showing: the tabs of the accounts.
    m_uniqueCallsAction->setChecked(m_settings.common.uniqueCalls);
    m_hintsAction->setChecked(m_settings.common.showHints);
    applyHints(this, m_settings.common.showHints);
    buildAccountTabs();
    m_panes.progress->setValue(0);
    updateShowCardAction();
    updateMarkActions();
    if (!m_settings.readError().isEmpty())
        showError(u"Файл настроек %1 не удалось прочитать: %2.\r\nОкно открыто без его учетных записей; "
                  "файл оставлен как есть и до конца работы не записывается."_s.arg(
                      QDir::toNativeSeparators(m_settingsPath), m_settings.readError()));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing: stop what still runs (its files are written atomically), then write the settings.
    QList<Job *> ops;
    for (const OperationTracker::Entry &e : m_tracker->entries()) {
        if (auto *op = qobject_cast<Job *>(e.job))
            ops << op;
    }
    for (Job *op : ops)
        op->requestStop();
    for (Job *op : ops)
        op->wait();
    // A run that ended just before may still have its last steps queued (the new "Last" date
    // among them): they are taken now, before the settings are written, without their
    // closing messages.
    m_closing = true;
    for (Job *op : ops)
        QCoreApplication::sendPostedEvents(op, QEvent::MetaCall);
    QString error, warning;
    if (!m_settings.save(m_settingsPath, &error, &warning))
        showError(u"Настройки не сохранены в файле "_s + m_settingsPath + u":\r\n"_s + error);
    else if (!warning.isEmpty())
        showError(warning);
    m_memory->save(this, currentGrid(), m_gallery);
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    fitAllColumns();
}

void MainWindow::fitAllColumns()
{
    for (const AccountTab &tab : m_accountTabs)
        fitColumns(tab.grid);
}

int MainWindow::currentAccount() const
{
    return m_tabs->count() == 0 ? -1 : m_tabs->currentIndex();
}

LogGrid *MainWindow::currentGrid() const
{
    const int t = currentAccount();
    return t >= 0 && t < int(m_accountTabs.size()) ? m_accountTabs[size_t(t)].grid : nullptr;
}

bool MainWindow::isLogLoaded(int t) const
{
    return t >= 0 && t < int(m_accountTabs.size()) && m_accountTabs[size_t(t)].recordsRead >= 1
        && m_accountTabs[size_t(t)].rowsMade >= 1;
}

void MainWindow::buildAccountTabs()
{
    const QSignalBlocker quiet(m_tabs); // the refresh below runs once, when all is in place
    m_panes.meter->setValue(0);
    m_accountTabs.clear();
    for (int i = 0; i < m_settings.accountCount(); ++i) {
        auto *page = new QWidget(m_tabs);
        page->setObjectName(u"accountTab%1"_s.arg(i));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(3, 3, 3, 3);
        LogGrid *grid = m_gridFactory->makeGrid(i, m_hintsAction->isChecked(), page);
        m_memory->restoreGrid(grid, m_firstTabs);
        layout->addWidget(grid);
        AccountTab tab;
        tab.grid = grid;
        m_accountTabs.push_back(tab);
        connect(grid, &LogGrid::checkBoxToggled, this, [this, grid](RowId id) {
            // The click on a check box does not move the current row by itself; the menu must
            // describe the row whose mark just changed, so it becomes the current one, on its
            // call-sign cell (on the mark cell Enter would show nothing).
            const int shown = grid->logModel()->shownRowOf(id);
            if (shown >= 0)
                grid->setCurrentIndex(grid->logModel()->index(shown, LogCol::Call));
            updateMarkActions();
        });
        grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &pos) { showRowMenu(grid, pos); });
        connect(grid, &LogGrid::cellDoubleClicked, this,
            [this, grid](int row, int column) { onGridCellClicked(grid, row, column); });
        // Users expect the menu to describe the row they are on.
        connect(grid, &LogGrid::currentRowChanged, this, [this] {
            updateShowCardAction();
            updateMarkActions();
        });
        grid->setAccessibleName(u"Журнал "_s + m_settings.accounts[i].login);
        m_tabs->addTab(page, m_settings.accounts[i].login);
    }
    m_firstTabs = false;
    m_accountHint->setVisible(m_tabs->count() == 0);
    m_tabs->setVisible(m_tabs->count() > 0);
    if (m_tabs->count() > 0)
        m_tabs->setCurrentIndex(0);
    refreshForCurrentTab();
    fitAllColumns();
}

void MainWindow::clearAccountTabs()
{
    m_memory->takeGrid(currentGrid()); // the new grids get the columns as the user left them
    const QSignalBlocker quiet(m_tabs);
    m_panes.meter->setValue(0);
    if (m_tabs->count() > 0)
        m_tabs->setCurrentIndex(0);
    while (m_tabs->count() > 0) {
        QWidget *page = m_tabs->widget(0);
        m_tabs->removeTab(0);
        delete page; // takes the grid with it
    }
    m_accountTabs.clear();
    m_panes.meter->setValue(0);
    m_panes.count->clear();
    m_panes.filter->clear();
}

void MainWindow::refreshForCurrentTab()
{
    const int t = currentAccount();
    if (t < 0 || t >= int(m_accountTabs.size()))
        return;
    m_accountTabs[size_t(t)].grid->setFocus();
    m_downloadAllAction->setEnabled(m_settings.accounts[t].isVerified());
    m_fetchCardsAction->setEnabled(isLogLoaded(t));
    updateGalleryAction();
    const int read = m_accountTabs[size_t(t)].recordsRead;
    m_panes.count->setText(
        read <= 0 ? QString() : u"%1 / %2"_s.arg(m_accountTabs[size_t(t)].rowsMade).arg(read));
    fitPaneWidth(m_panes.count, CountPaneWidth);
    m_panes.meter->setValue(m_accountTabs[size_t(t)].rowsMade >= 1 ? 1 : 0);
    updateShowCardAction();
    updateMarkActions();
    const QString updating = m_updateAll ? m_updateAll->statusText() : QString();
    m_panes.filter->setText(updating.isEmpty() ? m_accountTabs[size_t(t)].filterText : updating);
}

// "Галерея карточек": before any import, whenever the folder holds cards; with a log, when a
// shown row has its card. Answered from the folder's listing, which is made off the UI thread
// (until it is in, the command waits disabled).
void MainWindow::updateGalleryAction()
{
    const int t = currentAccount();
    if (t < 0 || t >= int(m_accountTabs.size()))
        return;
    const std::shared_ptr<CardFolderIndex> listing
        = m_storedCards->listing(m_settings.accounts[t].cardFolder);
    const LogModel &model = *m_accountTabs[size_t(t)].grid->logModel();
    m_galleryAction->setEnabled(listing
        && (GalleryModel::hasLog(model) ? GalleryModel::anyStoredCard(model, *listing, m_newCards)
                                        : !listing->isEmpty()));
}

static RowId currentRowId(LogGrid *grid)
{
    const QModelIndex idx = grid->currentIndex();
    return grid->logModel()->idAt(idx.isValid() ? idx.row() : 0);
}

void MainWindow::updateShowCardAction()
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    const RowId id = currentRowId(grid);
    LogModel *m = grid->logModel();
    if (id < 0 || m->cell(id, LogCol::Call).trimmed().isEmpty()) {
        m_showCardAction->setEnabled(false);
        return;
    }
    m_showCardAction->setEnabled(!m->isChecked(id));
}

void MainWindow::updateMarkActions()
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    const RowId id = currentRowId(grid);
    LogModel *m = grid->logModel();
    if (id < 0 || m->cell(id, LogCol::Call).trimmed().isEmpty())
        return;
    const bool checked = m->isChecked(id);
    m_markAction->setEnabled(!checked);
    m_unmarkAction->setEnabled(checked);
    m_showCardAction->setEnabled(m_markAction->isEnabled());
}

void MainWindow::editAccounts()
{
    if (refuseWhileBusy())
        return;
    AccountsDialog *dialog = accountsDialog();
    dialog->setAccounts(m_settings);
    clearAccountTabs();
    dialog->exec();
    if (dialog->needsSave())
        dialog->takeAccounts(m_settings);
    buildAccountTabs();
}

void MainWindow::toggleUniqueCalls()
{
    m_settings.common.uniqueCalls = m_uniqueCallsAction->isChecked();
}

void MainWindow::toggleHints()
{
    m_settings.common.showHints = m_hintsAction->isChecked();
    applyHints(this, m_settings.common.showHints);
    update();
}

void MainWindow::showAbout()
{
    AboutWindow *about = aboutWindow();
    about->setHints(m_settings.common.showHints);
    about->exec();
}

void MainWindow::showDescription()
{
    descriptionWindow()->exec();
}

void MainWindow::applyFilter(MarkFilter filter, const QString &text)
{
    applyFilterTo(currentAccount(), filter, text);
}

void MainWindow::applyFilterTo(int i, MarkFilter filter, const QString &text)
{
    if (i < 0 || i >= int(m_accountTabs.size()))
        return;
    m_accountTabs[size_t(i)].grid->applyFilter(filter);
    m_accountTabs[size_t(i)].filterText = text;
    refreshForCurrentTab();
}

void MainWindow::showAllRows()
{
    applyFilter(MarkFilter::All, {});
}
void MainWindow::showMarkedRows()
{
    applyFilter(MarkFilter::Checked, u"Фильтр: отмеченные"_s);
}
void MainWindow::showUnmarkedRows()
{
    applyFilter(MarkFilter::Unchecked, u"Фильтр: не отмеченные"_s);
}
void MainWindow::showFailedRows()
{
    applyFilter(MarkFilter::Error, u"Фильтр: ошибочные"_s);
}

void MainWindow::setMarkOfCurrent(bool checked)
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    const RowId id = currentRowId(grid);
    if (id >= 0 && grid->logModel()->isChecked(id) != checked)
        grid->logModel()->setChecked(id, checked);
    updateMarkActions();
}

void MainWindow::setMarkOfAll(bool checked)
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    // Only the rows the user sees: under a filter the hidden ones stay as they are.
    grid->logModel()->setAllShownChecked(checked);
    updateMarkActions();
}

void MainWindow::markCurrentRow()
{
    setMarkOfCurrent(true);
}
void MainWindow::unmarkCurrentRow()
{
    setMarkOfCurrent(false);
}
void MainWindow::markAllRows()
{
    setMarkOfAll(true);
}
void MainWindow::unmarkAllRows()
{
    setMarkOfAll(false);
}

GalleryWindow *MainWindow::gallery() const
{
    return m_gallery;
}

void MainWindow::comeForward()
{
    if (isMinimized())
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
    // A modal dialog or the gallery the user was in stays on top of the window.
    QWidget *top = QApplication::activeModalWidget();
    if (!top && m_gallery && m_gallery->isVisible())
        top = m_gallery;
    if (top) {
        top->raise();
        top->activateWindow();
    }
}

void MainWindow::askForAttention()
{
    // Only while the user is in another program: the gallery or the viewer in front is enough.
    if (!m_closing && !QApplication::activeWindow())
        QApplication::alert(this);
}

void MainWindow::downloadAll()
{
    importLog(false);
}
void MainWindow::downloadNew()
{
    importLog(true);
}

void MainWindow::importLog(bool newOnly)
{
    const int i = currentAccount();
    if (i < 0 || refuseWhileBusy(i) || refuseUnreadablePassword(i))
        return;
    LogModel *model = prepareImport(i);
    const ImportSetup setup = importSetup(m_settings, i, newOnly, m_uniqueCallsAction->isChecked());
    if (setup.error) {
        finishImport(i, {});
        showError(*setup.error);
        return;
    }
    auto *job = new ImportJob(setup.params, this);
    if (m_importRunner)
        job->setRunner(m_importRunner);
    // The import merges into the archive beside the account's card folder.
    m_tracker->add(job, OperationTracker::Kind::Import, { i }, { m_settings.accounts[i].cardFolder });
    connect(job, &ImportJob::meter, m_panes.meter, &MeterWidget::setValue);
    connect(job, &ImportJob::progress, m_panes.progress,
        [bar = m_panes.progress](int percent) { showProgressInSegments(bar, percent); });
    connect(job, &ImportJob::rowsReady, model,
        [model](const RowBatch &rows) { model->appendRows(std::move(*rows)); });
    connect(job, &ImportJob::finishedWith, this, [this, i, job](const ImportOutcome &outcome) {
        m_tracker->remove(job);
        job->deleteLater();
        finishImport(i, outcome);
        askForAttention();
        if (outcome.error && !m_closing)
            showError(*outcome.error);
        if (outcome.archiveNote && !m_closing)
            showMessage(*outcome.archiveNote);
    });
    // Ctrl+C stops the import too: the exchange in flight ends at once, the rows read stay.
    connect(m_stopAction, &QAction::triggered, job, &Job::requestStop);
    job->start();
}

// The start of an import on account i: a fresh grid (no sort, one empty row, row 1 current;
// rows a filter hid go as well), counters at 0, a busy cursor. The rows go to the returned model.
LogModel *MainWindow::prepareImport(int i)
{
    LogGrid *grid = m_accountTabs[size_t(i)].grid;
    LogModel *model = grid->logModel();
    model->removeSort();
    model->clear();
    grid->setCurrentIndex(model->index(0, 0));
    m_accountTabs[size_t(i)].rowsMade = 0;
    m_accountTabs[size_t(i)].recordsRead = 0;
    // The window stays usable during the import: a busy cursor rather than a blocking one.
    setCursor(Qt::BusyCursor);
    return model;
}

// The closing steps of an import, in every case.
void MainWindow::finishImport(int i, const ImportOutcome &outcome)
{
    if (i < int(m_accountTabs.size())) {
        m_accountTabs[size_t(i)].recordsRead = outcome.recordsRead;
        m_accountTabs[size_t(i)].rowsMade = outcome.rowsMade;
    }
    unsetCursor();
    m_panes.progress->setValue(0);
    m_panes.meter->setValue(0);
    if (i < m_tabs->count())
        m_tabs->setCurrentIndex(i);
    refreshForCurrentTab();
    if (LogGrid *grid = i < int(m_accountTabs.size()) ? m_accountTabs[size_t(i)].grid : nullptr) {
        if (outcome.rowsMade >= 1)
            m_memory->gridFilled(grid);
        fitColumns(grid);
    }
    if (i < m_settings.accountCount())
        m_storedCards->refresh(m_settings.accounts[i].cardFolder);
}
void MainWindow::fetchCards()
{
    const int q = currentAccount();
    // One card run at a time, whatever its account: runs share the Ctrl+C flag, and two of
    // them would double the pace the service is asked for.
    if (q < 0 || refuseWhileBusy(q, true) || refuseUnreadablePassword(q))
        return;
    m_stopRequested->store(false);
    setCursor(Qt::BusyCursor);

    const CardRunTarget target = cardRunTarget(q);
    CardRunParams params = cardRunParams(m_settings, q);
    params.stop = m_stopRequested; // also ends a crawling exchange after a grace
    // The rows are read on this thread for as long as the job runs.
    auto rows = std::shared_ptr<CardRowSource>(gridRowSource(target));
    auto *job = new CardRunJob(params, *rows, this);
    m_tracker->add(job, OperationTracker::Kind::CardRun, { q }, { m_settings.accounts[q].cardFolder });
    showCardRunOn(target, *job);
    connect(job, &CardRunJob::cardStored, m_newCards, &NewCards::note);
    connect(job, &Job::failed, this, [this](const UserError &error) {
        if (!m_closing)
            showError(error.text());
    });
    connect(job, &Job::finished, this, [this, q, job, rows] {
        m_tracker->remove(job);
        job->deleteLater();
        m_stopRequested->store(false);
        unsetCursor();
        if (q < m_settings.accountCount())
            m_storedCards->refresh(m_settings.accounts[q].cardFolder);
        if (job->completed())
            finishCardRun(q, job->result());
    });
    job->start();
}

// The end of a card run that came to its end (not stopped by the window closing).
void MainWindow::finishCardRun(int q, const CardRunResult &r)
{
    if (m_closing) { // only what reaches the settings file
        if (!r.noMarkedRows && !r.error && r.stored >= 1 && q < m_settings.accountCount())
            m_settings.accounts[q].lastDownload = DateText::dateToText(QDate::currentDate());
        return;
    }
    refreshForCurrentTab();
    unsetCursor();
    askForAttention();
    if (r.noMarkedRows) {
        showMessage(CardRun::noMarkedRowsText());
        return;
    }
    if (r.error) {
        showError(*r.error);
    } else {
        setLastDownloadAfterCardRun(m_settings, q, r);
        showMessage(CardRun::closingMessage(r.stored, r.elapsedMs));
        m_panes.timeout->clear();
    }
    if (!r.unstorable.isEmpty())
        showMessage(CardRun::unstorableMessage(r.unstorable));
}

void MainWindow::showTab(int i)
{
    if (i < m_tabs->count())
        m_tabs->setCurrentIndex(i);
}

// The grid and status bar of account q as a card run works on them.
CardRunTarget MainWindow::cardRunTarget(int q)
{
    CardRunTarget target;
    target.grid = m_accountTabs[size_t(q)].grid;
    target.recordsRead = m_accountTabs[size_t(q)].recordsRead;
    target.meter = m_panes.meter;
    target.progress = m_panes.progress;
    target.timeoutPane = m_panes.timeout;
    target.hintPane = m_panes.hint;
    target.showAllRows = [this, q] { applyFilterTo(q, MarkFilter::All, {}); };
    return target;
}

// Every verified account in tab order: new confirmations, then their cards.
void MainWindow::updateAll()
{
    if (currentAccount() < 0 || refuseWhileBusy())
        return;
    if (!m_updateAll)
        m_updateAll = new UpdateAllCommand(*this);
    m_updateAll->start();
}

// Ctrl+C: the card run ends after the row it is working on, an exchange that crawls on is cut
// after a grace; an import stops at once (connected where it starts).
void MainWindow::stopDownload()
{
    m_stopRequested->store(true);
}

bool MainWindow::anyOperationRunning() const
{
    return !m_tracker->isEmpty();
}

Job *MainWindow::operationOf(int account) const
{
    return qobject_cast<Job *>(m_tracker->jobOn(account));
}

bool MainWindow::refuseWhileBusy(int account, bool cardRun)
{
    // "Получить новое для всех" holds every account: it names its own step.
    if (m_updateAll && m_updateAll->isRunning()) {
        showMessage(m_updateAll->busyText());
        return true;
    }
    // Each running job in its own words; Ctrl+C stops either. A job on another account counts
    // when it works on the same card folder (the same archive); one card run at a time, whatever
    // its account: runs share the Ctrl+C flag, and two would double the pace asked of the service.
    const QString folder = account >= 0 ? m_settings.accounts[account].cardFolder : QString();
    const QString key = account >= 0 ? OperationTracker::folderKey(folder) : QString();
    bool run = false, import = false;
    for (const OperationTracker::Entry &e : m_tracker->entries()) {
        const bool holds = account < 0 || e.accounts.contains(account) || e.folders.contains(key)
            || (cardRun && e.kind == OperationTracker::Kind::CardRun);
        if (holds)
            (e.kind == OperationTracker::Kind::CardRun ? run : import) = true;
    }
    if (run && import)
        showMessage(u"Идет загрузка журнала и изображений с сервера. Дождитесь ее окончания или прервите "
                    "загрузку (Ctrl+C)."_s);
    else if (run)
        showMessage(u"Идет загрузка с сервера. Дождитесь ее окончания или прервите загрузку "
                    "изображений (Ctrl+C)."_s);
    else if (import)
        showMessage(u"Идет загрузка журнала с сервера. Дождитесь ее окончания или прервите ее (Ctrl+C)."_s);
    return run || import;
}

bool MainWindow::refuseUnreadablePassword(int account)
{
    if (!m_settings.passwordUnreadable(account))
        return false;
    showError(m_settings.passwordUnreadableText(account));
    return true;
}
