#pragma once
// Storing a fetched card image as the row's card file, and stamping it.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <stdexcept>

// An image that does not decode, or a card file that cannot be written; what() is the text
// shown to the user.
class CardImageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class CardImageKind { None, Png, Jpeg };
// Decided by the image address alone: upper-cased, PNG when the first ".PNG" is its last four
// characters, JPEG likewise for ".JPG".
CardImageKind cardImageKind(const QString &imageUrl);

// PNG: decoded, composed over black, re-encoded as baseline JPEG at `quality`.
// JPEG: checked to be a whole JPEG image (header and all of its data), bytes written unchanged.
// Any other address: nothing stored. Absurd dimensions (a decompression bomb) are refused.
// Written atomically (temporary file in the same folder, then renamed). Throws CardImageError.
void StoreCardImage(const QString &imageUrl, const QByteArray &bytes, const QString &cardPath, int quality);

// The card file's modification time := the QSO date-time taken as local time (SetFileDate).
void StampCardFile(const QString &cardPath, const QDateTime &qso);
