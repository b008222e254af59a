// SPDX-License-Identifier: GPL-3.0-or-later
// The CSV export's fast road against its plain rule: any cells (UTF-16 units as they come,
// broken surrogates too) give the bytes that csvField and one UTF-8 conversion of the whole
// text give.
#include "log/LogModel.h"
#include "view/CsvExport.h"

#include <QAbstractTableModel>

#include <vector>

namespace {
class Cells : public QAbstractTableModel
{
public:
    std::vector<QString> cells; // row by row, Columns a row
    static constexpr int Columns = 3;

    int rowCount(const QModelIndex & = {}) const override { return int(cells.size() / Columns); }
    int columnCount(const QModelIndex & = {}) const override { return Columns; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != LogModel::CellTextRole)
            return {};
        return cells[size_t(index.row() * Columns + index.column())];
    }
    QVariant headerData(int section, Qt::Orientation, int) const override
    {
        return cells.empty() ? QString() : cells[size_t(section) % cells.size()];
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Two bytes a unit; the unit 0xFFFF ends a cell.
    Cells m;
    QString cell;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const char16_t u = char16_t(data[i] | (data[i + 1] << 8));
        if (u == 0xFFFF) {
            m.cells.push_back(cell);
            cell.clear();
        } else {
            cell += QChar(u);
        }
    }
    m.cells.push_back(cell);
    while (m.cells.size() % Cells::Columns != 0)
        m.cells.push_back(QString());

    QString text;
    for (int r = -1; r < m.rowCount(); ++r) {
        for (int c = 0; c < Cells::Columns; ++c) {
            if (c > 0)
                text += u';';
            text += csvField(r < 0 ? m.headerData(c, Qt::Horizontal, LogModel::CellTextRole).toString()
                                   : m.data(m.index(r, c), LogModel::CellTextRole).toString());
        }
        text += QStringLiteral("\r\n");
    }
    if (csvBytes(m, Cells::Columns) != QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8())
        __builtin_trap();
    return 0;
}
