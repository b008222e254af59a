/*
 * Runs the main window: builds the menus and status bar, keeps one tab with a log grid per
 * account, and starts imports and card runs on them. A tab's index is the account's index and also
 * selects its entry in Grids, NumRead, NumLoad and Filters, so these are built and cleared
 * together. pgcMainPageChange is the common refresh that derives the status bar and menu states
 * from the current tab. Long work runs in a BackgroundOperation kept in m_ops under its account,
 * which refuseWhileBusy consults. attachWindows must come before the first show; closing stops the
 * operations, then saves.
 */
#include "app/uMain.h"

#include "common/DateText.h"
#include "common/Operation.h"
#include "common/uCommon.h"
#include "cards/CardRunCommand.h"
#include "log/ImportOperation.h"
#include "app/UpdateAllCommand.h"
#include "config/uConf.h"
#include "gallery/GalleryModel.h"
#include "gallery/GalleryWindow.h"
#include "info/uAbout.h"
#include "info/uShowDoc.h"
#include "service/ServiceClient.h"
#include "update/AccountSteps.h"
#include "view/CsvExport.h"
#include "view/GridColumns.h"
#include "view/ShowJpgRule.h"
#include "view/LogGrid.h"
#include "view/StatusWidgets.h"
#include "view/tMain.h"
#include "view/uShowJpg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr int QtyPaneWidth = 85;  // grows for counters that do not fit
}  // namespace

// No tabs are made here: the grids come from m_tpl, which attachWindows sets later, so the first
// showEvent builds them. The settings are loaded already, because that event reads them.
TfrmMain::TfrmMain(const QString &path, QWidget *parent) : QMainWindow(parent), settingsPath(path)
{
    setObjectName(u"frmMain"_qs);
    // FormCreate: caption from the version information, then the settings.
    setWindowTitle(infMain.productName() + u' ' + infMain.productVersion() + u" - " + infMain.comments());
    settings.load(settingsPath);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(3, 3, 3, 3);
    pgcMain = new QTabWidget(central);
    pgcMain->setObjectName(u"pgcMain"_qs);
    pgcMain->setDocumentMode(false);
    // The keys are the grid's: a click on a tab leaves the focus with the grids, so that Ctrl+End,
    // the arrows and the space bar act on the log shown (Ctrl+Tab still changes the tab).
    pgcMain->tabBar()->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(pgcMain);
    setCentralWidget(central);
    connect(pgcMain, &QTabWidget::currentChanged, this, [this] { pgcMainPageChange(); });

    createMenu();
    createStatusBar();
    // The menu bar's height is added on top, so that the area below it keeps the same 454 pixels
    // whatever the menu font.
    resize(692, 454 + menuBar()->sizeHint().height());
}

TfrmMain::~TfrmMain() = default;

// Only stores the pointers. m_tpl is used without a null check when the tabs are built, and the
// others when their menu items are chosen, so this has to be called before the window is shown.
void TfrmMain::attachWindows(TfrmAbout *about, TfrmConf *conf, TtplMain *tpl, TfrmShowJpg *showJpg,
                             TfrmShowDoc *showDoc)
{
    m_about = about;
    m_conf = conf;
    m_tpl = tpl;
    m_showJpg = showJpg;
    m_showDoc = showDoc;
}

void TfrmMain::createMenu()
{
    const QString site = serviceSiteName();
    // Makes one menu item owned by the window and connects it with the window as receiver. An
    // empty key or hint is skipped, and the object name is the same as the member that holds the
    // action.
    auto act = [this](QMenu *menu, const char *name, const QString &caption, const QKeySequence &key,
                      const QString &hint, auto handler) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty())
            a->setShortcut(key);
        if (!hint.isEmpty())
            a->setToolTip(hint);  // shown while hints are on; a status tip would blank the panes
        if (menu)
            menu->addAction(a);
        else
            addAction(a);  // hidden item: never shown, its shortcut still works
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    mmFile = menuBar()->addMenu(u"Журнал"_qs);
    mmFile->setObjectName(u"mmFile"_qs);
    mmFile->setToolTip(u"Основные настройки и действия"_qs);
    mmLoad = act(mmFile, "mmLoad", u"Получить (все)"_qs, QKeySequence(Qt::ALT | Qt::Key_A),
                 u"Загрузка карточек с сервера "_qs + site + u" в соответствии с настройками"_qs,
                 &TfrmMain::mmLoadClick);
    mmLoadNew = act(mmFile, "mmLoadNew", u"Получить (новые)"_qs, QKeySequence(Qt::ALT | Qt::Key_N), {},
                    &TfrmMain::mmLoadNewClick);
    mmUpdateAll = act(mmFile, "mmUpdateAll", u"Получить новое для всех"_qs,
                      QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_N),
                      u"Новые подтверждения и изображения их карточек для всех проверенных учетных записей"_qs,
                      &TfrmMain::mmUpdateAllClick);
    N1 = act(nullptr, "N1", u"Прервать загрузку"_qs, QKeySequence(Qt::CTRL | Qt::Key_C), {}, &TfrmMain::N1Click);
    mmFile->addSeparator();
    mmShowRec = mmFile->addMenu(u"Показывать в таблице"_qs);
    mmShowRec->setObjectName(u"mmShowRec"_qs);
    mmFilterAll = act(mmShowRec, "mmFilterAll", u"Все"_qs, QKeySequence(Qt::CTRL | Qt::Key_A), {},
                      &TfrmMain::mmFilterAllClick);
    mmFilterChecked = act(mmShowRec, "mmFilterChecked", u"Отмеченные"_qs, QKeySequence(Qt::CTRL | Qt::Key_M), {},
                          &TfrmMain::mmFilterCheckedClick);
    mmFilterUnchecked = act(mmShowRec, "mmFilterUnchecked", u"Не отмеченные"_qs,
                            QKeySequence(Qt::CTRL | Qt::Key_U), {}, &TfrmMain::mmFilterUncheckedClick);
    mmFilterError = act(mmShowRec, "mmFilterError", u"Ошибочные"_qs, QKeySequence(Qt::CTRL | Qt::Key_E), {},
                        &TfrmMain::mmFilterErrorClick);
    mmSaveCSV = act(mmFile, "mmSaveCSV", u"Сохранить в формате CSV"_qs, {}, {}, &TfrmMain::mmSaveCSVClick);
    mmFile->addSeparator();
    mmExit = act(mmFile, "mmExit", u"Выход"_qs, QKeySequence(Qt::ALT | Qt::Key_X), u"Завершение работы программы"_qs,
                 &QWidget::close);

    mmQSL = menuBar()->addMenu(u"Карточки"_qs);
    mmQSL->setObjectName(u"mmQSL"_qs);
    mmLoadQSL = act(mmQSL, "mmLoadQSL", u"Получить изображения"_qs, QKeySequence(Qt::ALT | Qt::Key_I), {},
                    &TfrmMain::mmLoadQSLClick);
    mmQSL->addSeparator();
    eQSLmark = act(mmQSL, "eQSLmark", u"Отметить текущую"_qs, QKeySequence(Qt::Key_Insert), {},
                   &TfrmMain::eQSLmarkClick);
    AllQSLmark = act(mmQSL, "AllQSLmark", u"Отметить все"_qs, QKeySequence(Qt::CTRL | Qt::Key_Insert), {},
                     &TfrmMain::AllQSLmarkClick);
    eQSLunmark = act(mmQSL, "eQSLunmark", u"Снять отметку"_qs, QKeySequence(Qt::Key_Delete), {},
                     &TfrmMain::eQSLunmarkClick);
    AllQSLunmark = act(mmQSL, "AllQSLunmark", u"Снять все отметки"_qs, QKeySequence(Qt::CTRL | Qt::Key_Delete), {},
                       &TfrmMain::AllQSLunmarkClick);
    mmQSL->addSeparator();
    eQSLshow = act(mmQSL, "eQSLshow", u"Отобразить текущую"_qs, QKeySequence(Qt::Key_Enter), {},
                   &TfrmMain::eQSLshowClick);
    // The menu shows the first one: "Enter", as the key is labelled; both keys work.
    eQSLshow->setShortcuts({QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)});
    mmGallery = act(mmQSL, "mmGallery", u"Галерея карточек"_qs, QKeySequence(Qt::CTRL | Qt::Key_G), {},
                    &TfrmMain::mmGalleryClick);

    N2 = menuBar()->addMenu(u"Настройки"_qs);
    N2->setObjectName(u"N2"_qs);
    mmConf = act(N2, "mmConf", u"Подключения к "_qs + site + u"..."_qs, QKeySequence(Qt::SHIFT | Qt::Key_K),
                 u"Настройка параметров соединения с сервером"_qs, &TfrmMain::mmConfClick);
    N2->addSeparator();
    mmUnique = act(N2, "mmUnique", u"Уникальные позывные"_qs, QKeySequence(Qt::SHIFT | Qt::Key_C), {},
                   &TfrmMain::mmUniqueClick);
    // A click flips the check before triggered is emitted, so mmUniqueClick reads the new state.
    // setChecked from showEvent does not emit triggered, so loading the settings does not run the
    // handler.
    mmUnique->setCheckable(true);

    mmHelp = menuBar()->addMenu(u"Справка"_qs);
    mmHelp->setObjectName(u"mmHelp"_qs);
    mmHelp->setToolTip(u"Справки и помощь"_qs);
    mmAbout = act(mmHelp, "mmAbout", u"О программе..."_qs, QKeySequence(Qt::ALT | Qt::Key_F1),
                  u"Сведения о программе"_qs, &TfrmMain::mmAboutClick);
    mmShowHints = act(mmHelp, "mmShowHints", u"Подсказки в формах"_qs, QKeySequence(Qt::SHIFT | Qt::Key_F1), {},
                      &TfrmMain::mmShowHintsClick);
    mmShowHints->setCheckable(true);
    mmShowDoc = act(mmHelp, "mmShowDoc", u"Описание..."_qs, QKeySequence(Qt::CTRL | Qt::Key_F1), {},
                    &TfrmMain::mmShowDocClick);
}

void TfrmMain::createStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setObjectName(u"RzStatusBar1"_qs);
    bar->setFixedHeight(19);
    bar->setSizeGripEnabled(false);
    // Makes one sunken text pane. Width 0 leaves it free, as for stpFilter, which takes the
    // remaining space through its stretch of 1. The hint is kept as a property rather than a tool
    // tip, so that applyHints can switch it off and on again.
    auto pane = [bar](const char *name, int width, Qt::Alignment align, const QString &hint) {
        auto *l = new QLabel(bar);
        l->setObjectName(QString::fromLatin1(name));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        if (width > 0)
            l->setFixedWidth(width);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setProperty("hint", hint);
        return l;
    };
    stpnHint = pane("stpnHint", 191, Qt::AlignLeft, u"Сообщения пользователю"_qs);
    bar->addWidget(stpnHint);
    mtrMain = new MeterWidget(bar);
    mtrMain->setObjectName(u"mtrMain"_qs);
    mtrMain->setFixedWidth(24);
    mtrMain->setProperty("hint", u"Индикатор загрузки\n(критических действий)"_qs);
    bar->addWidget(mtrMain);
    stpnTimeOut = pane("stpnTimeOut", 70, Qt::AlignHCenter, u"Время загрузки карточки\n(установленный таймаут)"_qs);
    bar->addWidget(stpnTimeOut);
    pgbMain = new QProgressBar(bar);
    pgbMain->setObjectName(u"pgbMain"_qs);
    pgbMain->setFixedWidth(80);
    pgbMain->setRange(0, 100);
    pgbMain->setValue(0);
    styleSegmentedProgressBar(pgbMain);
    pgbMain->setProperty("hint", u"Индикатор хода процесса"_qs);
    bar->addWidget(pgbMain);
    stpnQty = pane("stpnQty", QtyPaneWidth, Qt::AlignHCenter,
                   u"Количество карточек на сервере:\nс уникальными позывными / все"_qs);
    bar->addWidget(stpnQty);
    stpFilter = pane("stpFilter", 0, Qt::AlignLeft, u"Индикатор фильтра"_qs);
    bar->addWidget(stpFilter, 1);
}

// Hints are tool tips; they show only while the Hints setting is on.
static void applyHints(QWidget *root, bool on)
{
    // Only widgets that exist now are reached; grids made later get the setting as an argument of
    // makeGrid. Widgets without a "hint" property keep whatever tool tip they have.
    for (QWidget *w : root->findChildren<QWidget *>()) {
        const QVariant hint = w->property("hint");
        if (hint.isValid())
            w->setToolTip(on ? hint.toString() : QString());
    }
    for (QMenu *m : root->findChildren<QMenu *>())
        m->setToolTipsVisible(on);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A show event also comes when a hidden or minimised window returns. Running the rest again
    // would add a second set of tabs, since BuildAccountTabs does not remove old ones.
    if (m_shown)
        return;
    m_shown = true;
    // FormShow.
    mmUnique->setChecked(settings.common.Unique);
    // Set before BuildAccountTabs, which reads this check mark to decide whether the new grids
    // show hints.
    mmShowHints->setChecked(settings.common.Hints);
    applyHints(this, settings.common.Hints);
    BuildAccountTabs();
    pgbMain->setValue(0);
    UpdateShowItem();
    UpdateMarkItems();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // FormClose: stop what still runs (its files are written atomically), then write the settings.
    const QList<BackgroundOperation *> ops = m_ops.values();
    // Everything is asked to stop before anything is waited for, so the operations wind down side
    // by side. The list is a copy, because the finished handlers remove their entries from m_ops.
    for (BackgroundOperation *op : ops)
        op->requestStop();
    for (BackgroundOperation *op : ops)
        op->wait();
    // A run that ended just before may still have its last steps queued (the new "Last" date
    // among them): they are taken now, before the settings are written, without their
    // closing messages.
    m_closing = true;
    // The finished handlers run from here and call deleteLater, but that posts a different event
    // type than MetaCall, so the pointers in the list stay valid through the loop. m_closing has
    // to be set by now, or the handlers would open message boxes.
    for (BackgroundOperation *op : ops)
        QCoreApplication::sendPostedEvents(op, QEvent::MetaCall);
    QString error, warning;
    // A failed save is reported, yet the window closes all the same. The warning is shown only
    // when the file was written.
    if (!settings.save(settingsPath, &error, &warning))
        ShowErrorMsg(u"Настройки не сохранены в файле "_qs + settingsPath + u":\r\n"_qs + error);
    else if (!warning.isEmpty())
        ShowErrorMsg(warning);
    event->accept();
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    fitAllColumns();
}

void TfrmMain::fitAllColumns()
{
    for (LogGrid *g : Grids)
        FitColumns(g);
}

// -1 means there are no tabs, as while the accounts dialog is open. Callers test for it before
// they index the per-account lists.
int TfrmMain::currentAccount() const { return pgcMain->count() == 0 ? -1 : pgcMain->currentIndex(); }

LogGrid *TfrmMain::currentGrid() const
{
    const int t = currentAccount();
    return t >= 0 && t < int(Grids.size()) ? Grids[size_t(t)] : nullptr;
}

bool TfrmMain::LogLoaded(int t) const
{
    // Both counters must be at least 1: 40 read and 25 loaded counts as a loaded log, 40 and 0
    // does not. The range check lets callers pass -1.
    return t >= 0 && t < int(NumRead.size()) && NumRead[size_t(t)] >= 1 && NumLoad[size_t(t)] >= 1;
}

// Expects pgcMain to be empty: Grids is cleared here, but the pages are appended. A rebuild
// therefore goes through ClearAccountTabs first, otherwise tab and account indexes would no longer
// agree.
void TfrmMain::BuildAccountTabs()
{
    const QSignalBlocker quiet(pgcMain);  // the refresh below runs once, when all is in place
    mtrMain->setValue(0);
    Grids.clear();
    for (int i = 0; i < settings.accountCount(); ++i) {
        auto *page = new QWidget(pgcMain);
        page->setObjectName(u"TabSheet%1"_qs.arg(i));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(3, 3, 3, 3);
        LogGrid *grid = m_tpl->makeGrid(i, mmShowHints->isChecked(), page);
        layout->addWidget(grid);
        Grids.push_back(grid);
        connect(grid, &LogGrid::checkBoxToggled, this, [this, grid](RowId id) {
            // The click on a check box does not move the current row by itself; the menu must
            // describe the row whose mark just changed, so it becomes the current one, on its
            // call-sign cell (on the mark cell Enter would show nothing).
            const int shown = grid->logModel()->shownRowOf(id);
            if (shown >= 0)
                grid->setCurrentIndex(grid->logModel()->index(shown, LogCol::Call));
            UpdateMarkItems();
        });
        connect(grid, &LogGrid::cellDoubleClicked, this,
                [this, grid](int row, int column) { GridClickCell(grid, row, column); });
        // Users expect the menu to describe the row they are on.
        connect(grid, &LogGrid::currentRowChanged, this, [this] {
            UpdateShowItem();
            UpdateMarkItems();
        });
        pgcMain->addTab(page, settings.slLogin[i]);
    }
    // The lists get exactly one entry per grid before the refresh below indexes them. Every log
    // starts as not loaded and unfiltered.
    NumRead.assign(Grids.size(), 0);
    NumLoad.assign(Grids.size(), 0);
    Filters = QStringList();
    for (size_t i = 0; i < Grids.size(); ++i)
        Filters.append(QString());
    if (pgcMain->count() > 0)
        pgcMain->setCurrentIndex(0);
    // Called by hand, since the blocker above keeps currentChanged from reaching it.
    pgcMainPageChange();
    fitAllColumns();
}

void TfrmMain::ClearAccountTabs()
{
    // Removing tabs would emit currentChanged, and pgcMainPageChange would then reach through
    // Grids to grids already deleted: the list is emptied only after the loop.
    const QSignalBlocker quiet(pgcMain);
    mtrMain->setValue(0);
    if (pgcMain->count() > 0)
        pgcMain->setCurrentIndex(0);
    while (pgcMain->count() > 0) {
        QWidget *page = pgcMain->widget(0);
        // removeTab only detaches the page, so it has to be deleted separately.
        pgcMain->removeTab(0);
        delete page;  // takes the grid with it
    }
    Grids.clear();
    NumRead.clear();
    NumLoad.clear();
    Filters.clear();
    mtrMain->setValue(0);
    stpnQty->clear();
    stpFilter->clear();
}

void TfrmMain::pgcMainPageChange()
{
    const int t = currentAccount();
    // Covers the moments without tabs and those when the lists are shorter than the tab row;
    // nothing is refreshed then.
    if (t < 0 || t >= int(Grids.size()) || t >= int(NumRead.size()))
        return;
    Grids[size_t(t)]->setFocus();
    mmLoad->setEnabled(settings.AccountVerified(t));
    mmLoadQSL->setEnabled(LogLoaded(t));
    mmGallery->setEnabled(GalleryModel::anyStoredCard(*Grids[size_t(t)]->logModel(), settings.slSaveTo[t]));
    const int read = NumRead[size_t(t)];
    // The loaded count stands before the read one: 25 loaded of 40 read shows "25 / 40". Before an
    // import the pane is blank rather than "0 / 0".
    stpnQty->setText(read <= 0 ? QString() : u"%1 / %2"_qs.arg(NumLoad[size_t(t)]).arg(read));
    fitPaneWidth(stpnQty, QtyPaneWidth);
    mtrMain->setValue(NumLoad[size_t(t)] >= 1 ? 1 : 0);
    UpdateShowItem();
    UpdateMarkItems();
    const QString updating = m_updateAll ? m_updateAll->statusText() : QString();
    // The running update's step takes the pane over. The filter text stays in Filters and comes
    // back with the first refresh after the step text is empty.
    stpFilter->setText(updating.isEmpty() ? Filters.value(t) : updating);
}

static RowId currentRowId(LogGrid *grid)
{
    const QModelIndex idx = grid->currentIndex();
    // Without a current cell the first row stands in, the same fallback as in eQSLshowClick.
    // Callers treat a negative id as no row.
    return grid->logModel()->idAt(idx.isValid() ? idx.row() : 0);
}

void TfrmMain::UpdateShowItem()
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    const RowId id = currentRowId(grid);
    LogModel *m = grid->logModel();
    // The empty row of a cleared grid has an id but no call sign, so the text is tested as well as
    // the id.
    if (id < 0 || m->cell(id, LogCol::Call).trimmed().isEmpty()) {
        eQSLshow->setEnabled(false);
        return;
    }
    // A card can be shown only while its row is not marked. UpdateMarkItems repeats the rule by
    // letting eQSLshow follow eQSLmark.
    eQSLshow->setEnabled(!m->isChecked(id));
}

void TfrmMain::UpdateMarkItems()
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    const RowId id = currentRowId(grid);
    LogModel *m = grid->logModel();
    if (id < 0 || m->cell(id, LogCol::Call).trimmed().isEmpty())
        return;
    const bool checked = m->isChecked(id);
    // Marking and unmarking exclude each other: on a marked row eQSLmark and eQSLshow are off and
    // eQSLunmark is on. On a row without a call sign the function has returned before this and
    // leaves the items as they were.
    eQSLmark->setEnabled(!checked);
    eQSLunmark->setEnabled(checked);
    eQSLshow->setEnabled(eQSLmark->isEnabled());
}

void TfrmMain::mmConfClick()
{
    // A running import or card run holds a grid and its account index. Both would go stale below,
    // where the tabs are deleted and the accounts may change.
    if (refuseWhileBusy())
        return;
    m_conf->setAccounts(settings);
    // The tabs are gone while the dialog is open and are rebuilt even if nothing was changed. Logs
    // already loaded are therefore dropped, and the counters start at 0 again.
    ClearAccountTabs();
    m_conf->exec();
    if (m_conf->NeedSave)
        m_conf->takeAccounts(settings);
    BuildAccountTabs();
}

// Changes the settings in memory only; closeEvent writes them. An import reads the menu item
// itself, so a change takes effect with the next import.
void TfrmMain::mmUniqueClick() { settings.common.Unique = mmUnique->isChecked(); }

void TfrmMain::mmShowHintsClick()
{
    settings.common.Hints = mmShowHints->isChecked();
    applyHints(this, settings.common.Hints);
    update();
}

void TfrmMain::mmAboutClick()
{
    m_about->hints = settings.common.Hints;
    m_about->exec();
}

void TfrmMain::mmShowDocClick() { m_showDoc->exec(); }

void TfrmMain::applyFilter(MarkFilter filter, const QString &text) { applyFilterTo(currentAccount(), filter, text); }

void TfrmMain::applyFilterTo(int i, MarkFilter filter, const QString &text)
{
    if (i < 0 || i >= int(Grids.size()))
        return;
    Grids[size_t(i)]->applyFilter(filter);
    Filters[i] = text;
    // The refresh describes the current tab, which need not be i: a card run may lift the filter
    // of a tab in the background. The text for i then waits in Filters until that tab is shown.
    pgcMainPageChange();
}

void TfrmMain::mmFilterAllClick() { applyFilter(MarkFilter::All, {}); }
void TfrmMain::mmFilterCheckedClick() { applyFilter(MarkFilter::Checked, u"Фильтр: отмеченные"_qs); }
void TfrmMain::mmFilterUncheckedClick() { applyFilter(MarkFilter::Unchecked, u"Фильтр: не отмеченные"_qs); }
void TfrmMain::mmFilterErrorClick() { applyFilter(MarkFilter::Error, u"Фильтр: ошибочные"_qs); }

void TfrmMain::setMarkOfCurrent(bool checked)
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    const RowId id = currentRowId(grid);
    // The mark is written only when it changes, so pressing Insert on a marked row does not touch
    // the model.
    if (id >= 0 && grid->logModel()->isChecked(id) != checked)
        grid->logModel()->setChecked(id, checked);
    UpdateMarkItems();
}

void TfrmMain::setMarkOfAll(bool checked)
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    // Only the rows the user sees: under a filter the hidden ones stay as they are.
    grid->logModel()->setAllShownChecked(checked);
    UpdateMarkItems();
}

void TfrmMain::eQSLmarkClick() { setMarkOfCurrent(true); }
void TfrmMain::eQSLunmarkClick() { setMarkOfCurrent(false); }
void TfrmMain::AllQSLmarkClick() { setMarkOfAll(true); }
void TfrmMain::AllQSLunmarkClick() { setMarkOfAll(false); }

void TfrmMain::GridClickCell(LogGrid *grid, int row, int column)
{
    const int t = currentAccount();
    if (t < 0 || !grid)
        return;
    LogModel *m = grid->logModel();
    const RowId id = m->idAt(row);
    if (id < 0)
        return;
    ShowCardAction action;
    // showCardAction can throw while it works out the card's path; the user then gets the text,
    // and neither the selection nor the viewer changes.
    try {
        // The rule counts the header as row 0; the model's rows are the data rows as shown.
        action = showCardAction(row + 1, column, m->cell(id, LogCol::Call), m->cell(id, LogCol::Mark),
                                m->cell(id, LogCol::DateTime), settings.slSaveTo[t]);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return;
    }
    if (action.selectRow)  // on the call-sign cell when the mark cell was hit (see above)
        grid->setCurrentIndex(m->index(row, column == LogCol::Mark ? LogCol::Call : column));
    // Any other kind opens nothing and says nothing, though the row may still have become current
    // above.
    if (action.kind == ShowCardAction::Kind::Open) {
        showCard(action.path, action.caption);
    } else if (action.kind == ShowCardAction::Kind::Missing) {
        ShowMsg(action.message);
    }
}

void TfrmMain::showCard(const QString &path, const QString &caption)
{
    // One viewer dialog serves every card, so the file, caption and hints are set anew before each
    // exec().
    m_showJpg->QSLfile = path;
    m_showJpg->setWindowTitle(caption);
    m_showJpg->hints = settings.common.Hints;
    m_showJpg->exec();
}

GalleryWindow *TfrmMain::gallery() const { return m_gallery; }

// The current account's stored cards as thumbnails; one gallery at a time.
void TfrmMain::mmGalleryClick()
{
    const int t = currentAccount();
    // The enabled state set by pgcMainPageChange is the test for stored cards, and it is checked
    // here too for calls that do not come through the menu.
    if (t < 0 || t >= int(Grids.size()) || !mmGallery->isEnabled())
        return;
    if (m_gallery && m_gallery->grid() != Grids[size_t(t)]) {
        m_gallery->close();  // deletes itself
        // Cleared by hand, so that the test below makes a new window even if the closed one is
        // still waiting to be deleted.
        m_gallery = nullptr;
    }
    if (!m_gallery) {
        GalleryWindow::Hooks hooks;
        // The setting is read each time the gallery asks, so switching hints reaches a gallery
        // that is already open.
        hooks.hints = [this] { return settings.common.Hints; };
        hooks.openCard = [this](const QString &path, const QString &caption) { showCard(path, caption); };
        m_gallery = new GalleryWindow(Grids[size_t(t)], settings.slLogin[t], settings.slSaveTo[t], hooks, this);
    }
    m_gallery->show();
    m_gallery->raise();
    m_gallery->activateWindow();
}

void TfrmMain::eQSLshowClick()
{
    LogGrid *grid = currentGrid();
    if (!grid || !eQSLshow->isEnabled())
        return;
    const QModelIndex idx = grid->currentIndex();
    // GridClickCell wants a row as shown. Without a current cell this is row 0, the row
    // UpdateShowItem judged when it enabled the item.
    GridClickCell(grid, idx.isValid() ? idx.row() : 0, idx.isValid() ? idx.column() : 0);
}

void TfrmMain::mmSaveCSVClick()
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    setCursor(Qt::WaitCursor);
    QString path;
    try {
        // The index is valid here, because currentGrid() returned a grid for the same tab. The
        // cursor is restored on both ways out before a message opens, so the box does not come up
        // under a wait cursor.
        path = csvPathFor(settings.slSaveTo[currentAccount()]);
        writeCsv(path, csvBytes(*grid->logModel()));
    } catch (const std::exception &e) {
        unsetCursor();
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return;
    }
    unsetCursor();
    ShowMsg(u"Сохранено в файле: "_qs + QDir::toNativeSeparators(path));
}
void TfrmMain::mmLoadClick() { LoadADIFlog(false); }
void TfrmMain::mmLoadNewClick() { LoadADIFlog(true); }

void TfrmMain::LoadADIFlog(bool NewOnly)
{
    const int i = currentAccount();
    // All refusals come before prepareImport, which empties the grid, so a refused import leaves
    // the loaded log as it was.
    if (i < 0 || refuseWhileBusy(i) || refuseUnreadablePassword(i))
        return;
    LogModel *model = prepareImport(i);
    const ImportSetup setup = importSetup(settings, i, NewOnly, mmUnique->isChecked());
    if (setup.error) {
        // The grid is already cleared and the cursor busy, so the closing steps run with an empty
        // outcome. They come before the message, which blocks until it is dismissed.
        finishImport(i, {});
        ShowErrorMsg(*setup.error);
        return;
    }
    const ImportParams params = setup.params;

    auto *op = new BackgroundOperation(this);
    // m_ops holds one operation per account. refuseWhileBusy(i) has made sure the entry is free; a
    // second insert would replace the first, and closeEvent would no longer wait for that
    // operation.
    m_ops.insert(i, op);
    // Filled by the operation's body and read by the finished handler. Shared ownership keeps it
    // alive for whichever of the two lets go last.
    auto outcome = std::make_shared<ImportOutcome>();
    connect(op, &BackgroundOperation::finished, this, [this, i, op, outcome] {
        m_ops.remove(i);
        op->deleteLater();
        finishImport(i, *outcome);
        if (outcome->error && !m_closing)
            ShowErrorMsg(*outcome->error);
    });
    connect(op, &BackgroundOperation::failed, this, [this](const QString &text) {
        if (!m_closing)
            ShowErrorMsg(text);
    });
    // Ctrl+C stops the import too: the exchange in flight ends at once, the rows read stay.
    connect(N1, &QAction::triggered, op, [op] { op->requestStop(); });
    // The body works on its own copy of the parameters and reaches the widgets and the model only
    // through self.post; calling them directly from here would bypass the UI thread.
    op->start([this, model, params, outcome](BackgroundOperation &self) {
        // The stop hook may run after this body has ended, so it shares the client.
        auto client = std::make_shared<ServiceClient>(serviceBaseUrl());
        self.onStop([client] { client->cancel(); });
        // Tested after the hook is set: a stop that came before it had no client to cancel and is
        // caught here.
        if (self.stopRequested())
            return;
        ImportEvents events;
        events.meter = [&self, this](int v) { self.post([this, v] { mtrMain->setValue(v); }); };
        events.progress = [&self, this](int v) { self.post([this, v] { pgbMain->setValue(v); }); };
        events.rows = [&self, model](LogRows &&rows) {
            // The rows move into a shared pointer, so the posted callable can be copied without
            // copying the batch. The model then takes them out by moving.
            auto batch = std::make_shared<LogRows>(std::move(rows));
            self.post([model, batch] { model->appendRows(std::move(*batch)); });
        };
        events.stopped = [&self] { return self.stopRequested(); };
        // Counted as the rows go out: when the import ends in an error, the counters still
        // describe the rows that reached the grid.
        events.counters = [outcome](int read, int load) {
            outcome->numRead = read;
            outcome->numLoad = load;
        };
        *outcome = importRunner(*client, params, events);
    });
}

// The start of an import on account i: a fresh grid (no sort, one empty row, row 1 current;
// rows a filter hid go as well), counters at 0, a busy cursor. The rows go to the returned model.
LogModel *TfrmMain::prepareImport(int i)
{
    LogGrid *grid = Grids[size_t(i)];
    LogModel *model = grid->logModel();
    model->removeSort();
    model->clear();
    grid->setCurrentIndex(model->index(0, 0));
    NumLoad[size_t(i)] = 0;
    NumRead[size_t(i)] = 0;
    // The window stays usable during the import: a busy cursor rather than a blocking one.
    setCursor(Qt::BusyCursor);
    return model;
}

// The closing steps of an import, in every case.
void TfrmMain::finishImport(int i, const ImportOutcome &outcome)
{
    // The bounds are checked again, because this runs when the import ends rather than when it
    // began.
    if (i < int(NumRead.size())) {
        NumRead[size_t(i)] = outcome.numRead;
        NumLoad[size_t(i)] = outcome.numLoad;
    }
    unsetCursor();
    pgbMain->setValue(0);
    mtrMain->setValue(0);
    // Brings the imported account to the front even if the user has moved to another tab
    // meanwhile.
    if (i < pgcMain->count())
        pgcMain->setCurrentIndex(i);
    // Called directly, because setCurrentIndex emits nothing when the tab is already current, and
    // the counters have just changed.
    pgcMainPageChange();
    if (LogGrid *grid = i < int(Grids.size()) ? Grids[size_t(i)] : nullptr)
        FitColumns(grid);
}
void TfrmMain::mmLoadQSLClick()
{
    const int q = currentAccount();
    // One card run at a time, whatever its account: runs share the Ctrl+C flag, and two of
    // them would double the pace the service is asked for.
    if (q < 0 || refuseWhileBusy(m_cardRunActive ? -1 : q) || refuseUnreadablePassword(q))
        return;
    m_cardRunActive = true;
    m_cardRunAccount = q;
    // Ctrl+C sets this flag even when nothing is running. Without the reset, an earlier press
    // would stop the new run at once.
    m_stopLoad->store(false);
    setCursor(Qt::BusyCursor);

    const CardRunTarget target = cardRunTarget(q);
    const CardRunJob job = cardRunJob(settings, q);

    auto *op = new BackgroundOperation(this);
    m_ops.insert(q, op);
    // Frees the account and the single card run slot; until then refuseWhileBusy turns a second
    // run away. The flag is lowered again, so a stop does not carry over into later work.
    connect(op, &BackgroundOperation::finished, this, [this, q, op] {
        m_ops.remove(q);
        op->deleteLater();
        m_cardRunActive = false;
        m_stopLoad->store(false);
        unsetCursor();
    });
    connect(op, &BackgroundOperation::failed, this, [this](const QString &text) {
        if (!m_closing)
            ShowErrorMsg(text);
    });
    startCardRun(*op, target, job, m_stopLoad, [this, q](const CardRunResult &r) {
        if (m_closing) {  // only what reaches the settings file
            // The date moves only when at least one card was stored without an error: 3 stored
            // sets today, 0 stored keeps the old date. The account count is checked before the
            // list is indexed.
            if (!r.noMarkedRows && !r.error && r.stored >= 1 && q < settings.accountCount())
                settings.slLast[q] = DateText::dateToText(QDate::currentDate());
            return;
        }
        // Refreshed before the messages, so that the gallery item already reflects the newly
        // stored cards while a box is open.
        pgcMainPageChange();
        unsetCursor();
        if (r.noMarkedRows) {
            ShowMsg(CardRun::noMarkedRowsText());
            return;
        }
        if (r.error) {
            ShowErrorMsg(*r.error);
        } else {
            noteCardRun(settings, q, r);
            ShowMsg(CardRun::closingMessage(r.stored, r.elapsedMs));
            stpnTimeOut->clear();
        }
        // Also shown after an error, as a second message. Only a run without marked rows has
        // returned before this point.
        if (!r.unstorable.isEmpty())
            ShowMsg(CardRun::unstorableMessage(r.unstorable));
    });
}

// The grid and status bar of account q as a card run works on them.
CardRunTarget TfrmMain::cardRunTarget(int q)
{
    CardRunTarget target;
    target.grid = Grids[size_t(q)];
    target.numRead = NumRead[size_t(q)];
    target.meter = mtrMain;
    target.progress = pgbMain;
    target.timeoutPane = stpnTimeOut;
    target.hintPane = stpnHint;
    // The run calls this if it needs the hidden rows. It names account q rather than the current
    // tab, since the user may have changed tabs by then.
    target.showAllRows = [this, q] { applyFilterTo(q, MarkFilter::All, {}); };
    return target;
}

// Every verified account in tab order: new confirmations, then their cards.
void TfrmMain::mmUpdateAllClick()
{
    if (currentAccount() < 0 || refuseWhileBusy())
        return;
    // Made on first use and kept for later runs, so the other functions test the pointer for null
    // before they ask it anything.
    if (!m_updateAll)
        m_updateAll = new UpdateAllCommand(*this);
    m_updateAll->start();
}

// Ctrl+C: the card run ends after the row it is working on, an exchange that crawls on is cut
// after a grace; an import stops at once (connected where it starts).
void TfrmMain::N1Click() { m_stopLoad->store(true); }

bool TfrmMain::anyOperationRunning() const { return !m_ops.isEmpty(); }

// Shows the reason itself, so callers just return on true. A negative account asks about every
// operation. With an import on account 0 and a card run on account 2, account 1 is free, account 2
// gets the card run's text and -1 gets the combined one.
bool TfrmMain::refuseWhileBusy(int account)
{
    // "Получить новое для всех" holds every account: it names its own step.
    if (m_updateAll && m_updateAll->isRunning()) {
        ShowMsg(m_updateAll->busyText());
        return true;
    }
    // Each running operation in its own words; Ctrl+C stops either.
    bool run = false, import = false;
    for (auto it = m_ops.cbegin(); it != m_ops.cend(); ++it) {
        if (account >= 0 && it.key() != account)
            continue;
        (m_cardRunActive && it.key() == m_cardRunAccount ? run : import) = true;
    }
    if (run && import)
        ShowMsg(u"Идет загрузка журнала и изображений с сервера. Дождитесь ее окончания или прервите "
                "загрузку (Ctrl+C)."_qs);
    else if (run)
        ShowMsg(u"Идет загрузка с сервера. Дождитесь ее окончания или прервите загрузку "
                "изображений (Ctrl+C)."_qs);
    else if (import)
        ShowMsg(u"Идет загрузка журнала с сервера. Дождитесь ее окончания или прервите ее (Ctrl+C)."_qs);
    return run || import;
}

bool TfrmMain::refuseUnreadablePassword(int account)
{
    // Asked before an import or card run changes anything, so the user can correct the password
    // with the grid intact. True means the message was shown and the caller must stop.
    if (!settings.passwordUnreadable(account))
        return false;
    ShowErrorMsg(settings.passwordUnreadableText(account));
    return true;
}
