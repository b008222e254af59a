// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateAllJob.h"

#include "cards/CardRunJob.h"
#include "common/DateText.h"
#include "log/AdifImport.h"
#include "log/CardFile.h"
#include "log/ConfirmationArchive.h"
#include "update/AccountSteps.h"
#include "update/CatchUp.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutex>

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
    std::optional<RunRow> rowAt(int s) override
    {
        std::optional<RunRow> row = m_rows.rowAt(s);
        QMutexLocker lock(&m_mutex);
        m_last = row;
        return row;
    }
    // The row read last: the one the run reports on.
    std::optional<RunRow> last()
    {
        QMutexLocker lock(&m_mutex);
        return m_last;
    }

    std::atomic<int> marked { 0 };

private:
    CardRowSource &m_rows;
    QMutex m_mutex; // the rows are read on the owner's thread, reported on the job's
    std::optional<RunRow> m_last;
};

// The card of a row as the not-found memory names it; empty for a date that cannot be read.
QString memoryKey(const RunRow &row)
{
    const auto qso = DateText::textToDateTime(row.dateText);
    if (!qso)
        return {};
    return NotFoundMemory::key(row.call, CardFile::qsoStamp(*qso), row.band, row.mode, row.submode);
}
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
    m_day = m_today.isValid() ? m_today : QDate::currentDate();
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

bool UpdateAllJob::anyUndone() const
{
    return std::any_of(
        m_summaries.begin(), m_summaries.end(), [](const AccountSummary &s) { return s.undone(); });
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
    std::vector<RunRow> newRows;
    const QDateTime importStart = QDateTime::currentDateTimeUtc();
    if (!importStep(i, s, marked, newRows))
        return;
    s.imported = true;
    s.toFetch = marked;
    catchUpStep(i, s, marked, newRows, importStart);
    // Nothing marked: a card run would only reset the tab's filter and say so.
    if (s.toFetch > 0)
        cardStep(i, s);
    // Finished means finished: a row left marked, an archive that lacks the night's
    // confirmations or a stop leaves the date where it was, so the next run asks again.
    if (!s.failed() && !s.stopped && !s.archiveUnwritten && s.left == 0) {
        s.done = true;
        onUi([&] { m_settingsChanged = setLastDownloadToday(m_settings, i) || m_settingsChanged; });
    }
}

bool UpdateAllJob::catchUpStep(
    int i, AccountSummary &s, int newMarked, const std::vector<RunRow> &newRows, const QDateTime &importStart)
{
    const Account &account = m_snapshot.accounts[i];
    QString archivePath;
    try {
        archivePath = archivePathFor(account.cardFolder);
    } catch (const std::exception &) {
        return false; // a card folder without a parent part keeps no archive: the new rows alone
    }
    ArchiveFile file = readArchive(archivePath);
    // The night's confirmations must be in the archive, or they would be fetched from nowhere
    // on later nights; without them the card step keeps the import's rows and the date stays.
    // The import notes a write that failed (the earlier file then stays as it was, older than
    // this import) as it notes a foreign file set aside and the archive begun anew (written now).
    const bool noted = !s.archiveNote.isEmpty();
    if (file.state != ArchiveFile::State::Read) {
        s.archiveUnwritten = noted || !newRows.empty();
        return false;
    }
    if (noted && QFileInfo(archivePath).lastModified().toUTC() < importStart.addSecs(-1)) {
        s.archiveUnwritten = true;
        return false;
    }
    const ConfirmationArchive &archive = file.archive;
    for (const RunRow &r : newRows) {
        const auto qso = DateText::textToDateTime(r.dateText);
        if (!qso || archive.find(r.call, qso->date(), qso->time(), r.band, r.mode, r.submode) < 0) {
            s.archiveUnwritten = true;
            return false;
        }
    }
    const bool unique = m_snapshot.common.uniqueCalls;
    CatchUpPlan plan;
    {
        CardFolderIndex cards(account.cardFolder);
        const NotFoundMemory memory
            = memoryPath(i).isEmpty() ? NotFoundMemory() : NotFoundMemory::read(memoryPath(i));
        plan = planCatchUp(archive, cards, unique, memory, m_day);
    }
    s.deferred = plan.deferred;
    s.toFetch = int(plan.records.size());
    // The new rows marked are in the plan unless remembered as not found.
    s.fromArchive = std::max(0, s.toFetch - newMarked);
    onUi([&] { Q_EMIT catchUpPlanned(i, s.toFetch, s.fromArchive, s.deferred); });
    // Nothing to fetch: the tab keeps the night's rows as the import made them.
    if (plan.records.empty())
        return true;
    // The account's log anew: the rows the card step works on, marked, newest first.
    onUi([&] { Q_EMIT catchUpStarted(i); });
    AdifRowBuilder builder(unique, [](const QString &, const QString &) { return false; });
    constexpr int Batch = 2000;
    for (size_t k = 0; k < plan.records.size(); ++k) {
        if (stopRequested())
            throw OperationStopped();
        builder.add(QString::fromUtf8(archive.record(plan.records[k])));
        if (builder.rowCount() >= Batch || k + 1 == plan.records.size()) {
            auto rows = std::make_shared<LogRows>(builder.takeRows());
            Q_EMIT rowsReady(i, rows);
        }
    }
    ImportOutcome rows;
    rows.recordsRead = builder.recordsRead();
    rows.rowsMade = builder.rowsMade();
    s.toFetch = rows.rowsMade;
    onUi([&] { Q_EMIT catchUpFinished(i, rows); });
    return true;
}

QString UpdateAllJob::memoryPath(int i) const
{
    try {
        return NotFoundMemory::pathFor(m_snapshot.accounts[i].cardFolder);
    } catch (const std::exception &) {
        return {};
    }
}

bool UpdateAllJob::importStep(int i, AccountSummary &s, int &marked, std::vector<RunRow> &newRows)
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
    // The marked ones are kept too: they must reach the archive the card step reads.
    connect(&import, &ImportJob::rowsReady, [&marked, &newRows](const RowBatch &rows) {
        for (int r = 0; r < rows->size(); ++r) {
            if (!rows->isMarked(r))
                continue;
            ++marked;
            RunRow row;
            row.call = rows->cell(r, LogCol::Call);
            row.dateText = rows->cell(r, LogCol::DateTime);
            row.band = rows->cell(r, LogCol::Band);
            row.mode = rows->cell(r, LogCol::Mode);
            row.submode = rows->cell(r, LogCol::Submode);
            newRows.push_back(std::move(row));
        }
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
    s.cardsRan = true;
    // What the service answered "not found" for is asked again only after a week; a card
    // stored is forgotten there.
    const QString memoryFile = memoryPath(i);
    NotFoundMemory memory = memoryFile.isEmpty() ? NotFoundMemory() : NotFoundMemory::read(memoryFile);
    bool memoryChanged = false;
    // Counted here, as the run reports each row; every finished row reports its progress (and
    // the end of the run resets the bar to 0, which is no news): the counts, the share of the
    // marked rows stored.
    int stored = 0, notFound = 0;
    connect(&run, &CardRunJob::rowStored, [&] {
        ++stored;
        if (const auto row = rows.last(); row && !memory.isEmpty()) {
            const int before = memory.size();
            memory.forget(memoryKey(*row));
            memoryChanged = memoryChanged || memory.size() != before;
        }
    });
    connect(&run, &CardRunJob::rowFailed, [&] {
        ++notFound;
        if (const auto row = rows.last()) {
            if (const QString key = memoryKey(*row); !key.isEmpty()) {
                memory.noteNotFound(key, m_day);
                memoryChanged = true;
            }
        }
    });
    connect(&run, &CardRunJob::progress, [&] {
        const int marked = rows.marked;
        if (marked > 0 && (stored > 0 || notFound > 0))
            Q_EMIT cardProgress(i, stored, notFound, int(qint64(stored) * 100 / marked));
    });
    auto keepMemory = [&] {
        if (!memoryChanged || memoryFile.isEmpty())
            return;
        try {
            memory.write(memoryFile);
        } catch (const std::exception &) {
            // Only a saving of requests is lost: those cards are asked for once more.
        }
    };
    onUi([&] { Q_EMIT cardRunStarted(i, &run); });
    CardRunResult result;
    try {
        result = run.runWithin(*this);
    } catch (const OperationStopped &) {
        keepMemory();
        // Stopped at once: what was stored so far still counts. Posted calls run in order,
        // so the counts are complete when this one runs.
        const int left = std::max(0, int(rows.marked) - stored - notFound);
        post([this, i, s, stored, notFound, left]() mutable {
            s.stored = stored;
            s.notFound = notFound;
            s.left = left;
            s.stopped = true;
            m_summaries[size_t(i)] = s;
        });
        throw;
    }
    keepMemory();
    s.stored = result.stored;
    // A card whose file name the file system cannot hold gets "?" as well; it is named apart.
    s.notFound = notFound - int(result.unstorable.size());
    s.unstorable = int(result.unstorable.size());
    // A stop leaves the rows after it marked as well.
    s.left = result.noMarkedRows ? 0 : std::max(0, result.marked - result.stored - notFound);
    s.leftWhy = result.leftWhy;
    onUi([&] { Q_EMIT cardRunFinished(i, result); });
    s.stopped = result.stopped;
    if (result.error)
        s.error = *result.error;
}

QString UpdateAllJob::deferredText(int deferred)
{
    return u", не найденных за последнюю неделю не запрашивается: %1"_s.arg(deferred);
}

QString UpdateAllJob::summaryLine(const AccountSummary &s)
{
    if (!s.verified)
        return u"%1: пропущено, учетная запись не проверена"_s.arg(s.login);
    if (s.passwordUnreadable)
        return u"%1: пропущено. %2"_s.arg(s.login, s.error);
    if (!s.reached)
        return u"%1: не обработано, получение прервано"_s.arg(s.login);
    // Counts only for the steps that ran: a failed import fetched nothing and found nothing.
    QString line = s.login + u':';
    if (s.imported) {
        line += u" новых подтверждений %1"_s.arg(s.newConfirmations);
        if (s.fromArchive > 0)
            line += u", из архива %1"_s.arg(s.fromArchive);
        line += u", сохранено изображений %1, не найдено %2"_s.arg(s.stored).arg(s.notFound);
        if (s.unstorable > 0)
            line += u", не сохранено из-за имени файла %1"_s.arg(s.unstorable);
        if (s.deferred > 0)
            line += deferredText(s.deferred);
        if (s.left > 0)
            line += u", осталось карточек: %1"_s.arg(s.left)
                + (s.leftWhy.isEmpty() ? QString() : u" — "_s + s.leftWhy);
    }
    if (s.stopped)
        line += s.imported ? u", прервано"_s : u" прервано"_s;
    if (s.failed())
        line += s.imported ? u", ошибка: "_s + s.error : u" ошибка: "_s + s.error;
    if (s.archiveUnwritten && s.archiveNote.isEmpty())
        line += u". Новые подтверждения не записаны в архив"_s;
    if (!s.archiveNote.isEmpty())
        line += u". "_s + s.archiveNote;
    return line;
}

QString UpdateAllJob::summaryText(const std::vector<AccountSummary> &summaries, bool stopped)
{
    const bool anyFailed
        = std::any_of(summaries.begin(), summaries.end(), [](const AccountSummary &s) { return s.failed(); });
    const bool anyUndone
        = std::any_of(summaries.begin(), summaries.end(), [](const AccountSummary &s) { return s.undone(); });
    QString text = stopped ? u"Получение нового прервано."_s
        : anyFailed        ? u"Получение нового завершено с ошибками."_s
        : anyUndone        ? u"Получение нового завершено не полностью."_s
                           : u"Получение нового завершено."_s;
    if (summaries.empty())
        text += u"\r\nНет учетных записей."_s;
    for (const AccountSummary &s : summaries)
        text += u"\r\n"_s + summaryLine(s);
    return text;
}
