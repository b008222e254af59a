// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a nightly run catches up besides the new confirmations: every confirmation of the
// account's archive whose card is not on disk, as a full download ("Получить (все)") with the
// same "Уникальные позывные" switch would mark it, newest first, so a short night brings the
// recent cards. A card the service said it has no image for is asked again only after a week.
//
// That memory lives in a small file of its own beside the archive (<card folder>.notfound.txt),
// not in the settings file (whose bytes are fixed) and not in the archive, whose records a
// logger imports as they stand and whose merge would count a changed field as a changed
// confirmation. It moves and is backed up with the card folder it belongs to.
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringView>

#include <vector>

class CardFolderIndex;
class ConfirmationArchive;

class NotFoundMemory
{
public:
    static constexpr int AskAgainAfterDays = 7;

    // "<card folder>.notfound.txt" beside the archive; throws when the folder has no parent part.
    static QString pathFor(const QString &cardFolder);
    // A missing or unreadable file is an empty memory: at worst a card is asked once more.
    static NotFoundMemory read(const QString &path);
    // Written with the checked atomic writer; throws FileWriteError. No file for an empty memory.
    void write(const QString &path) const;

    // A confirmation's card as the card page request names it: call sign, QSO minute
    // (yyyymmddhhnn), band, mode and submode, blanks around and letter case not counted.
    static QString key(
        QStringView call, QStringView qsoStamp, QStringView band, QStringView mode, QStringView submode);

    // Not remembered, or last answered "not found" a week or more before `today`.
    bool due(const QString &key, const QDate &today) const;
    void noteNotFound(const QString &key, const QDate &day);
    void forget(const QString &key);
    bool isEmpty() const { return m_days.isEmpty(); }
    int size() const { return int(m_days.size()); }

private:
    QHash<QString, QDate> m_days;
};

struct CatchUpPlan
{
    std::vector<int> records; // archive records whose card to fetch, newest QSO first
    int deferred = 0; // left out: not found less than a week ago
};

// The records a full download would mark: with `unique`, only the first record of each call
// sign (ASCII case ignored) in the archive's order makes a row, as the import's rule has it;
// then those whose card file is not in `cards` and that `memory` does not defer.
CatchUpPlan planCatchUp(const ConfirmationArchive &archive, CardFolderIndex &cards, bool unique,
    const NotFoundMemory &memory, const QDate &today);
