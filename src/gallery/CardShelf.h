// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The cards of an account's folder as the gallery shows them before any import: newest QSO
// first, each named from the archive of confirmations where it knows the card, from the card's
// file name otherwise (call sign and QSO time). Core code, run off the UI thread: it lists the
// folder and reads the archive.
#include <QDateTime>
#include <QString>

#include <vector>

class ConfirmationArchive;

struct ShelfCard
{
    QString path;
    QString call;
    QDateTime qso; // the log's wall clock (UTC)
    QString band, mode, comment; // empty when the archive does not know the card
    bool known = false; // the archive knows it
};

// The card files of `folder` (names as the card rule makes them), newest QSO first.
std::vector<ShelfCard> listShelf(const QString &folder);
// What the archive knows of each card: its call sign as the log gives it, band, mode, comment.
void annotateShelf(std::vector<ShelfCard> &cards, const ConfirmationArchive &archive);
// A card file's name read back: "EA8-DL1AB_201003070905.jpg" -> call "EA8/DL1AB" (call signs
// hold no "-": the rule made it of "/"), 7 March 2010 09:05. False for any other name.
bool readCardFileName(QStringView name, QString &call, QDateTime &qso);
