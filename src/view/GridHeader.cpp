// SPDX-License-Identifier: GPL-3.0-or-later
#include "view/GridHeader.h"

#include <QIcon>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionHeaderV2>

// Measures header sections from the model's header data and the style. The constructor turns
// highlighting off, and sectionSizeFromContents does its own measuring only while it stays off and
// a model is set; otherwise QHeaderView measures.
GridHeader::GridHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setHighlightSections(false);
}

QSize GridHeader::sectionSizeFromContents(int logicalIndex) const
{
    const QAbstractItemModel *source = model();
    if (highlightSections() || !source)
        return QHeaderView::sectionSizeFromContents(logicalIndex);
    // Polishing can change the widget's font, so it comes before the font is read below.
    ensurePolished();
    const QVariant hint = source->headerData(logicalIndex, orientation(), Qt::SizeHintRole);
    if (hint.isValid())
        return hint.toSize();

    QStyleOptionHeaderV2 option;
    initStyleOption(&option);
    option.section = logicalIndex;
    const QVariant font = source->headerData(logicalIndex, orientation(), Qt::FontRole);
    option.fontMetrics = QFontMetrics(font.canConvert<QFont>() ? font.value<QFont>() : this->font());
    option.text = source->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const QVariant decoration = source->headerData(logicalIndex, orientation(), Qt::DecorationRole);
    option.icon = decoration.value<QIcon>();
    if (option.icon.isNull())
        option.icon = QIcon(decoration.value<QPixmap>());
    // Set for every section, sorted or not, so the measured size does not depend on which column
    // holds the arrow.
    if (isSortIndicatorShown())
        option.sortIndicator = QStyleOptionHeader::SortDown;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}
