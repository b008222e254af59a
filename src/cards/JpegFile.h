// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoding of a stored card file at full size, for the card viewer.
#include <QImage>
#include <QString>

// The whole picture at full size (RGB32). Throws std::runtime_error with the text for the user
// (the card file and why it cannot be read) when the file is not a readable JPEG.
QImage decodeJpegFile(const QString &path);
