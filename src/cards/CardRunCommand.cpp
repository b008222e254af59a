/*
 * Connects a card run to one account's window. An adapter turns the run's calls into reads and
 * writes on the grid's log model and into updates of the status widgets, skipping whatever is
 * gone. startCardRun shares that adapter and a result slot between the operation's body, which
 * fills the slot, and the finished handler, which passes it to the caller. One stop flag serves
 * both the adapter and the job.
 */
#include "cards/CardRunCommand.h"

#include "common/Operation.h"
#include "view/LogGrid.h"
#include "view/StatusWidgets.h"

#include <QLabel>
#include <QProgressBar>

namespace {
// The grid and status bar of the run's account, used on the UI thread only.
class GridRunRows : public RunRows
{
public:
    GridRunRows(const CardRunTarget &t, std::shared_ptr<std::atomic<bool>> stop) : m_t(t), m_stop(std::move(stop)) {}

    void showAllRows() override
    {
        if (m_t.showAllRows)
            m_t.showAllRows();
    }
    int count() override { return m_t.numRead; }
    int markedCount() override
    {
        LogModel *m = model();
        if (!m)
            return 0;
        // The smaller bound wins: with 120 records read and 80 rows shown, only 80 are examined.
        const int n = std::min(m_t.numRead, m->shownCount());
        int marked = 0;
        for (int s = 0; s < n; ++s)
            marked += m->isChecked(m->idAt(s)) ? 1 : 0;
        return marked;
    }
    std::optional<RunRow> rowAt(int s) override
    {
        LogModel *m = model();
        // The run counts rows from 1 and the model from 0, so s = 1 asks for row 0; a missing
        // model takes the same negative-id exit as a missing row.
        const RowId id = m ? m->idAt(s - 1) : -1;
        if (id < 0)
            return std::nullopt;
        RunRow r;
        r.id = id;
        r.checked = m->isChecked(id);
        r.call = m->cell(id, LogCol::Call);
        r.dateText = m->cell(id, LogCol::DateTime);
        r.band = m->cell(id, LogCol::Band);
        r.mode = m->cell(id, LogCol::Mode);
        r.submode = m->cell(id, LogCol::Submode);
        return r;
    }
    void setStored(int id) override
    {
        if (LogModel *m = model())
            m->setChecked(id, false);
    }
    void setFailed(int id) override
    {
        if (LogModel *m = model())
            m->setFailed(id);
    }
    void showRow(int id, bool select) override
    {
        LogModel *m = model();
        if (!m)
            return;
        if (select)
            m_t.grid->setCurrentId(id);
        // Scrolling needs the row's present position, which sorting or filtering may have changed,
        // so it is looked up from the id; a negative position skips the scroll.
        const int shown = m->shownRowOf(id);
        if (shown >= 0)
            m_t.grid->scrollTo(m->index(shown, 0), QAbstractItemView::PositionAtTop);
    }
    void meter(int value) override
    {
        if (m_t.meter)
            m_t.meter->setValue(value);
    }
    void progress(int percent) override
    {
        if (m_t.progress)
            m_t.progress->setValue(percent);
    }
    void timeoutText(const QString &text) override
    {
        if (m_t.timeoutPane)
            m_t.timeoutPane->setText(text);
    }
    void hint(const QString &text) override
    {
        if (m_t.hintPane)
            m_t.hintPane->setText(text);
    }
    bool stopRequested() override { return m_stop->load(); }

private:
    // Fetched anew for each call, because the QPointer becomes null when the grid is destroyed;
    // callers must test the result.
    LogModel *model() const { return m_t.grid ? m_t.grid->logModel() : nullptr; }

    CardRunTarget m_t;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
}  // namespace

void startCardRun(BackgroundOperation &op, const CardRunTarget &target, const CardRunJob &job,
                  std::shared_ptr<std::atomic<bool>> stop, std::function<void(const CardRunResult &)> done)
{
    CardRunJob runJob = job;
    runJob.stop = stop;  // also ends a crawling exchange after a grace
    // Moves the flag away, so the job's copy has to be taken before this.
    auto uiRows = std::make_shared<GridRunRows>(target, std::move(stop));
    auto result = std::make_shared<std::optional<CardRunResult>>();
    // Connected before the start so that the end of the operation cannot be missed. The slot stays
    // empty when the body leaves by an exception, and then done is not called.
    QObject::connect(&op, &BackgroundOperation::finished, &op, [uiRows, result, done] {
        if (*result)
            done(**result);
    });
    op.start([uiRows, result, runJob](BackgroundOperation &self) {
        *result = runCardOperation(self, *uiRows, runJob);
    });
}
