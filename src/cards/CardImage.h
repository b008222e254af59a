// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Storing a fetched card image as the row's card file, and stamping it.
#include "common/UserError.h"
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <stdexcept>

// An image that does not decode, or a card file that cannot be written; what() is the text
// shown to the user.
class CardImageError : public UserError
{
public:
    using UserError::UserError;
};

// The card file's name is longer than the file system can hold (a very long call sign): this
// row's card can never be stored, unlike a full disk or a missing folder, which stop every row.
class CardFileNameTooLong : public CardImageError
{
public:
    using CardImageError::CardImageError;
};

enum class CardImageKind { None, Png, Jpeg };
// Decided by the image address alone: upper-cased, PNG when the first ".PNG" is its last four
// characters, JPEG likewise for ".JPG".
CardImageKind cardImageKind(const QString &imageUrl);

// PNG: decoded, composed over black, re-encoded as baseline JPEG at `quality`.
// JPEG: checked to be a whole JPEG image (header and all of its data), bytes written unchanged.
// Any other address: nothing stored. Absurd dimensions (a decompression bomb) are refused.
// Written atomically (temporary file in the same folder, then renamed; a link at the card's
// name is replaced, never followed). Throws CardImageError (CardFileNameTooLong when the file
// system cannot hold the card file's name).
void storeCardImage(const QString &imageUrl, const QByteArray &bytes, const QString &cardPath, int quality);

// The card file's modification time := the QSO date-time taken as local time (setFileTimeToQso).
void stampCardFile(const QString &cardPath, const QDateTime &qso);
