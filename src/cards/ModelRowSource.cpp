// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/ModelRowSource.h"

#include "log/LogModel.h"

#include <algorithm>

ModelRowSource::ModelRowSource(LogModel *model, int recordsRead, std::function<void()> showAllRows)
    : m_model(model)
    , m_recordsRead(recordsRead)
    , m_showAllRows(std::move(showAllRows))
{
}

void ModelRowSource::showAllRows()
{
    // The owner's hook takes precedence and is called even when the model is gone.
    if (m_showAllRows)
        m_showAllRows();
    else if (LogModel *m = m_model.data())
        m->applyFilter(MarkFilter::All);
}

int ModelRowSource::markedCount()
{
    LogModel *m = m_model.data();
    if (!m)
        return 0;
    // A filter may show fewer rows than were read: with 100 read and 30 shown, only 30 are asked
    // for. Marks on hidden rows are not counted.
    const int n = std::min(m_recordsRead, m->shownCount());
    int marked = 0;
    for (int s = 0; s < n; ++s)
        marked += m->isChecked(m->idAt(s)) ? 1 : 0;
    return marked;
}

std::optional<RunRow> ModelRowSource::rowAt(int s)
{
    LogModel *m = m_model.data();
    // Rows count from 1 here and from 0 in the model, so rowAt(1) reads idAt(0). A missing model
    // gives -1 and ends as no row.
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
