// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One row of an account's log grid as the import makes it: the nine cell texts, the check box
// and the row's look. The grid's model (view/LogModel.h) keeps these rows; the import makes them.
#include <QColor>
#include <QString>

#include <array>

namespace LogCol {
enum : int {
    Call = 0,
    Mark = 1,
    DateTime = 2,
    Band = 3,
    Mode = 4,
    Rst = 5,
    Locator = 6,
    Comment = 7,
    Submode = 8
};
inline constexpr int Count = 9;
} // namespace LogCol

struct LogRow
{
    std::array<QString, LogCol::Count> cells; // cells[LogCol::Mark] is "Y", "N", "?" or empty
    bool checkBox = false; // a check box in the mark cell
    QColor rowColor; // columns 0..7; invalid = the window colour
    QColor modeColor; // column 4; invalid = as the row
    bool modeBold = false;
};
