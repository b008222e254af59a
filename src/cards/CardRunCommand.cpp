#include "cards/CardRunCommand.h"

#include "cards/ServiceCardSource.h"
#include "common/Operation.h"
#include "service/ServiceClient.h"
#include "view/LogGrid.h"
#include "view/StatusWidgets.h"

#include <QLabel>
#include <QProgressBar>

namespace {
class GridRunRows : public RunRows
{
public:
    GridRunRows(BackgroundOperation &op, const CardRunTarget &t, std::shared_ptr<std::atomic<bool>> stop)
        : m_op(op), m_t(t), m_stop(std::move(stop))
    {
    }

    void showAllRows() override
    {
        m_op.onUi([this] { m_t.showAllRows(); });
    }
    int count() override { return m_t.numRead; }
    int markedCount() override
    {
        return m_op.onUi([this] {
            LogModel *m = m_t.grid->logModel();
            const int n = std::min(m_t.numRead, m->shownCount());
            int marked = 0;
            for (int s = 0; s < n; ++s)
                marked += m->isChecked(m->idAt(s)) ? 1 : 0;
            return marked;
        });
    }
    std::optional<RunRow> rowAt(int s) override
    {
        return m_op.onUi([this, s]() -> std::optional<RunRow> {
            LogModel *m = m_t.grid->logModel();
            const RowId id = m->idAt(s - 1);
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
        });
    }
    void setStored(int id) override
    {
        m_op.onUi([this, id] { m_t.grid->logModel()->setChecked(id, false); });
    }
    void setFailed(int id) override
    {
        m_op.onUi([this, id] { m_t.grid->logModel()->setFailed(id); });
    }
    void showRow(int id, bool select) override
    {
        m_op.post([grid = QPointer<LogGrid>(m_t.grid), id, select] {
            if (!grid)
                return;
            LogModel *m = grid->logModel();
            const int shown = m->shownRowOf(id);
            if (select)
                grid->setCurrentId(id);
            if (shown >= 0)
                grid->scrollTo(m->index(shown, 0), QAbstractItemView::PositionAtTop);
        });
    }
    void meter(int value) override
    {
        m_op.post([w = QPointer<MeterWidget>(m_t.meter), value] {
            if (w)
                w->setValue(value);
        });
    }
    void progress(int percent) override
    {
        m_op.post([w = QPointer<QProgressBar>(m_t.progress), percent] {
            if (w)
                w->setValue(percent);
        });
    }
    void timeoutText(const QString &text) override
    {
        m_op.post([w = QPointer<QLabel>(m_t.timeoutPane), text] {
            if (w)
                w->setText(text);
        });
    }
    void hint(const QString &text) override
    {
        m_op.post([w = QPointer<QLabel>(m_t.hintPane), text] {
            if (w)
                w->setText(text);
        });
    }
    bool stopRequested() override { return m_stop->load(); }

private:
    BackgroundOperation &m_op;
    CardRunTarget m_t;
    std::shared_ptr<std::atomic<bool>> m_stop;
};
}  // namespace

void startCardRun(BackgroundOperation &op, const CardRunTarget &target, const CardRunAccount &account,
                  std::shared_ptr<std::atomic<bool>> stop, std::function<void(const CardRunResult &)> done)
{
    auto result = std::make_shared<CardRunResult>();
    auto finished = std::make_shared<bool>(false);
    QObject::connect(&op, &BackgroundOperation::finished, &op, [result, finished, done] {
        if (*finished)
            done(*result);
    });
    op.start([target, account, stop, result, finished](BackgroundOperation &self) {
        // The stop hook may run after this body has ended, so it shares the client.
        auto client = std::make_shared<ServiceClient>(account.baseUrl);
        self.onStop([client] { client->cancel(); });
        if (self.stopRequested())
            return;
        GridRunRows rows(self, target, stop);
        ServiceCardSource source(*client, account.login,
                                 [&self, password = account.password] { return self.onUi(password); });
        CardRun run(rows, source, self.clock(), account.settings);
        *result = run.run();
        *finished = true;
    });
}
