// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/JpegFile.h"

#include "cards/CardThumbnail.h"
#include "common/UserError.h"

#include <QDir>

#include <stdexcept>

using namespace Qt::StringLiterals;

QImage decodeJpegFile(const QString &path)
{
    // The gallery's decoder at full size: one libjpeg reader for the whole program, and the
    // same bounds on what it reads.
    QString error;
    const QImage image = CardThumbnail::fromFile(path, QSize(), &error);
    if (image.isNull())
        throw UserError(
            u"Не удается показать карточку \"%1\": %2."_s.arg(QDir::toNativeSeparators(path), error));
    return image;
}
