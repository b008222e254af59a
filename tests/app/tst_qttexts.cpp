// Qt's own texts that the user sees (the folder dialog, the context menu of a text field,
// standard buttons, Qt's error reasons) are Russian once the program has loaded Qt's catalogue,
// whatever the system locale.
#include "app/QtTranslations.h"
#include "config/FolderDialog.h"

#include "ModalAnswer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A text the user reads: no Latin words in it (the shortcut after a tab and "OK" aside).
bool russian(const QString &text)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]{2,}"));
    const QString shown = text.section(u'\t', 0, 0);
    return shown == u"OK" || !latin.match(shown).hasMatch();
}
}  // namespace

class TestQtTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));  // a system in English
        QVERIFY(installQtTranslations(*QCoreApplication::instance()));
    }

    void folderDialog()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("R1ABC")));
        QStringList seen, types;
        ModalAnswer look([&](QDialog *d) {
            for (const QLabel *l : d->findChildren<QLabel *>())
                seen << l->text();
            for (const QAbstractButton *b : d->findChildren<QAbstractButton *>())
                seen << b->text() << b->toolTip();
            for (const QComboBox *c : d->findChildren<QComboBox *>())
                if (c->objectName() != u"lookInCombo")  // folder paths
                    for (int i = 0; i < c->count(); ++i)
                        seen << c->itemText(i);
            for (const QHeaderView *h : d->findChildren<QHeaderView *>())
                for (int i = 0; i < h->count(); ++i)
                    seen << h->model()->headerData(i, h->orientation()).toString();
            // The "Type" column of the folders listed (names and dates are the user's own); the
            // listing fills in on a thread of its own.
            [[maybe_unused]] const bool listed = QTest::qWaitFor([&] {
                types.clear();
                for (const QAbstractItemView *v : d->findChildren<QAbstractItemView *>()) {
                    const QAbstractItemModel *m = v->model();
                    if (m && m->columnCount(v->rootIndex()) >= 3)
                        for (int r = 0; r < m->rowCount(v->rootIndex()); ++r)
                            types << m->index(r, 2, v->rootIndex()).data().toString();
                }
                return !types.isEmpty();
            });
            d->reject();
        });
        FolderDialog::choose(nullptr, QStringLiteral("Основная папка хранилища"), dir.path());
        QVERIFY(look.seen);
        QVERIFY(seen.contains(QStringLiteral("Имя")));
        QVERIFY(seen.contains(QStringLiteral("Каталоги")));  // "Files of type: Directories"
        QVERIFY(types.contains(QStringLiteral("Папка")));
        seen << types;
        for (const QString &text : std::as_const(seen))
            QVERIFY2(russian(text), qPrintable(text));
    }

    void textFieldContextMenu()
    {
        QLineEdit edit(QStringLiteral("R1ABC"));
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        QStringList texts;
        for (const QAction *a : menu->actions())
            if (!a->isSeparator())
                texts << a->text();
        QCOMPARE(texts.size(), 7);
        for (const QString &text : std::as_const(texts))
            QVERIFY2(russian(text), qPrintable(text));
    }

    void standardButtons()
    {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes
                             | QDialogButtonBox::No | QDialogButtonBox::Close);
        for (const QAbstractButton *b : box.buttons())
            QVERIFY2(russian(b->text()), qPrintable(b->text()));
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    }

    // The reason shown after "Не удалось записать файл".
    void errorReasons()
    {
        QTemporaryDir dir;
        QSaveFile onFolder(dir.path());
        QVERIFY(!onFolder.open(QIODevice::WriteOnly));
        QVERIFY2(russian(onFolder.errorString()), qPrintable(onFolder.errorString()));
        QFile missing(dir.filePath(QStringLiteral("absent/x.csv")));
        QVERIFY(!missing.open(QIODevice::WriteOnly));
        QVERIFY2(russian(missing.errorString()), qPrintable(missing.errorString()));
    }
};

QTEST_MAIN(TestQtTexts)
#include "tst_qttexts.moc"
