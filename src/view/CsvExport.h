// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Export of a log grid, exactly as shown, to a ";"-separated file for spreadsheet programs.
// Core code: it reads any model through LogModel::CellTextRole, so it also serves the
// sorted and filtered view of the grid; the grid's own LogModel is read straight from its rows
// (the same texts in the shown order, without an index and a QVariant for every cell).
#include <QByteArray>
#include <QString>

class QAbstractItemModel;

// The file's bytes: UTF-8 with BOM, the header row (headerData of CellTextRole) and then every
// row of `m` in its order, `columns` fields a line separated by ";", each line ended by CR LF.
QByteArray csvBytes(const QAbstractItemModel &m, int columns = 8);

// One field with the grid's quoting rules applied. A cell that a spreadsheet would take as a
// formula (csvFormulaLike) is written with a leading apostrophe first.
QString csvField(const QString &cell);
// Begins with "=", "@", a tab or a CR, or with "+" or "-" and is no plain number.
bool csvFormulaLike(const QString &cell);

// Beside the card folder, named after it: "/data/Cards/Station1" -> "/data/Cards/Station1.csv".
// Trailing separators are ignored. Throws std::runtime_error when the folder has no parent part.
QString csvPathFor(const QString &cardFolder);

// Creates the parent folders and replaces the file atomically (a reader never sees half a file,
// a failed write or a full disk leaves the old one; a link at the path is replaced, never
// written through). Throws std::runtime_error with the error's text.
void writeCsv(const QString &path, const QByteArray &bytes);
