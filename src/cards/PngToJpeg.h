// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Converting a PNG card image into the JPEG stored as its card file.
#include "cards/CardImage.h"

#include <QByteArray>
#include <QtGlobal>

// A card is a few hundred pixels wide; anything near these limits is a decompression bomb.
inline constexpr quint32 MaxCardSide = 20000;
inline constexpr quint64 MaxCardPixels = 50'000'000;

// The JPEG of a PNG card: an image with an alpha channel composed over black, one with a single
// transparent colour keeping that colour's value; 16-bit samples rounded to 8 bits; a gAMA chunk
// other than sRGB's converted to the usual display gamma (2.2); an RGB ICC profile carried into
// the JPEG unchanged, with the samples as they are. Baseline JPEG at `quality`, libjpeg's
// defaults otherwise. Rows are decoded and compressed one at a time; only an interlaced PNG is
// held whole. Throws CardImageError (undecodable bytes, absurd dimensions).
QByteArray pngToJpeg(const QByteArray &png, int quality);
