// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The folder selection dialog of the accounts dialog.
#include <QString>

#include <optional>

class QWidget;

namespace FolderDialog {
// Shows a folder dialog preset to `start` (nothing when empty); the chosen folder in the
// platform's own separators, or nullopt when the user cancelled.
std::optional<QString> choose(QWidget *parent, const QString &caption, const QString &start);

// Test hook: the next choose() shows nothing and returns `answer` (nullopt: cancelled).
void setNextAnswer(std::optional<QString> answer);
// The folder the last choose() was preset to.
QString lastStart();
} // namespace FolderDialog
