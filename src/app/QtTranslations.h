// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Qt's own texts in Russian: the folder dialog, the context menus of text fields, standard
// buttons and the error reasons Qt gives (a file that cannot be written, …). The program speaks
// Russian whatever the system locale, so Qt's catalogue is loaded for Russian always.
class QCoreApplication;

// Loads Qt's Russian catalogue (qtbase_ru.qm) from the program's own "translations" folder
// (a portable copy) or else from Qt's translations folder (on Debian, qt6-translations-l10n)
// and installs it. False when none was found: Qt's texts then stay English.
bool installQtTranslations(QCoreApplication &app);
