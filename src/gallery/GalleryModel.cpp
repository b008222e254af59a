// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/GalleryModel.h"

#include "cards/NewCards.h"
#include "common/DateText.h"
#include "log/CardFile.h"

#include <QMimeData>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Keeps the gallery's tiles, drawn from one of two sources: the cards of the folder while
// showsShelf() holds, otherwise the shown rows of the grid whose card is present. For grid rows,
// m_tileOfId leads from a row id back to its tile, with -1 for none, and has to follow each change
// of m_tiles. rebuild() makes both anew, while appendFrom() and sourceDataChanged() insert just
// the tiles that a change of the grid brings. These insertions rely on the tiles standing in the
// order of the shown rows.
const QString &markN()
{
    static const QString text = u"N"_s;
    return text;
}

} // namespace

// Works out where a row's card belongs; whether the file is there is for the caller to check.
// Gives nothing when the call or the date is blank or the date cannot be read. Callers that go
// through many rows pass one reader for the whole pass; without it a reader is made for this call.
std::optional<RowCard> rowCard(
    const QString &call, const QString &dateText, const QString &cardFolder, DateText::DateTimeReader *reader)
{
    if (call.trimmed().isEmpty() || dateText.trimmed().isEmpty())
        return std::nullopt;
    DateText::DateTimeReader own;
    const auto qso = (reader ? reader : &own)->read(dateText.trimmed());
    if (!qso)
        return std::nullopt;
    return RowCard { CardFile::filePath(cardFolder, call, CardFile::qsoStamp(*qso)), *qso };
}

GalleryModel::GalleryModel(LogModel *source, const QString &cardFolder, const NewCards *newCards,
    std::function<bool()> hints, QObject *parent, std::shared_ptr<CardFolderIndex> listing)
    : QAbstractListModel(parent)
    , m_source(source)
    , m_folder(cardFolder)
    , m_hints(std::move(hints))
    , m_newCards(newCards)
    , m_listing(std::move(listing))
{
    if (m_source) {
        // These changes can drop tiles or put them in another order, so the model is reset. Added
        // rows and changed cells have handlers of their own, which can leave the existing tiles in
        // place.
        connect(m_source, &QAbstractItemModel::modelReset, this, &GalleryModel::rebuild);
        connect(m_source, &QAbstractItemModel::layoutChanged, this, &GalleryModel::rebuild);
        connect(m_source, &QAbstractItemModel::rowsRemoved, this, &GalleryModel::rebuild);
        connect(m_source, &QAbstractItemModel::rowsMoved, this, &GalleryModel::rebuild);
        connect(m_source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int) { appendFrom(first); });
        // The card run clears a row's mark once its card is on disk: that is when a tile appears.
        connect(m_source, &QAbstractItemModel::dataChanged, this, &GalleryModel::sourceDataChanged);
        connect(m_source, &QObject::destroyed, this, &GalleryModel::rebuild);
    }
    rebuild();
}

int GalleryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant GalleryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_tiles.size()) || !m_source)
        return {};
    const Tile &t = m_tiles[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case CallRole:
        return cellOf(t, LogCol::Call);
    case PathRole:
        return t.path;
    // As the grid's viewer names the card: "CALL (date time)".
    case CaptionRole:
        return QString(cellOf(t, LogCol::Call) + u" (" + DateText::dateTimeShort(t.qso) + u')');
    case WhenRole:
        return DateText::dateTimeShort(t.qso);
    case BandModeRole: {
        const QString band = cellOf(t, LogCol::Band).trimmed();
        const QString mode = cellOf(t, LogCol::Mode).trimmed();
        // The gap is put in only between two filled values; a band or mode on its own is shown
        // without it.
        return band.isEmpty() || mode.isEmpty() ? QString(band + mode) : QString(band + u"  " + mode);
    }
    case RowIdRole:
        return t.id;
    case NewRole:
        return isNew(t.path);
    case Qt::AccessibleTextRole: {
        // A tile read aloud: what its picture's captions say, and "новая" for this run's cards.
        QStringList words { cellOf(t, LogCol::Call).trimmed(), DateText::dateTimeShort(t.qso),
            cellOf(t, LogCol::Band).trimmed(), cellOf(t, LogCol::Mode).trimmed() };
        // Blank parts are dropped, so that no empty place between commas is left in the text.
        words.removeAll(QString());
        if (isNew(t.path))
            words.append(u"новая"_s);
        return words.join(u", "_s);
    }
    case Qt::ToolTipRole: {
        // The function is asked at each request, so a change of its answer takes effect without a
        // rebuild. With no function there are no tooltips.
        if (!m_hints || !m_hints())
            return {};
        const QString comment = cellOf(t, LogCol::Comment).trimmed();
        return comment.isEmpty() ? QVariant() : QVariant(comment);
    }
    default:
        return {};
    }
}

// Reads a tile's text from the place the tile came from. A shelf number of 0 or more is an index
// into m_shelf; a negative one means a grid row, whose cell is read from the grid at the time of
// asking.
QString GalleryModel::cellOf(const Tile &t, int column) const
{
    if (t.shelf < 0)
        return m_source ? m_source->cell(t.id, column) : QString();
    const ShelfCard &c = m_shelf[size_t(t.shelf)];
    switch (column) {
    case LogCol::Call:
        return c.call;
    case LogCol::Band:
        return c.band;
    case LogCol::Mode:
        return c.mode;
    case LogCol::Comment:
        return c.comment;
    default:
        return {};
    }
}

Qt::ItemFlags GalleryModel::flags(const QModelIndex &index) const
{
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QStringList GalleryModel::mimeTypes() const
{
    return { u"text/uri-list"_s };
}

// Hands the dragged cards over as local file URLs. The caller owns the object returned; null, when
// no index is usable, means there is nothing to drag.
QMimeData *GalleryModel::mimeData(const QModelIndexList &indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex &i : indexes)
        if (i.isValid() && i.row() < int(m_tiles.size()))
            urls << QUrl::fromLocalFile(m_tiles[size_t(i.row())].path);
    if (urls.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// A single row with a blank call counts as no log; two or more rows count as one whatever they
// hold.
bool GalleryModel::hasLog(const LogModel &model)
{
    return model.totalRows() > 1
        || (model.totalRows() == 1 && !model.cell(0, LogCol::Call).trimmed().isEmpty());
}

// Shown tiles hold indexes into m_shelf, so a new list needs new tiles at once.
void GalleryModel::setShelf(std::vector<ShelfCard> cards)
{
    m_shelf = std::move(cards);
    if (showsShelf())
        rebuild();
}

// Takes in fresh details of the cards without a reset where it can. If the paths agree place by
// place, the indexes held by the tiles still fit and a repaint is enough; otherwise the list is
// treated as a new one.
void GalleryModel::updateShelf(std::vector<ShelfCard> cards)
{
    // The sizes are compared first because this form of std::equal reads as many elements from the
    // second list as the first one has.
    const bool same = cards.size() == m_shelf.size()
        && std::equal(cards.begin(), cards.end(), m_shelf.begin(),
            [](const ShelfCard &a, const ShelfCard &b) { return a.path == b.path; });
    if (!same) {
        setShelf(std::move(cards));
        return;
    }
    m_shelf = std::move(cards);
    if (showsShelf() && !m_tiles.empty())
        Q_EMIT dataChanged(index(0), index(int(m_tiles.size()) - 1));
}

void GalleryModel::setListing(std::shared_ptr<CardFolderIndex> listing)
{
    m_listing = std::move(listing);
    // Opened before the listing was in: the tiles come now. Otherwise the listing serves the
    // next change; the tiles shown stay where they are.
    if (!showsShelf() && m_tiles.empty())
        rebuild();
}

void GalleryModel::setOnlyNew(bool onlyNew)
{
    if (m_onlyNew == onlyNew)
        return;
    m_onlyNew = onlyNew;
    rebuild();
}

// Makes the presence test for a pass over many rows. The function returned holds a plain pointer,
// either to the index m_listing owns or to the one placed in own, so own must outlive it and
// m_listing must not be replaced meanwhile. New cards are asked about first, as a listing made
// earlier need not hold them.
std::function<bool(const QString &)> GalleryModel::presence(std::optional<CardFolderIndex> &own)
{
    CardFolderIndex *listing = m_listing.get();
    if (!listing)
        listing = &own.emplace(m_folder, 0);
    return [this, listing](const QString &path) { return isNew(path) || listing->presentPath(path); };
}

RowId GalleryModel::idAt(int tile) const
{
    return tile >= 0 && tile < int(m_tiles.size()) ? m_tiles[size_t(tile)].id : -1;
}

// Gives -1 both for a row without a tile and for an id the map does not reach yet.
int GalleryModel::tileOf(RowId id) const
{
    return id >= 0 && id < int(m_tileOfId.size()) ? m_tileOfId[size_t(id)] : -1;
}

QString GalleryModel::pathAt(int tile) const
{
    return tile >= 0 && tile < int(m_tiles.size()) ? m_tiles[size_t(tile)].path : QString();
}

bool GalleryModel::anyStoredCard(const LogModel &model, const QString &cardFolder, const NewCards *newCards)
{
    CardFolderIndex listing(cardFolder, 0);
    return anyStoredCard(model, listing, newCards);
}

bool GalleryModel::anyStoredCard(const LogModel &model, CardFolderIndex &listing, const NewCards *newCards)
{
    const QString cardFolder = listing.folder();
    const bool anyNew = newCards && newCards->count() > 0;
    // With an empty listing and no new cards the answer is no, without reading a single row.
    if (listing.isEmpty() && !anyNew)
        return false;
    DateText::DateTimeReader reader;
    for (int s = 0; s < model.shownCount(); ++s) {
        const RowId id = model.idAt(s);
        const QString call = model.cell(id, LogCol::Call);
        if (call.trimmed().isEmpty())
            continue;
        // Asked in numbers: no path is made for a row unless cards of this run need one.
        const auto qso = reader.read(model.cell(id, LogCol::DateTime).trimmed());
        if (!qso)
            continue;
        const QDate d = qso->date();
        const QTime t = qso->time();
        if (listing.present(call, d.year(), d.month(), d.day(), t.hour(), t.minute()))
            return true;
        if (anyNew && newCards->contains(CardFile::filePath(cardFolder, call, CardFile::qsoStamp(*qso))))
            return true;
    }
    return false;
}

// Makes the tile for a grid row, or nothing if the row names no card, the card is not present or
// the new-only filter leaves it out. The tile's stored flag keeps whether the mark was "N" at this
// moment; sourceDataChanged() compares later marks with it.
std::optional<GalleryModel::Tile> GalleryModel::tileFor(
    RowId id, const std::function<bool(const QString &)> &present, DateText::DateTimeReader &reader) const
{
    const auto card
        = rowCard(m_source->cell(id, LogCol::Call), m_source->cell(id, LogCol::DateTime), m_folder, &reader);
    if (!card || !present(card->path) || (m_onlyNew && !isNew(card->path)))
        return std::nullopt;
    Tile t;
    t.id = id;
    t.path = card->path;
    t.qso = card->qso;
    t.stored = m_source->cell(id, LogCol::Mark) == markN();
    return t;
}

void GalleryModel::rebuild()
{
    beginResetModel();
    m_tiles.clear();
    m_tileOfId.clear();
    // Folder cards have no row id, so the map stays empty in this branch and tileOf() answers -1.
    if (showsShelf()) {
        for (size_t i = 0; i < m_shelf.size(); ++i) {
            const ShelfCard &c = m_shelf[i];
            if (m_onlyNew && !isNew(c.path))
                continue;
            Tile t;
            t.shelf = int(i);
            t.path = c.path;
            t.qso = c.qso;
            t.stored = true;
            m_tiles.push_back(std::move(t));
        }
    } else {
        std::optional<CardFolderIndex> own;
        const auto present = presence(own);
        // Sized by the total of rows, not the shown ones, because row ids are the indexes. With
        // five rows, shown as ids 4, 0, 2 and cards for 4 and 2 only, the tiles are 4, 2 and the
        // map reads -1, -1, 1, -1, 0.
        m_tileOfId.assign(size_t(std::max(0, m_source->totalRows())), -1);
        {
            DateText::DateTimeReader reader;
            for (int s = 0; s < m_source->shownCount(); ++s) {
                if (auto t = tileFor(m_source->idAt(s), present, reader)) {
                    m_tileOfId[size_t(t->id)] = int(m_tiles.size());
                    m_tiles.push_back(std::move(*t));
                }
            }
        }
    }
    endResetModel();
}

// Rows added to the grid (an import): the grid only ever adds them at the end of its order.
void GalleryModel::appendFrom(int firstShown)
{
    if (!m_source)
        return;
    // The first rows of a log replace the cards of the folder.
    if (!m_tiles.empty()
        && (m_tiles.front().shelf >= 0 || m_source->shownRowOf(m_tiles.back().id) >= firstShown)) {
        // Reached as well when the last tile's row now stands at or after the first new row:
        // appending would then break the row order that insertPosition() searches by.
        rebuild();
        return;
    }
    // Growing the map keeps its entries; the ids of the new rows are used as indexes into it
    // below.
    m_tileOfId.resize(size_t(std::max(0, m_source->totalRows())), -1);
    std::optional<CardFolderIndex> own;
    const auto present = presence(own);
    // The new tiles are gathered first because beginInsertRows() must be told the exact range
    // beforehand, and an empty range must not be announced. Two tiles added to three are announced
    // as 3 to 4.
    std::vector<Tile> added;
    DateText::DateTimeReader reader;
    for (int s = firstShown; s < m_source->shownCount(); ++s)
        if (auto t = tileFor(m_source->idAt(s), present, reader))
            added.push_back(std::move(*t));
    if (added.empty())
        return;
    const int first = int(m_tiles.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (Tile &t : added) {
        m_tileOfId[size_t(t.id)] = int(m_tiles.size());
        m_tiles.push_back(std::move(t));
    }
    endInsertRows();
}

// Binary search for the first tile whose row is at or after shownRow. With tiles for rows 2, 5 and
// 9, row 7 gives position 2, just before the tile of row 9.
int GalleryModel::insertPosition(int shownRow) const
{
    const auto it = std::lower_bound(m_tiles.begin(), m_tiles.end(), shownRow,
        [this](const Tile &t, int row) { return m_source->shownRowOf(t.id) < row; });
    return int(it - m_tiles.begin());
}

// Enters the tiles from this position on in the map again. After an insertion it must start at the
// new tile, which has no entry yet, and go to the end, since the later tiles have each moved up by
// one.
void GalleryModel::reindexFrom(int tile)
{
    for (size_t i = size_t(tile); i < m_tiles.size(); ++i)
        m_tileOfId[size_t(m_tiles[i].id)] = int(i);
}

void GalleryModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!m_source || !topLeft.isValid() || !bottomRight.isValid() || showsShelf())
        return;
    const int first = topLeft.row();
    const int last = std::min(bottomRight.row(), m_source->shownCount() - 1);
    if (m_tileOfId.size() < size_t(m_source->totalRows()))
        m_tileOfId.resize(size_t(m_source->totalRows()), -1);
    // Many rows at once (every mark cleared): one look at the folder instead of one per row.
    std::optional<CardFolderIndex> own;
    std::function<bool(const QString &)> present
        = [](const QString &path) { return CardFile::present(path); };
    // Rows 0 to 31 are still checked file by file; from 33 rows on the listing is used.
    if (last - first >= 32)
        present = presence(own);
    DateText::DateTimeReader reader;
    for (int s = first; s <= last; ++s) {
        const RowId id = m_source->idAt(s);
        const bool storedNow = m_source->cell(id, LogCol::Mark) == markN();
        const int tile = tileOf(id);
        if (tile >= 0) {
            Tile &t = m_tiles[size_t(tile)];
            // The old flag has to be compared before it is overwritten below: only the change to
            // "N" is announced, not each later update of a row already marked so.
            if (storedNow && !t.stored)
                Q_EMIT cardRewritten(t.path); // a run fetched the card again
            t.stored = storedNow;
            // A row that has a tile keeps it whatever its mark says now; the file is not looked
            // for again.
            const QModelIndex i = index(tile);
            Q_EMIT dataChanged(i, i);
            continue;
        }
        // A mark turned to "N" after the run stored the card: the row gets its tile.
        if (!storedNow)
            continue;
        auto t = tileFor(id, present, reader);
        if (!t)
            continue;
        const int at = insertPosition(s);
        beginInsertRows({}, at, at);
        m_tiles.insert(m_tiles.begin() + at, std::move(*t));
        // The map is put right before endInsertRows(), because that call lets views query the
        // model at once.
        reindexFrom(at);
        endInsertRows();
    }
}
