// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/FolderDialog.h"

#include <QDir>
#include <QFileDialog>

using namespace Qt::StringLiterals;

namespace {
// A separate flag is needed because an empty g_nextAnswer is itself an answer: cancelled.
bool g_hooked = false;
std::optional<QString> g_nextAnswer;
QString g_lastStart;
} // namespace

namespace FolderDialog {

std::optional<QString> choose(QWidget *parent, const QString &caption, const QString &start)
{
    g_lastStart = start;
    if (g_hooked) {
        g_hooked = false;
        return std::exchange(g_nextAnswer, std::nullopt);
    }
    QFileDialog dlg(parent, caption, start);
    // Qt's own dialog, so that the Russian button texts show on every platform; it never
    // changes the process's current folder.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setLabelText(QFileDialog::LookIn, u"Доступные папки"_s);
    dlg.setLabelText(QFileDialog::FileName, u"Выбрана папка"_s);
    dlg.setLabelText(QFileDialog::Accept, u"Установить"_s);
    dlg.setLabelText(QFileDialog::Reject, u"Отменить"_s);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dlg.selectedFiles().constFirst());
}

void setNextAnswer(std::optional<QString> answer)
{
    g_hooked = true;
    g_nextAnswer = std::move(answer);
}

QString lastStart()
{
    return g_lastStart;
}

} // namespace FolderDialog
