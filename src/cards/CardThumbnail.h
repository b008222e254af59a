// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stored card as a thumbnail for the gallery. libjpeg-turbo decodes at 1/8, 1/4, 1/2 or full
// size, whichever is the smallest that still covers the box; the rest of the way down is a
// smooth scale of a picture that is already small. Safe to call from any thread.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace CardThumbnail {
// The libjpeg scale (numerator over 8: 1, 2, 4 or 8) for a picture of `source` pixels shown
// fitted into `box` (aspect kept, never enlarged).
int scaleEighths(QSize source, QSize box);

// The picture fitted into `box`, aspect kept, never enlarged; an empty box gives the whole
// picture at full size (the viewer's decode). A null image when the bytes are
// no readable JPEG (or one of absurd dimensions); `error` then says why, in the program's
// words ("это не JPEG-изображение", "файл карточки отсутствует").
QImage fromJpeg(const QByteArray &jpeg, QSize box, QString *error = nullptr);
// The same from a card file; a file larger than any card is refused unread.
QImage fromFile(const QString &path, QSize box, QString *error = nullptr);
} // namespace CardThumbnail
