// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/ShowCardAction.h"

#include "common/DateText.h"
#include "log/CardFile.h"

using namespace Qt::StringLiterals;

ShowCardAction showCardAction(int row, int column, const QString &call, const QString &markText,
    const QString &dateText, const QString &cardFolder)
{
    ShowCardAction action;
    action.selectRow = row > 0 && !call.trimmed().isEmpty();
    // A click on the mark cell belongs to its check box; only a stored card ("N") is shown.
    // The header row holds "*" there, so it never qualifies.
    if (row <= 0 || column == 1 || markText != u"N" || dateText.trimmed().isEmpty())
        return action;
    const auto qso = DateText::textToDateTime(dateText.trimmed());
    if (!qso)
        throw ConversionError(u"\"%1\" не является правильной датой и временем"_s.arg(dateText.trimmed()));
    const QString when = call + u" (" + DateText::dateTimeShort(*qso) + u')';
    const QString path = CardFile::filePath(cardFolder, call, CardFile::qsoStamp(*qso));
    if (CardFile::present(path)) {
        action.kind = ShowCardAction::Kind::Open;
        action.path = path;
        action.caption = when;
    } else {
        action.kind = ShowCardAction::Kind::Missing;
        action.message = u"Изображение карточки отсутствует:\r\n" + when;
    }
    return action;
}
