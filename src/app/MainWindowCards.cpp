// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's commands on cards and files: the card viewer and its steps, the row's menu,
// the gallery, and the CSV and ADIF exports.

#include "app/MainWindow.h"

#include "app/WindowMemory.h"
#include "cards/NewCards.h"
#include "common/DateText.h"
#include "common/Job.h"
#include "common/Messages.h"
#include "common/UserError.h"
#include "gallery/CardSteps.h"
#include "gallery/GalleryModel.h"
#include "gallery/GalleryWindow.h"
#include "gallery/StoredCards.h"
#include "log/ConfirmationArchive.h"
#include "view/AccountHint.h"
#include "view/AdifExport.h"
#include "view/CardMenu.h"
#include "view/CardViewer.h"
#include "view/CsvExport.h"
#include "view/LogGrid.h"
#include "view/ShowCardAction.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

using namespace Qt::StringLiterals;

void MainWindow::onGridCellClicked(LogGrid *grid, int row, int column)
{
    const int t = currentAccount();
    if (t < 0 || !grid)
        return;
    LogModel *m = grid->logModel();
    const RowId id = m->idAt(row);
    if (id < 0)
        return;
    ShowCardAction action;
    try {
        // The rule counts the header as row 0; the model's rows are the data rows as shown.
        action = showCardAction(row + 1, column, m->cell(id, LogCol::Call), m->cell(id, LogCol::Mark),
            m->cell(id, LogCol::DateTime), m_settings.accounts[t].cardFolder);
    } catch (const std::exception &e) {
        showError(errorText(e));
        return;
    }
    if (action.selectRow) // on the call-sign cell when the mark cell was hit (see above)
        grid->setCurrentIndex(m->index(row, column == LogCol::Mark ? LogCol::Call : column));
    if (action.kind == ShowCardAction::Kind::Open) {
        const QString folder = m_settings.accounts[t].cardFolder;
        CardSteps steps(
            m, folder, id, [this, folder] { return m_storedCards->listing(folder); }, m_newCards);
        showCard(action.path, action.caption, grid, steps);
    } else if (action.kind == ShowCardAction::Kind::Missing) {
        showMessage(action.message);
    }
}

// A right click on a row: the card's menu, as on a gallery tile.
void MainWindow::showRowMenu(LogGrid *grid, const QPoint &pos)
{
    const int t = currentAccount();
    const QModelIndex index = grid->indexAt(pos);
    if (t < 0 || !index.isValid())
        return;
    LogModel *m = grid->logModel();
    const RowId id = m->idAt(index.row());
    const QString call = m->cell(id, LogCol::Call);
    if (id < 0 || call.trimmed().isEmpty())
        return;
    grid->setCurrentIndex(
        m->index(index.row(), index.column() == LogCol::Mark ? LogCol::Call : index.column()));
    const QString folder = m_settings.accounts[t].cardFolder;
    const auto card = rowCard(call, m->cell(id, LogCol::DateTime), folder);
    const int row = index.row();
    QMenu *menu = makeCardMenu(this, { card ? card->path : QString(), call, folder },
        [this, grid, row] { onGridCellClicked(grid, row, LogCol::Call); });
    menu->popup(grid->viewport()->mapToGlobal(pos));
}

void MainWindow::showCard(
    const QString &path, const QString &caption, LogGrid *grid, CardSteps &steps, GalleryWindow *gallery)
{
    const RowId opened = steps.current();
    CardViewer *viewer = cardViewer();
    viewer->setCardPath(path);
    viewer->setWindowTitle(caption);
    viewer->setHints(m_settings.common.showHints);
    viewer->setStepper([&steps](int delta) -> std::optional<CardViewer::Card> {
        const auto card = steps.step(delta);
        if (!card)
            return std::nullopt;
        return CardViewer::Card { card->path, card->caption };
    });
    // Over the gallery the viewer is the gallery's own dialog for the while: the window manager
    // keeps it above the gallery and centres it there. The viewer is modal, so nothing can close
    // the gallery under it; it is the main window's again before anything else runs.
    const Qt::WindowFlags flags = viewer->windowFlags();
    if (gallery)
        viewer->setParent(gallery, flags);
    viewer->exec();
    if (gallery)
        viewer->setParent(this, flags);
    // The grid's current row (and the gallery's tile) is the card the user looked at last.
    if (grid && steps.current() != opened)
        grid->setCurrentId(steps.current());
    if (gallery) {
        gallery->followGrid();
        gallery->activateWindow();
    }
}

// The gallery opens the card of its current tile, which is the grid's current row.
void MainWindow::showGalleryCard(const QString &path, const QString &caption)
{
    GalleryWindow *gallery = m_gallery;
    LogGrid *grid = gallery ? gallery->grid() : nullptr;
    RowId id = grid ? grid->currentId() : -1;
    if (gallery && gallery->model()->pathAt(gallery->model()->tileOf(id)) != path) {
        id = -1;
        for (int tile = 0; tile < gallery->model()->rowCount() && id < 0; ++tile)
            if (gallery->model()->pathAt(tile) == path)
                id = gallery->model()->idAt(tile);
    }
    // A card of the folder (before any import) has no row: its path tells where it is.
    CardSteps steps(gallery ? gallery->model() : nullptr, id, path);
    showCard(path, caption, grid, steps, gallery);
}

// The current account's stored cards as thumbnails; one gallery at a time.
void MainWindow::showGallery()
{
    const int t = currentAccount();
    if (t < 0 || t >= int(m_accountTabs.size()) || !m_galleryAction->isEnabled())
        return;
    if (m_gallery && m_gallery->grid() != m_accountTabs[size_t(t)].grid) {
        m_gallery->close(); // deletes itself
        m_gallery = nullptr;
    }
    if (!m_gallery) {
        GalleryWindow::Hooks hooks;
        hooks.hints = [this] { return m_settings.common.showHints; };
        hooks.storedCards = m_storedCards;
        hooks.newCards = m_newCards;
        try {
            hooks.archivePath = archivePathFor(m_settings.accounts[t].cardFolder);
        } catch (const std::exception &) {
            // No parent folder: no archive; the tiles are named from their files.
        }
        m_gallery = new GalleryWindow(m_accountTabs[size_t(t)].grid, m_settings.accounts[t].login,
            m_settings.accounts[t].cardFolder, hooks, this);
        connect(m_gallery, &GalleryWindow::cardOpenRequested, this, &MainWindow::showGalleryCard);
        m_memory->restoreGallery(m_gallery);
    }
    m_gallery->show();
    m_gallery->raise();
    m_gallery->activateWindow();
}

void MainWindow::showCurrentCard()
{
    LogGrid *grid = currentGrid();
    if (!grid || !m_showCardAction->isEnabled())
        return;
    const QModelIndex idx = grid->currentIndex();
    onGridCellClicked(grid, idx.isValid() ? idx.row() : 0, idx.isValid() ? idx.column() : 0);
}

void MainWindow::saveCsv()
{
    LogGrid *grid = currentGrid();
    if (!grid)
        return;
    setCursor(Qt::WaitCursor);
    QString path;
    try {
        path = csvPathFor(m_settings.accounts[currentAccount()].cardFolder);
        writeCsv(path, csvBytes(*grid->logModel()));
    } catch (const std::exception &e) {
        unsetCursor();
        showError(errorText(e));
        return;
    }
    unsetCursor();
    showMessage(u"Сохранено в файле: "_s + QDir::toNativeSeparators(path));
}
// The archive's records of the shown rows, to a file of the user's choice; the archive is
// read and the file written on a thread of their own.
void MainWindow::saveAdif()
{
    LogGrid *grid = currentGrid();
    const int i = currentAccount();
    if (!grid || i < 0)
        return;
    QString archive;
    try {
        archive = archivePathFor(m_settings.accounts[i].cardFolder);
    } catch (const std::exception &e) {
        showError(errorText(e));
        return;
    }
    const QString login = m_settings.accounts[i].login;
    const QString suggested = QFileInfo(archive).absolutePath() + u'/' + login + u"-eqsl.adi"_s;
    const QString target = m_askSaveFile ? m_askSaveFile(suggested)
                                         : QFileDialog::getSaveFileName(this, u"Сохранить в формате ADIF"_s,
                                             suggested, u"ADIF (*.adi *.adif)"_s);
    if (target.isEmpty())
        return;
    auto rows = std::make_shared<std::vector<ShownRowKey>>(shownRowKeys(*grid->logModel()));
    auto result = std::make_shared<AdifExportResult>();
    auto *op = new Job(this);
    setCursor(Qt::BusyCursor);
    connect(op, &Job::failed, this, [this](const UserError &error) {
        if (!m_closing)
            showError(error.text());
    });
    connect(op, &Job::finished, this, [this, op, result, target] {
        op->deleteLater();
        unsetCursor();
        if (result->written > 0 && !m_closing)
            showMessage(u"Сохранено в файле: "_s + QDir::toNativeSeparators(target));
    });
    op->start([=](Job &) { *result = exportShownRows(archive, login, *rows, target); });
}
