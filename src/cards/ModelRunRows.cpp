/*
 * Reads a card run's rows from a log model and writes the outcome back to it. The methods ask the
 * virtual model() for it at each call instead of keeping it. Once that gives null, no rows are
 * found and outcomes are dropped.
 */
#include "cards/ModelRunRows.h"

#include "log/LogModel.h"

#include <algorithm>

ModelRunRows::ModelRunRows(
    int numRead, std::shared_ptr<std::atomic<bool>> stop, std::function<void()> showAllRows)
    : m_numRead(numRead)
    , m_stop(std::move(stop))
    , m_showAllRows(std::move(showAllRows))
{
}

void ModelRunRows::showAllRows()
{
    if (m_showAllRows)
        m_showAllRows();
    else if (LogModel *m = model())
        m->applyFilter(MarkFilter::All);
}

int ModelRunRows::markedCount()
{
    LogModel *m = model();
    if (!m)
        return 0;
    // Bounded by both numbers, as the filter may hide rows: 50 read and 20 shown means 20 checked.
    const int n = std::min(m_numRead, m->shownCount());
    int marked = 0;
    for (int s = 0; s < n; ++s)
        marked += m->isChecked(m->idAt(s)) ? 1 : 0;
    return marked;
}

std::optional<RunRow> ModelRunRows::rowAt(int s)
{
    LogModel *m = model();
    // The run's first row is 1, the model's is 0.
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

void ModelRunRows::setStored(int id)
{
    // Clearing the mark takes the row out of what markedCount counts.
    if (LogModel *m = model())
        m->setChecked(id, false);
}

void ModelRunRows::setFailed(int id)
{
    if (LogModel *m = model())
        m->setFailed(id);
}
