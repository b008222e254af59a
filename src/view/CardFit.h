// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How large the viewer paints a card in its picture area.
#include <QSize>

namespace CardFit {

// The viewer's picture area at the window's first size.
inline constexpr QSize FirstArea { 528, 336 };
// A small card is enlarged at most this many times: beyond it the scan's pixels show.
inline constexpr double MaxEnlargement = 2.0;

// At the first size the card keeps its own size (centred; a larger one shows its middle part).
// In any other area it is scaled, keeping its proportions, to the largest size that fits, but
// never more than MaxEnlargement times its own; a larger card is scaled down, never cut.
QSize shownSize(QSize card, QSize area);

} // namespace CardFit
