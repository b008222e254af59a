// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/JpegCompression.h"

// Interpolates linearly between the two table points around q: 50 lies halfway from 40 to 60,
// giving 610 + (355 - 610) * 10 / 20 = 482.5.
double compressionEstimate(double q)
{
    static constexpr double quality[6] = { 0, 20, 40, 60, 80, 100 };
    static constexpr double figure[6] = { 999, 975, 610, 355, 155, 0 };
    if (q < quality[0])
        return 999999;
    for (int k = 0; k < 5; ++k) {
        if (q >= quality[k] && q < quality[k + 1])
            return figure[k] + (figure[k + 1] - figure[k]) * (q - quality[k]) / (quality[k + 1] - quality[k]);
    }
    return 0;
}
