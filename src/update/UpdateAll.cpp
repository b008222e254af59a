#include "update/UpdateAll.h"

#include "cards/CardRunOperation.h"
#include "log/ImportJob.h"
#include "common/Job.h"
#include "common/UserError.h"
#include "service/ServiceClient.h"
#include "update/AccountSteps.h"
#include "log/LogModel.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
// The account's rows as the owner gives them, counting what the card run does to them.
// Lives on the owner's thread (the run reaches it through UiRunRows).
class CountingRows : public RunRows
{
public:
    CountingRows(RunRows &rows, UpdateTarget &target, int account)
        : m_rows(rows)
        , m_target(target)
        , m_account(account)
    {
    }

    void showAllRows() override { m_rows.showAllRows(); }
    int count() override { return m_rows.count(); }
    int markedCount() override { return m_marked = m_rows.markedCount(); }
    std::optional<RunRow> rowAt(int s) override { return m_rows.rowAt(s); }
    void setStored(int id) override
    {
        ++stored;
        m_rows.setStored(id);
    }
    void setFailed(int id) override
    {
        ++notFound;
        m_rows.setFailed(id);
    }
    void showRow(int id, bool select) override { m_rows.showRow(id, select); }
    void meter(int value) override { m_rows.meter(value); }
    void progress(int percent) override
    {
        m_rows.progress(percent);
        // Every finished row reports its progress (and the end of the run resets the bar to 0,
        // which is no news): the counts, the share of the marked rows stored.
        if (m_marked > 0 && (stored > 0 || notFound > 0))
            m_target.cardProgress(m_account, stored, notFound, int(qint64(stored) * 100 / m_marked));
    }
    void timeoutText(const QString &text) override { m_rows.timeoutText(text); }
    void hint(const QString &text) override { m_rows.hint(text); }
    bool stopRequested() override { return m_rows.stopRequested(); }

    int stored = 0;
    int notFound = 0;

private:
    int m_marked = 0;
    RunRows &m_rows;
    UpdateTarget &m_target;
    int m_account;
};
} // namespace

UpdateAll::UpdateAll(
    Settings &settings, UpdateTarget &target, std::shared_ptr<std::atomic<bool>> stop, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_target(target)
    , m_stop(std::move(stop))
    , m_op(new Job(this))
{
    connect(m_op, &Job::failed, this, [this](const UserError &error) { m_failure = error.text(); });
    connect(m_op, &Job::finished, this, [this] {
        m_stopped = m_stopped || m_stop->load() || m_op->stopRequested();
        Q_EMIT finished();
    });
}

UpdateAll::~UpdateAll()
{
    m_op->requestStop();
    m_op->wait();
}

bool UpdateAll::isRunning() const
{
    return m_op->isRunning();
}

void UpdateAll::start()
{
    m_snapshot = m_settings;
    m_summaries.clear();
    m_stopped = false;
    m_settingsChanged = false;
    m_failure.clear();
    for (int i = 0; i < m_snapshot.accountCount(); ++i) {
        AccountSummary s;
        s.login = m_snapshot.accounts[i].login;
        s.verified = m_snapshot.accounts[i].isVerified();
        m_summaries.push_back(s);
    }
    m_op->start([this](Job &op) { work(op); });
}

bool UpdateAll::anyFailed() const
{
    if (!m_failure.isEmpty())
        return true;
    for (const AccountSummary &s : m_summaries) {
        if (s.failed())
            return true;
    }
    return false;
}

void UpdateAll::work(Job &op)
{
    const int count = m_snapshot.accountCount();
    for (int i = 0; i < count; ++i) {
        AccountSummary s = m_summaries[size_t(i)]; // not touched by the owner while we run
        const bool due = s.verified && !m_stop->load();
        if (due && m_snapshot.passwordUnreadable(i)) {
            // Sent empty, the password would only be refused and look like "nothing new".
            s.passwordUnreadable = true;
            s.error
                = m_snapshot.passwordUnreadableText(i).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        } else if (due) {
            // One account's failure, whatever it is, is that account's: the others still come.
            try {
                workOn(op, i, s);
            } catch (const OperationStopped &) {
                throw;
            } catch (const std::exception &e) {
                s.error = errorText(e);
                s.done = false;
            }
        }
        op.post([this, i, s] {
            m_summaries[size_t(i)] = s;
            m_target.accountFinished(i, s);
        });
    }
}

void UpdateAll::workOn(Job &op, int i, AccountSummary &s)
{
    s.reached = true;
    int marked = 0;
    if (!importStep(op, i, s, marked))
        return;
    // Nothing marked: a card run would only reset the tab's filter and say so.
    if (marked > 0)
        cardStep(op, i, s);
    if (!s.failed() && !s.stopped) {
        s.done = true;
        op.onUi([&] { m_settingsChanged = noteAccountUpdated(m_settings, i) || m_settingsChanged; });
    }
}

bool UpdateAll::importStep(Job &op, int i, AccountSummary &s, int &marked)
{
    const int count = m_snapshot.accountCount();
    // The new-only import, as "Получить (новые)" runs it.
    op.onUi([&] { m_target.stepStarted(i, count, UpdateStep::Import); });
    const QPointer<LogModel> model = op.onUi([&] { return m_target.beginImport(i); });
    const ImportSetup setup = importSetup(m_snapshot, i, true, m_snapshot.common.uniqueCalls);
    if (setup.error) {
        op.onUi([&] { m_target.importFinished(i, ImportOutcome {}); });
        s.error = *setup.error;
        return false;
    }
    // The window's own import, run on this job's thread; its reports land on the owner's thread.
    ImportJob import(setup.params);
    // Ctrl+C ends it between records and cuts a crawling exchange after the card run's grace.
    import.stopOn(m_stop, CardRunJob {}.stopGraceMs);
    import.setDeadlineMs(m_importDeadlineMs);
    connect(&import, &ImportJob::meter, this, [this](int v) { m_target.importMeter(v); });
    connect(&import, &ImportJob::progress, this, [this](int v) { m_target.importProgress(v); });
    // Counted here, as each batch goes out (before the owner's thread takes it over).
    connect(&import, &ImportJob::rowsReady, [&marked](const RowBatch &rows) {
        for (int r = 0; r < rows->size(); ++r)
            marked += rows->isMarkY(r) ? 1 : 0;
    });
    connect(&import, &ImportJob::rowsReady, this, [model](const RowBatch &rows) {
        if (model)
            model->appendRows(std::move(*rows));
    });
    const ImportOutcome outcome = import.runWithin(op);
    const QString noAnswer = outcome.noAnswer;
    op.onUi([&] { m_target.importFinished(i, outcome); });
    s.newConfirmations = outcome.numLoad;
    if (outcome.archiveNote)
        s.archiveNote = *outcome.archiveNote;
    if (import.deadlinePassed()) {
        s.error = QStringLiteral("Журнал не загружен за %1 мин — это предел одной учетной записи при "
                                 "получении нового для всех. Загрузите его в окне программы командой "
                                 "\"Получить (новые)\".")
                      .arg(m_importDeadlineMs / 60000);
        return false;
    }
    // A refusal in the service's own words (a wrong password) is no "nothing new".
    if (outcome.serviceError) {
        s.error = QStringLiteral("сервер ответил \"%1\"").arg(*outcome.serviceError);
        return false;
    }
    if (outcome.error) {
        s.error = *outcome.error;
        return false;
    }
    if (m_stop->load()) {
        s.stopped = true;
        return false;
    }
    if (!noAnswer.isEmpty()) {
        s.error = noAnswer;
        return false;
    }
    return true;
}

void UpdateAll::cardStep(Job &op, int i, AccountSummary &s)
{
    const int count = m_snapshot.accountCount();
    // The card run over the marked rows, as "Получить изображения" runs it.
    op.onUi([&] { m_target.stepStarted(i, count, UpdateStep::Cards); });
    RunRows *rows = op.onUi([&] { return &m_target.cardRows(i); });
    // Shared with the calls the run has posted to the owner's thread: they may come after it.
    auto counting = std::make_shared<CountingRows>(*rows, m_target, i);
    CardRunResult result;
    try {
        CardRunJob job = cardRunJob(m_snapshot, i);
        job.stop = m_stop;  // an exchange that crawls on after Ctrl+C is cut after a grace
        result = runCardOperation(op, *counting, job);
    } catch (const OperationStopped &) {
        // Stopped at once: what was stored so far still counts. Posted calls run in order,
        // so the counts are complete when this one runs.
        op.post([this, i, s, counting]() mutable {
            s.stored = counting->stored;
            s.notFound = counting->notFound;
            s.stopped = true;
            m_summaries[size_t(i)] = s;
        });
        throw;
    }
    op.onUi([&] {
        s.stored = result.stored;
        // A card whose file name the file system cannot hold gets "?" as well; it is named apart.
        s.notFound = counting->notFound - int(result.unstorable.size());
        s.unstorable = int(result.unstorable.size());
        m_target.cardRunFinished(i, result);
    });
    s.stopped = result.stopped;
    if (result.error)
        s.error = *result.error;
}

QString UpdateAll::summaryLine(const AccountSummary &s)
{
    if (!s.verified)
        return QStringLiteral("%1: пропущено, учетная запись не проверена").arg(s.login);
    if (s.passwordUnreadable)
        return QStringLiteral("%1: пропущено. %2").arg(s.login, s.error);
    if (!s.reached)
        return QStringLiteral("%1: не обработано, получение прервано").arg(s.login);
    QString line = QStringLiteral("%1: новых подтверждений %2, сохранено изображений %3, не найдено %4")
                       .arg(s.login)
                       .arg(s.newConfirmations)
                       .arg(s.stored)
                       .arg(s.notFound);
    if (s.unstorable > 0)
        line += QStringLiteral(", не сохранено из-за имени файла %1").arg(s.unstorable);
    if (s.stopped)
        line += QStringLiteral(", прервано");
    if (s.failed())
        line += QStringLiteral(", ошибка: ") + s.error;
    if (!s.archiveNote.isEmpty())
        line += QStringLiteral(". ") + s.archiveNote;
    return line;
}

QString UpdateAll::summaryText(const std::vector<AccountSummary> &summaries, bool stopped)
{
    const bool anyFailed
        = std::any_of(summaries.begin(), summaries.end(), [](const AccountSummary &s) { return s.failed(); });
    QString text = stopped ? QStringLiteral("Получение нового прервано.")
        : anyFailed ? QStringLiteral("Получение нового завершено с ошибками.")
                    : QStringLiteral("Получение нового завершено.");
    if (summaries.empty())
        text += QStringLiteral("\r\nНет учетных записей.");
    for (const AccountSummary &s : summaries)
        text += QStringLiteral("\r\n") + summaryLine(s);
    return text;
}
