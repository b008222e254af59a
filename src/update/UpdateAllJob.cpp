// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateAllJob.h"

#include "cards/CardRunJob.h"
#include "update/AccountSteps.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// The account's rows as the front lends them, keeping how many were marked when the run
// counted them (its progress is a share of those).
class MarkCountingRows : public CardRowSource
{
public:
    explicit MarkCountingRows(CardRowSource &rows)
        : m_rows(rows)
    {
    }
    void showAllRows() override { m_rows.showAllRows(); }
    int count() override { return m_rows.count(); }
    int markedCount() override { return marked = m_rows.markedCount(); }
    std::optional<RunRow> rowAt(int s) override { return m_rows.rowAt(s); }

    std::atomic<int> marked { 0 };

private:
    CardRowSource &m_rows;
};
} // namespace

UpdateAllJob::UpdateAllJob(
    Settings &settings, UpdateRows &rows, std::shared_ptr<std::atomic<bool>> stop, QObject *parent)
    : Job(parent)
    , m_settings(settings)
    , m_rows(rows)
    , m_stop(std::move(stop))
{
    // Ahead of every handler the fronts connect.
    connect(this, &Job::failed, this, [this](const UserError &error) { m_failure = error.text(); });
    connect(
        this, &Job::finished, this, [this] { m_stopped = m_stopped || m_stop->load() || stopRequested(); });
}

void UpdateAllJob::start()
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
    Job::start([this](Job &) { work(); });
}

bool UpdateAllJob::anyFailed() const
{
    if (!m_failure.isEmpty())
        return true;
    for (const AccountSummary &s : m_summaries) {
        if (s.failed())
            return true;
    }
    return false;
}

void UpdateAllJob::work()
{
    const int count = m_snapshot.accountCount();
    for (int i = 0; i < count; ++i) {
        AccountSummary s = m_summaries[size_t(i)]; // not touched by the owner while we run
        const bool due = s.verified && !m_stop->load();
        if (due && m_snapshot.passwordUnreadable(i)) {
            // Sent empty, the password would only be refused and look like "nothing new".
            s.passwordUnreadable = true;
            s.error = m_snapshot.passwordUnreadableText(i).replace(u"\r\n"_s, u" "_s);
        } else if (due) {
            // One account's failure, whatever it is, is that account's: the others still come.
            try {
                workOn(i, s);
            } catch (const OperationStopped &) {
                throw;
            } catch (const std::exception &e) {
                s.error = errorText(e);
                s.done = false;
            }
        }
        post([this, i, s] {
            m_summaries[size_t(i)] = s;
            Q_EMIT accountFinished(i, s);
        });
    }
}

void UpdateAllJob::workOn(int i, AccountSummary &s)
{
    s.reached = true;
    int marked = 0;
    if (!importStep(i, s, marked))
        return;
    // Nothing marked: a card run would only reset the tab's filter and say so.
    if (marked > 0)
        cardStep(i, s);
    if (!s.failed() && !s.stopped) {
        s.done = true;
        onUi([&] { m_settingsChanged = setLastDownloadToday(m_settings, i) || m_settingsChanged; });
    }
}

bool UpdateAllJob::importStep(int i, AccountSummary &s, int &marked)
{
    const int count = m_snapshot.accountCount();
    // The new-only import, as "Получить (новые)" runs it.
    onUi([&] { Q_EMIT stepStarted(i, count, UpdateStep::Import); });
    onUi([&] { Q_EMIT importStarted(i); });
    const ImportSetup setup = importSetup(m_snapshot, i, true, m_snapshot.common.uniqueCalls);
    if (setup.error) {
        onUi([&] { Q_EMIT importFinished(i, ImportOutcome {}); });
        s.error = *setup.error;
        return false;
    }
    // The window's own import, run on this job's thread; its reports land on the owner's thread.
    ImportJob import(setup.params);
    // Ctrl+C ends it between records and cuts a crawling exchange after the card run's grace.
    import.stopOn(m_stop, CardRunParams {}.stopGraceMs);
    import.setDeadlineMs(m_importDeadlineMs);
    connect(&import, &ImportJob::meter, this, &UpdateAllJob::importMeter);
    connect(&import, &ImportJob::progress, this, &UpdateAllJob::importProgress);
    // Counted here, as each batch goes out (before the owner's thread takes it over).
    connect(&import, &ImportJob::rowsReady, [&marked](const RowBatch &rows) {
        for (int r = 0; r < rows->size(); ++r)
            marked += rows->isMarked(r) ? 1 : 0;
    });
    connect(
        &import, &ImportJob::rowsReady, this, [this, i](const RowBatch &rows) { Q_EMIT rowsReady(i, rows); });
    const ImportOutcome outcome = import.runWithin(*this);
    const QString noAnswer = outcome.noAnswer;
    onUi([&] { Q_EMIT importFinished(i, outcome); });
    s.newConfirmations = outcome.rowsMade;
    if (outcome.archiveNote)
        s.archiveNote = *outcome.archiveNote;
    if (import.deadlinePassed()) {
        s.error = u"Журнал не загружен за %1 мин — это предел одной учетной записи при "
                  "получении нового для всех. Загрузите его в окне программы командой "
                  "\"Получить (новые)\"."_s.arg(m_importDeadlineMs / 60000);
        return false;
    }
    // A refusal in the service's own words (a wrong password) is no "nothing new".
    if (outcome.serviceError) {
        s.error = u"сервер ответил \"%1\""_s.arg(*outcome.serviceError);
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

void UpdateAllJob::cardStep(int i, AccountSummary &s)
{
    const int count = m_snapshot.accountCount();
    // The card run over the marked rows, as "Получить изображения" runs it.
    onUi([&] { Q_EMIT stepStarted(i, count, UpdateStep::Cards); });
    CardRowSource *lent = onUi([&] { return &m_rows.cardRows(i); });
    MarkCountingRows rows(*lent);
    CardRunParams params = cardRunParams(m_snapshot, i);
    params.stop = m_stop; // an exchange that crawls on after Ctrl+C is cut after a grace
    CardRunJob run(params, rows);
    // Counted here, as the run reports each row; every finished row reports its progress (and
    // the end of the run resets the bar to 0, which is no news): the counts, the share of the
    // marked rows stored.
    int stored = 0, notFound = 0;
    connect(&run, &CardRunJob::rowStored, [&stored] { ++stored; });
    connect(&run, &CardRunJob::rowFailed, [&notFound] { ++notFound; });
    connect(&run, &CardRunJob::progress, [&] {
        const int marked = rows.marked;
        if (marked > 0 && (stored > 0 || notFound > 0))
            Q_EMIT cardProgress(i, stored, notFound, int(qint64(stored) * 100 / marked));
    });
    onUi([&] { Q_EMIT cardRunStarted(i, &run); });
    CardRunResult result;
    try {
        result = run.runWithin(*this);
    } catch (const OperationStopped &) {
        // Stopped at once: what was stored so far still counts. Posted calls run in order,
        // so the counts are complete when this one runs.
        post([this, i, s, stored, notFound]() mutable {
            s.stored = stored;
            s.notFound = notFound;
            s.stopped = true;
            m_summaries[size_t(i)] = s;
        });
        throw;
    }
    s.stored = result.stored;
    // A card whose file name the file system cannot hold gets "?" as well; it is named apart.
    s.notFound = notFound - int(result.unstorable.size());
    s.unstorable = int(result.unstorable.size());
    onUi([&] { Q_EMIT cardRunFinished(i, result); });
    s.stopped = result.stopped;
    if (result.error)
        s.error = *result.error;
}

QString UpdateAllJob::summaryLine(const AccountSummary &s)
{
    if (!s.verified)
        return u"%1: пропущено, учетная запись не проверена"_s.arg(s.login);
    if (s.passwordUnreadable)
        return u"%1: пропущено. %2"_s.arg(s.login, s.error);
    if (!s.reached)
        return u"%1: не обработано, получение прервано"_s.arg(s.login);
    QString line = u"%1: новых подтверждений %2, сохранено изображений %3, не найдено %4"_s.arg(s.login)
                       .arg(s.newConfirmations)
                       .arg(s.stored)
                       .arg(s.notFound);
    if (s.unstorable > 0)
        line += u", не сохранено из-за имени файла %1"_s.arg(s.unstorable);
    if (s.stopped)
        line += u", прервано"_s;
    if (s.failed())
        line += u", ошибка: "_s + s.error;
    if (!s.archiveNote.isEmpty())
        line += u". "_s + s.archiveNote;
    return line;
}

QString UpdateAllJob::summaryText(const std::vector<AccountSummary> &summaries, bool stopped)
{
    const bool anyFailed
        = std::any_of(summaries.begin(), summaries.end(), [](const AccountSummary &s) { return s.failed(); });
    QString text = stopped ? u"Получение нового прервано."_s
        : anyFailed        ? u"Получение нового завершено с ошибками."_s
                           : u"Получение нового завершено."_s;
    if (summaries.empty())
        text += u"\r\nНет учетных записей."_s;
    for (const AccountSummary &s : summaries)
        text += u"\r\n"_s + summaryLine(s);
    return text;
}
