#pragma once
// The gallery's tiles: one per shown row of an account's log grid whose card file is on disk,
// in the grid's current order and filter. It keeps no copy of the log: every tile is a RowId
// into the grid's own model, read through its public interface, and it follows that model's
// signals (sort, filter, import, a card stored by a run). Core class (Qt Core/Gui only).
#include "common/DateText.h"
#include "view/LogModel.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

// Where a row's card would be on disk, and the QSO's date and time as the row gives them.
struct RowCard
{
    QString path;   // <card folder>/<file name of call and QSO stamp>
    QDateTime qso;  // wall clock of the log (UTC)
};
// nullopt when the row has no call sign or its date and time cannot be read. `reader` reads
// the date text (a fresh one when none is given).
std::optional<RowCard> rowCard(const QString &call, const QString &dateText, const QString &cardFolder,
                               DateText::DateTimeReader *reader = nullptr);

class GalleryModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,  // the card file
        CaptionRole,                  // the viewer's caption
        CallRole,
        WhenRole,                     // date and time
        BandModeRole,                 // "20M  SSB"
        RowIdRole,
    };

    // `hints`: whether tiles carry their row's comment as a hint now (asked at every hint).
    GalleryModel(LogModel *source, const QString &cardFolder, std::function<bool()> hints = {},
                 QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    RowId idAt(int tile) const;    // -1 when out of range
    int tileOf(RowId id) const;    // -1 when the row has no tile
    QString pathAt(int tile) const;
    LogModel *source() const { return m_source; }

    // Whether any shown row of `model` has its card file in `cardFolder`; stops at the first.
    static bool anyStoredCard(const LogModel &model, const QString &cardFolder);

Q_SIGNALS:
    // The card file of a tile was written again (a run stored it anew): its picture is stale.
    void cardRewritten(const QString &path);

private:
    struct Tile
    {
        RowId id = -1;
        QString path;
        QDateTime qso;
        bool stored = false;  // the row's mark read "N" when last seen
    };

    void rebuild();
    void appendFrom(int firstShown);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    std::optional<Tile> tileFor(RowId id, const std::function<bool(const QString &)> &present,
                                DateText::DateTimeReader &reader) const;
    int insertPosition(int shownRow) const;
    void reindexFrom(int tile);

    QPointer<LogModel> m_source;
    QString m_folder;
    std::function<bool()> m_hints;
    std::vector<Tile> m_tiles;     // in the grid's shown order
    std::vector<int> m_tileOfId;   // per RowId: index in m_tiles, -1 without a tile
};
