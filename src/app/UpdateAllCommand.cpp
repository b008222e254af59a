#include "app/UpdateAllCommand.h"

#include "app/MainWindow.h"
#include "view/CardRunCommand.h"
#include "common/Job.h"
#include "common/Messages.h"
#include "view/StatusWidgets.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>

UpdateAllCommand::UpdateAllCommand(MainWindow &main)
    : QObject(&main)
    , m_main(main)
    , m_update(main.m_settings, *this, main.m_stopRequested)
{
    connect(&m_update, &UpdateAll::finished, this, &UpdateAllCommand::finished);
}

UpdateAllCommand::~UpdateAllCommand() = default;

QString UpdateAllCommand::stepText(const QString &login, int account, int count, UpdateStep step)
{
    // Short enough for the pane at the window's first size; the steps named as their menus.
    return QStringLiteral("%1 (%2 из %3): %4")
        .arg(login)
        .arg(account + 1)
        .arg(count)
        .arg(step == UpdateStep::Import ? QStringLiteral("журнал") : QStringLiteral("карточки"));
}

QString UpdateAllCommand::busyText() const
{
    return busyText(m_login, m_account, m_count, m_step);
}

QString UpdateAllCommand::busyText(const QString &login, int account, int count, UpdateStep step)
{
    const QString doing = step == UpdateStep::Import ? QStringLiteral("загрузка журнала с сервера")
                                                     : QStringLiteral("загрузка изображений с сервера");
    const QString where = login.isEmpty()
        ? QString()
        : QStringLiteral(" %1 (%2 из %3),").arg(login).arg(account + 1).arg(count);
    return QStringLiteral("Идет получение нового для всех:%1 %2. Дождитесь его окончания или прервите "
                          "его (Ctrl+C).")
        .arg(where, doing);
}

void UpdateAllCommand::start()
{
    // Busy on every account: no other import or run meanwhile, and the accounts stay as they are.
    m_main.m_stopRequested->store(false);
    // It works on every account in turn, and on their card folders and archives.
    QList<int> accounts;
    QStringList folders;
    for (int i = 0; i < m_main.m_settings.accountCount(); ++i) {
        accounts << i;
        folders << m_main.m_settings.accounts[i].cardFolder;
    }
    m_main.tracker().add(&m_update.operation(), OperationTracker::Kind::UpdateAll, accounts, folders);
    m_main.setCursor(Qt::BusyCursor);
    m_update.start();
}

void UpdateAllCommand::finished()
{
    m_main.tracker().remove(&m_update.operation());
    m_main.m_stopRequested->store(false);
    m_main.unsetCursor();
    m_status.clear();
    m_main.m_hintPane->clear();
    m_main.m_timeoutPane->clear();
    m_main.m_progressBar->setValue(0);
    m_main.onCurrentTabChanged();
    m_rows.reset();
    m_login.clear();
    // Stopped because the window closes (still visible while its close event runs): no box.
    if (m_main.m_closing || !m_main.isVisible())
        return;
    m_main.askForAttention();
    if (!m_update.failure().isEmpty())
        showError(m_update.failure());
    showMessage(UpdateAll::summaryText(m_update.summaries(), m_update.stopped()));
}

void UpdateAllCommand::stepStarted(int i, int count, UpdateStep step)
{
    if (i < m_main.m_tabs->count())
        m_main.m_tabs->setCurrentIndex(i);
    // The account and the step in the wide pane (the refresh keeps it there while the run
    // goes, whatever tab is shown); how to stop in the hint pane, as the card run has it.
    m_status = stepText(m_main.m_settings.accounts[i].login, i, count, step);
    m_login = m_main.m_settings.accounts[i].login;
    m_account = i;
    m_count = count;
    m_step = step;
    m_main.m_filterPane->setText(m_status);
    m_main.m_hintPane->setText(CardRun::stopHintText());
}

LogModel *UpdateAllCommand::beginImport(int i)
{
    return m_main.prepareImport(i);
}

void UpdateAllCommand::importMeter(int value)
{
    m_main.m_meter->setValue(value);
}

void UpdateAllCommand::importProgress(int percent)
{
    m_main.m_progressBar->setValue(percent);
}

void UpdateAllCommand::importFinished(int i, const ImportOutcome &outcome)
{
    m_main.finishImport(i, outcome);
    m_main.setCursor(Qt::BusyCursor); // the run goes on
}

RunRows &UpdateAllCommand::cardRows(int i)
{
    m_rows = makeGridRunRows(m_main.cardRunTarget(i), m_main.m_stopRequested);
    return *m_rows;
}

void UpdateAllCommand::cardRunFinished(int, const CardRunResult &)
{
    m_main.onCurrentTabChanged();
    m_main.m_timeoutPane->clear();
    m_main.m_hintPane->setText(CardRun::stopHintText()); // the next accounts may still come
}
