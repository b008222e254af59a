#include "gallery/GalleryModel.h"

#include "common/DateText.h"
#include "log/CardFile.h"


#include <algorithm>

namespace {

const QString &markN()
{
    static const QString text = QStringLiteral("N");
    return text;
}

}  // namespace

std::optional<RowCard> rowCard(const QString &call, const QString &dateText, const QString &cardFolder,
                               DateText::DateTimeReader *reader)
{
    if (call.trimmed().isEmpty() || dateText.trimmed().isEmpty())
        return std::nullopt;
    DateText::DateTimeReader own;
    const auto qso = (reader ? reader : &own)->read(dateText.trimmed());
    if (!qso)
        return std::nullopt;
    return RowCard{CardFile::filePath(cardFolder, call, CardFile::qsoStamp(*qso)), *qso};
}

GalleryModel::GalleryModel(LogModel *source, const QString &cardFolder, std::function<bool()> hints,
                           QObject *parent)
    : QAbstractListModel(parent), source_(source), folder_(cardFolder), hints_(std::move(hints))
{
    if (source_) {
        connect(source_, &QAbstractItemModel::modelReset, this, &GalleryModel::rebuild);
        connect(source_, &QAbstractItemModel::layoutChanged, this, &GalleryModel::rebuild);
        connect(source_, &QAbstractItemModel::rowsRemoved, this, &GalleryModel::rebuild);
        connect(source_, &QAbstractItemModel::rowsMoved, this, &GalleryModel::rebuild);
        connect(source_, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int first, int) { appendFrom(first); });
        // The card run clears a row's mark once its card is on disk: that is when a tile appears.
        connect(source_, &QAbstractItemModel::dataChanged, this, &GalleryModel::sourceDataChanged);
        connect(source_, &QObject::destroyed, this, &GalleryModel::rebuild);
    }
    rebuild();
}

int GalleryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(tiles_.size());
}

QVariant GalleryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(tiles_.size()) || !source_)
        return {};
    const Tile &t = tiles_[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case CallRole: return source_->cell(t.id, LogCol::Call);
    case PathRole: return t.path;
    // As the grid's viewer names the card: "CALL (date time)".
    case CaptionRole: return QString(source_->cell(t.id, LogCol::Call) + u" (" + DateText::dateTimeShort(t.qso) + u')');
    case WhenRole: return DateText::dateTimeShort(t.qso);
    case BandModeRole: {
        const QString band = source_->cell(t.id, LogCol::Band).trimmed();
        const QString mode = source_->cell(t.id, LogCol::Mode).trimmed();
        return band.isEmpty() || mode.isEmpty() ? QString(band + mode) : QString(band + u"  " + mode);
    }
    case RowIdRole: return t.id;
    case Qt::ToolTipRole: {
        if (!hints_ || !hints_())
            return {};
        const QString comment = source_->cell(t.id, LogCol::Comment).trimmed();
        return comment.isEmpty() ? QVariant() : QVariant(comment);
    }
    default: return {};
    }
}

RowId GalleryModel::idAt(int tile) const
{
    return tile >= 0 && tile < int(tiles_.size()) ? tiles_[size_t(tile)].id : -1;
}

int GalleryModel::tileOf(RowId id) const
{
    return id >= 0 && id < int(tileOfId_.size()) ? tileOfId_[size_t(id)] : -1;
}

QString GalleryModel::pathAt(int tile) const
{
    return tile >= 0 && tile < int(tiles_.size()) ? tiles_[size_t(tile)].path : QString();
}

bool GalleryModel::anyStoredCard(const LogModel &model, const QString &cardFolder)
{
    CardFolderIndex listing(cardFolder, 0);
    if (listing.isEmpty())
        return false;
    DateText::DateTimeReader reader;
    for (int s = 0; s < model.shownCount(); ++s) {
        const RowId id = model.idAt(s);
        const auto card =
            rowCard(model.cell(id, LogCol::Call), model.cell(id, LogCol::DateTime), cardFolder, &reader);
        if (card && listing.presentPath(card->path))
            return true;
    }
    return false;
}

std::optional<GalleryModel::Tile> GalleryModel::tileFor(RowId id, const std::function<bool(const QString &)> &present,
                                                        DateText::DateTimeReader &reader) const
{
    const auto card =
        rowCard(source_->cell(id, LogCol::Call), source_->cell(id, LogCol::DateTime), folder_, &reader);
    if (!card || !present(card->path))
        return std::nullopt;
    Tile t;
    t.id = id;
    t.path = card->path;
    t.qso = card->qso;
    t.stored = source_->cell(id, LogCol::Mark) == markN();
    return t;
}

void GalleryModel::rebuild()
{
    beginResetModel();
    tiles_.clear();
    tileOfId_.clear();
    if (source_) {
        CardFolderIndex listing(folder_, 0);
        tileOfId_.assign(size_t(std::max(0, source_->totalRows())), -1);
        if (!listing.isEmpty()) {
            const auto present = [&listing](const QString &path) { return listing.presentPath(path); };
            DateText::DateTimeReader reader;
            for (int s = 0; s < source_->shownCount(); ++s) {
                if (auto t = tileFor(source_->idAt(s), present, reader)) {
                    tileOfId_[size_t(t->id)] = int(tiles_.size());
                    tiles_.push_back(std::move(*t));
                }
            }
        }
    }
    endResetModel();
}

// Rows added to the grid (an import): the grid only ever adds them at the end of its order.
void GalleryModel::appendFrom(int firstShown)
{
    if (!source_)
        return;
    if (!tiles_.empty() && source_->shownRowOf(tiles_.back().id) >= firstShown) {
        rebuild();
        return;
    }
    tileOfId_.resize(size_t(std::max(0, source_->totalRows())), -1);
    CardFolderIndex listing(folder_, 0);
    if (listing.isEmpty())
        return;
    const auto present = [&listing](const QString &path) { return listing.presentPath(path); };
    std::vector<Tile> added;
    DateText::DateTimeReader reader;
    for (int s = firstShown; s < source_->shownCount(); ++s)
        if (auto t = tileFor(source_->idAt(s), present, reader))
            added.push_back(std::move(*t));
    if (added.empty())
        return;
    const int first = int(tiles_.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (Tile &t : added) {
        tileOfId_[size_t(t.id)] = int(tiles_.size());
        tiles_.push_back(std::move(t));
    }
    endInsertRows();
}

int GalleryModel::insertPosition(int shownRow) const
{
    const auto it = std::lower_bound(tiles_.begin(), tiles_.end(), shownRow, [this](const Tile &t, int row) {
        return source_->shownRowOf(t.id) < row;
    });
    return int(it - tiles_.begin());
}

void GalleryModel::reindexFrom(int tile)
{
    for (size_t i = size_t(tile); i < tiles_.size(); ++i)
        tileOfId_[size_t(tiles_[i].id)] = int(i);
}

void GalleryModel::sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (!source_ || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const int first = topLeft.row();
    const int last = std::min(bottomRight.row(), source_->shownCount() - 1);
    if (tileOfId_.size() < size_t(source_->totalRows()))
        tileOfId_.resize(size_t(source_->totalRows()), -1);
    // Many rows at once (every mark cleared): one look at the folder instead of one per row.
    std::optional<CardFolderIndex> listing;
    std::function<bool(const QString &)> present = [](const QString &path) { return CardFile::present(path); };
    if (last - first >= 32) {
        listing.emplace(folder_, 0);
        present = [&listing](const QString &path) { return listing->presentPath(path); };
    }
    DateText::DateTimeReader reader;
    for (int s = first; s <= last; ++s) {
        const RowId id = source_->idAt(s);
        const bool storedNow = source_->cell(id, LogCol::Mark) == markN();
        const int tile = tileOf(id);
        if (tile >= 0) {
            Tile &t = tiles_[size_t(tile)];
            if (storedNow && !t.stored)
                Q_EMIT cardRewritten(t.path);  // a run fetched the card again
            t.stored = storedNow;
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
        tiles_.insert(tiles_.begin() + at, std::move(*t));
        reindexFrom(at);
        endInsertRows();
    }
}
