/*
 * Runs the card operation on a Job while its rows and status reports go to one account's grid and
 * panes. startCardRun gives the same stop flag to the job's copy and to the row adapter, and the
 * result travels from the operation to the finished handler in a shared optional. The adapter
 * reaches the widgets through QPointers, so one destroyed during the run is skipped.
 */
#include "view/CardRunCommand.h"

#include "cards/ModelRunRows.h"
#include "common/Job.h"
#include "view/LogGrid.h"
#include "view/StatusWidgets.h"

#include <QLabel>
#include <QProgressBar>

namespace {
// The grid and status bar of the run's account, used on the UI thread only: the rows as the
// model gives them, plus the view and the panes.
class GridRunRows : public ModelRunRows
{
public:
    GridRunRows(const CardRunTarget &t, std::shared_ptr<std::atomic<bool>> stop)
        : ModelRunRows(t.numRead, std::move(stop), t.showAllRows), m_t(t)
    {
    }

    void showRow(int id, bool select) override
    {
        LogModel *m = model();
        if (!m)
            return;
        if (select)
            m_t.grid->setCurrentId(id);
        const int shown = m->shownRowOf(id);
        // A negative position means the row is not among those shown, so there is nothing to
        // scroll to.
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

protected:
    // Asked anew at each call, so it turns null as soon as the grid is gone.
    LogModel *model() const override { return m_t.grid ? m_t.grid->logModel() : nullptr; }

private:
    CardRunTarget m_t;
};
}  // namespace

std::shared_ptr<RunRows> makeGridRunRows(const CardRunTarget &target, std::shared_ptr<std::atomic<bool>> stop)
{
    return std::make_shared<GridRunRows>(target, std::move(stop));
}

void startCardRun(Job &op, const CardRunTarget &target, const CardRunJob &job,
                  std::shared_ptr<std::atomic<bool>> stop, std::function<void(const CardRunResult &)> done)
{
    CardRunJob runJob = job;
    // The flag is copied here before the next statement moves `stop` away; the other order would
    // leave the job with a null pointer.
    runJob.stop = stop;  // also ends a crawling exchange after a grace
    std::shared_ptr<RunRows> uiRows = makeGridRunRows(target, std::move(stop));
    auto result = std::make_shared<std::optional<CardRunResult>>();
    // Connected before the start so that an early finish is not missed. The optional stays empty
    // if the operation ended without giving a result, and `done` is then not called.
    QObject::connect(&op, &Job::finished, &op, [uiRows, result, done] {
        if (*result)
            done(**result);
    });
    op.start([uiRows, result, runJob](Job &self) {
        *result = runCardOperation(self, *uiRows, runJob);
    });
}
