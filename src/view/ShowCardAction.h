// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a double click (or Enter) on a cell of a log grid does: the rule of onGridCellClicked,
// free of widgets so that it is testable. The main window selects the row, then opens the
// viewer or shows the message.
#include <QString>

struct ShowCardAction
{
    enum class Kind {
        Nothing, // mark column, header row, a row still marked or failed, no date
        Open, // open the viewer with `path` and `caption`
        Missing, // showMessage(`message`): the card should be on disk but is not
    };
    Kind kind = Kind::Nothing;
    bool selectRow = false; // the row has a call sign and is no header row
    QString path;
    QString caption;
    QString message;
};

// `row` and `column` as shown (row 0 is the header row, column 1 the mark column); the call
// sign, mark and date-and-time texts of that row; the account's card folder. Throws
// ConversionError when the date-and-time text cannot be read in the user's formats.
ShowCardAction showCardAction(int row, int column, const QString &call, const QString &markText,
    const QString &dateText, const QString &cardFolder);
