// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/UpdateAllCommand.h"

#include "app/MainWindow.h"
#include "cards/CardRunJob.h"
#include "cards/NewCards.h"
#include "common/Job.h"
#include "common/Messages.h"
#include "log/LogModel.h"
#include "view/CardRunView.h"
#include "view/LogGrid.h"
#include "view/StatusWidgets.h"

#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>

using namespace Qt::StringLiterals;

UpdateAllCommand::UpdateAllCommand(MainWindow &main)
    : QObject(&main)
    , m_main(main)
    , m_update(main.settings(), *this, main.stopFlag())
{
    const StatusPanes panes = m_main.statusPanes();
    connect(&m_update, &UpdateAllJob::stepStarted, this, &UpdateAllCommand::stepStarted);
    connect(
        &m_update, &UpdateAllJob::importStarted, this, [this](int i) { m_model = m_main.prepareImport(i); });
    connect(&m_update, &UpdateAllJob::importMeter, panes.meter, &MeterWidget::setValue);
    connect(&m_update, &UpdateAllJob::importProgress, panes.progress,
        [bar = panes.progress](int percent) { showProgressInSegments(bar, percent); });
    connect(&m_update, &UpdateAllJob::rowsReady, this, [this](int, const RowBatch &rows) {
        if (m_model)
            m_model->appendRows(std::move(*rows));
    });
    connect(&m_update, &UpdateAllJob::importFinished, this, [this](int i, const ImportOutcome &outcome) {
        m_main.finishImport(i, outcome);
        m_main.setCursor(Qt::BusyCursor); // the run goes on
    });
    // The tab shows what the card step works on, as after a full download from the archive.
    connect(
        &m_update, &UpdateAllJob::catchUpStarted, this, [this](int i) { m_model = m_main.prepareImport(i); });
    connect(&m_update, &UpdateAllJob::catchUpFinished, this, [this](int i, const ImportOutcome &rows) {
        m_main.finishImport(i, rows);
        // The sort the window remembers comes with a grid's first rows; the card run reads the
        // grid in its order, and these rows are to be fetched newest first.
        if (LogGrid *grid = m_main.cardRunTarget(i).grid; grid && grid->logModel()->sortColumn() >= 0) {
            grid->logModel()->removeSort();
            grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        }
        m_main.setCursor(Qt::BusyCursor);
    });
    connect(&m_update, &UpdateAllJob::cardRunStarted, this, [this](int i, const CardRunJob *run) {
        showCardRunOn(m_main.cardRunTarget(i), *run);
        connect(run, &CardRunJob::cardStored, &m_main.newCards(), &NewCards::note);
    });
    connect(&m_update, &UpdateAllJob::cardRunFinished, this, [this, panes] {
        m_main.refreshForCurrentTab();
        panes.timeout->clear();
        panes.hint->setText(CardRun::stopHintText()); // the next accounts may still come
    });
    connect(&m_update, &Job::finished, this, &UpdateAllCommand::finished);
}

UpdateAllCommand::~UpdateAllCommand() = default;

QString UpdateAllCommand::stepText(const QString &login, int account, int count, UpdateStep step)
{
    // Short enough for the pane at the window's first size; the steps named as their menus.
    return u"%1 (%2 из %3): %4"_s.arg(login)
        .arg(account + 1)
        .arg(count)
        .arg(step == UpdateStep::Import ? u"журнал"_s : u"карточки"_s);
}

QString UpdateAllCommand::busyText() const
{
    return busyText(m_login, m_account, m_count, m_step);
}

QString UpdateAllCommand::busyText(const QString &login, int account, int count, UpdateStep step)
{
    const QString doing
        = step == UpdateStep::Import ? u"загрузка журнала с сервера"_s : u"загрузка изображений с сервера"_s;
    const QString where
        = login.isEmpty() ? QString() : u" %1 (%2 из %3),"_s.arg(login).arg(account + 1).arg(count);
    return u"Идет получение нового для всех:%1 %2. Дождитесь его окончания или прервите "
           "его (Ctrl+C)."_s.arg(where, doing);
}

void UpdateAllCommand::start()
{
    m_main.stopFlag()->store(false);
    // It works on every account in turn, and on their card folders and archives.
    const Settings &settings = m_main.settings();
    QList<int> accounts;
    QStringList folders;
    for (int i = 0; i < settings.accountCount(); ++i) {
        accounts << i;
        folders << settings.accounts[i].cardFolder;
    }
    m_main.tracker().add(&m_update, OperationTracker::Kind::UpdateAll, accounts, folders);
    m_main.setCursor(Qt::BusyCursor);
    m_update.start();
}

void UpdateAllCommand::finished()
{
    m_main.tracker().remove(&m_update);
    m_main.stopFlag()->store(false);
    m_main.unsetCursor();
    m_status.clear();
    const StatusPanes panes = m_main.statusPanes();
    panes.hint->clear();
    panes.timeout->clear();
    panes.progress->setValue(0);
    m_main.refreshForCurrentTab();
    m_rows.reset();
    m_model = nullptr;
    m_login.clear();
    // Stopped because the window closes (still visible while its close event runs): no box.
    if (m_main.isClosing() || !m_main.isVisible())
        return;
    m_main.askForAttention();
    if (!m_update.failure().isEmpty())
        showError(m_update.failure());
    showMessage(UpdateAllJob::summaryText(m_update.summaries(), m_update.stopped()));
}

void UpdateAllCommand::stepStarted(int i, int count, UpdateStep step)
{
    m_main.showTab(i);
    // The account and the step in the wide pane (the refresh keeps it there while the run
    // goes, whatever tab is shown); how to stop in the hint pane, as the card run has it.
    const Settings &settings = m_main.settings();
    m_status = stepText(settings.accounts[i].login, i, count, step);
    m_login = settings.accounts[i].login;
    m_account = i;
    m_count = count;
    m_step = step;
    const StatusPanes panes = m_main.statusPanes();
    panes.filter->setText(m_status);
    panes.hint->setText(CardRun::stopHintText());
}

CardRowSource &UpdateAllCommand::cardRows(int i)
{
    m_rows = gridRowSource(m_main.cardRunTarget(i));
    return *m_rows;
}
