// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's own texts that the user sees (the folder dialog, the context menu of a text field,
// standard buttons) are Russian once the program has loaded Qt's catalogue, and the reasons
// the program gives for a failed file are Russian too, whatever the system locale.
#include "app/QtTranslations.h"
#include "cards/JpegFile.h"
#include "common/SafeFile.h"
#include "config/FolderDialog.h"

#include "ModalAnswer.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A text the user reads: no Latin words in it (the shortcut after a tab and "OK" aside).
bool russian(const QString &text)
{
    static const QRegularExpression latin(u"[A-Za-z]{2,}"_s);
    const QString shown = text.section(u'\t', 0, 0);
    return shown == u"OK" || !latin.match(shown).hasMatch();
}
} // namespace

class TestQtTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); // a system in English
        QVERIFY(installQtTranslations(*QCoreApplication::instance()));
    }

    void folderDialog()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(u"R1ABC"_s));
        QStringList seen, types;
        ModalAnswer look([&](QDialog *d) {
            for (const QLabel *l : d->findChildren<QLabel *>())
                seen << l->text();
            for (const QAbstractButton *b : d->findChildren<QAbstractButton *>())
                seen << b->text() << b->toolTip();
            for (const QComboBox *c : d->findChildren<QComboBox *>())
                if (c->objectName() != u"lookInCombo") // folder paths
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
        FolderDialog::choose(nullptr, u"Основная папка хранилища"_s, dir.path());
        QVERIFY(look.seen);
        QVERIFY(seen.contains(u"Имя"_s));
        QVERIFY(seen.contains(u"Каталоги"_s)); // "Files of type: Directories"
#ifdef Q_OS_WIN
        // Windows names a folder's type itself, in the system's language (Wine: English).
        QVERIFY(!types.isEmpty());
#else
        QVERIFY(types.contains(u"Папка"_s));
        seen << types;
#endif
        for (const QString &text : std::as_const(seen))
            QVERIFY2(russian(text), qPrintable(text));
    }

    void textFieldContextMenu()
    {
        QLineEdit edit(u"R1ABC"_s);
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
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), u"Отмена"_s);
    }

    // The reasons the program shows for a failed file, which come from the system rather than
    // from Qt's catalogue: Russian on a system in English too. (Qt's own file texts are not
    // shown anywhere.)
    void errorReasons_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("card or CSV over a folder") << u"folder"_s;
        QTest::newRow("card or CSV in a missing folder") << u"missing"_s;
        QTest::newRow("card or CSV where a file stands for the folder") << u"file"_s;
        QTest::newRow("viewer, missing card") << u"view missing"_s;
        QTest::newRow("viewer, no JPEG") << u"view text"_s;
        QTest::newRow("viewer, empty card") << u"view empty"_s;
    }
    void errorReasons()
    {
        QFETCH(QString, what);
        QTemporaryDir dir;
        const QString card = dir.filePath(u"K1ABC_201503071405.jpg"_s);
        QString shown;
        if (what.startsWith(u"view")) {
            if (what == u"view text")
                QVERIFY(writeFile(card, "<html>error</html>"));
            if (what == u"view empty")
                QVERIFY(writeFile(card, QByteArray()));
            try {
                decodeJpegFile(card);
                QFAIL("a picture");
            } catch (const std::exception &e) {
                shown = QString::fromUtf8(e.what()).remove(QDir::toNativeSeparators(card));
            }
        } else {
            QString path = card;
            if (what == u"folder")
                QVERIFY(QDir().mkdir(path));
            if (what == u"missing")
                path = dir.filePath(u"absent/x.csv"_s);
            if (what == u"file") {
                QVERIFY(writeFile(dir.filePath(u"cards"_s), "x"));
                path = dir.filePath(u"cards/x.csv"_s);
            }
            try {
                writeFileAtomically(path, "x");
                QFAIL("written");
            } catch (const FileWriteError &e) {
                shown = e.cause();
            }
        }
        QVERIFY(!shown.isEmpty());
        QVERIFY2(russian(QString(shown).remove(u"JPEG"_s)), qPrintable(shown)); // the format's name aside
    }
};

QTEST_MAIN(TestQtTexts)
#include "tst_qttexts.moc"
