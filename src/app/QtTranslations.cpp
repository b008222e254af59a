// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace {
// Qt 6 asks for the file kinds in the folder dialog's "Type" column ("Folder", "Drive") under
// a context of their own, which the catalogue still keeps under the folder dialog's; look there
// when the first lookup finds nothing.
class QtCatalogue : public QTranslator
{
public:
    using QTranslator::QTranslator;

    QString translate(
        const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        QString text = QTranslator::translate(context, sourceText, disambiguation, n);
        if (text.isEmpty() && context && qstrcmp(context, "QAbstractFileIconProvider") == 0)
            text = QTranslator::translate("QFileDialog", sourceText, disambiguation, n);
        return text;
    }
};
} // namespace

bool installQtTranslations(QCoreApplication &app)
{
    auto *catalogue = new QtCatalogue(&app);
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QStringList folders { QCoreApplication::applicationDirPath() + u"/translations"_s,
        QLibraryInfo::path(QLibraryInfo::TranslationsPath) };
    for (const QString &folder : folders) {
        if (catalogue->load(russian, u"qtbase"_s, u"_"_s, folder))
            return QCoreApplication::installTranslator(catalogue);
    }
    delete catalogue;
    return false;
}
