#include "view/JpegView.h"

#include "cards/CardThumbnail.h"

#include <QFile>

#include <stdexcept>

QImage decodeJpegFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // The gallery's decoder at full size: one libjpeg reader for the whole program.
    QString error;
    const QImage image = CardThumbnail::fromJpeg(file.readAll(), QSize(), &error);
    if (image.isNull())
        throw std::runtime_error(error.toStdString());
    return image;
}
