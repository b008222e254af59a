#pragma once
// Decoding of a stored card for the viewer, with libjpeg.
#include <QImage>
#include <QString>

// The whole picture at full size (RGB32). Throws std::runtime_error with the reader's own
// text (libjpeg's message, or the file error) when the file is not a readable JPEG.
QImage decodeJpegFile(const QString &path);
