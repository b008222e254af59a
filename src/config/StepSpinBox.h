// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A whole-number spin field that takes no typed characters: the value changes only through
// its buttons, the mouse wheel, Up/Down (one step) and Page Up/Page Down (ten steps).
#include <QLineEdit>
#include <QSpinBox>

class StepSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit StepSpinBox(QWidget *parent = nullptr)
        : QSpinBox(parent)
    {
        // The spin box itself stays writable (its keys step the value); only its text refuses input.
        lineEdit()->setReadOnly(true);
    }
};
