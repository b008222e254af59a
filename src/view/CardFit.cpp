// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/CardFit.h"

#include <algorithm>
#include <cmath>

QSize CardFit::shownSize(QSize card, QSize area)
{
    if (card.isEmpty() || area.isEmpty() || area == FirstArea)
        return card;
    const double factor = std::min(
        { double(area.width()) / card.width(), double(area.height()) / card.height(), MaxEnlargement });
    // Rounded down so the card never spills over the area by a pixel; never below one pixel.
    return QSize(std::max(1, int(std::floor(card.width() * factor + 1e-9))),
        std::max(1, int(std::floor(card.height() * factor + 1e-9))));
}
