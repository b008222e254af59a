// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/CardRunView.h"

#include "cards/CardRunJob.h"
#include "cards/ModelRowSource.h"
#include "view/LogGrid.h"
#include "view/StatusWidgets.h"

#include <QLabel>
#include <QProgressBar>

// The model is looked up once, when the source is made; without a grid the source gets a null
// model.
std::unique_ptr<CardRowSource> gridRowSource(const CardRunTarget &t)
{
    return std::make_unique<ModelRowSource>(
        t.grid ? t.grid->logModel() : nullptr, t.recordsRead, t.showAllRows);
}

// The targets are tested only now, while connecting. Each connection has its receiver as context,
// so Qt drops it when that object is destroyed, and the raw pointers held by the lambdas are not
// used afterwards.
void showCardRunOn(const CardRunTarget &t, const CardRunJob &job)
{
    LogGrid *grid = t.grid;
    if (grid) {
        LogModel *model = grid->logModel();
        // A stored card clears its row's check mark, while a failed one only marks the row as
        // failed here.
        QObject::connect(
            &job, &CardRunJob::rowStored, model, [model](int id) { model->setChecked(id, false); });
        QObject::connect(&job, &CardRunJob::rowFailed, model, [model](int id) { model->setFailed(id); });
        QObject::connect(&job, &CardRunJob::rowShown, grid, [grid](int id, bool select) {
            LogModel *m = grid->logModel();
            if (select)
                grid->setCurrentIdQuietly(id); // heard once per tenth of the run, not per row
            // The position is looked up from the id at each report, since sorting may have moved
            // the row; a negative one means it is not shown.
            const int shown = m->shownRowOf(id);
            if (shown >= 0)
                grid->scrollTo(m->index(shown, 0), QAbstractItemView::PositionAtTop);
        });
    }
    // The same progress signal also drives the bar below, and either works without the other.
    if (grid)
        QObject::connect(&job, &CardRunJob::progress, grid, &LogGrid::announceRunProgress);
    if (t.meter)
        QObject::connect(&job, &CardRunJob::meter, t.meter.data(), &MeterWidget::setValue);
    if (t.progress)
        QObject::connect(&job, &CardRunJob::progress, t.progress.data(),
            [bar = t.progress.data()](int percent) { showProgressInSegments(bar, percent); });
    if (t.timeoutPane)
        QObject::connect(&job, &CardRunJob::timeoutText, t.timeoutPane.data(), &QLabel::setText);
    if (t.hintPane)
        QObject::connect(&job, &CardRunJob::hint, t.hintPane.data(), &QLabel::setText);
}
