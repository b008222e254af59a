// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowParts.h"
#include "common/DateText.h"
#include "common/Messages.h"
#include "config/AccountsDialog.h"
#include "config/BlinkLabel.h"
#include "config/DateField.h"
#include "config/FolderDialog.h"
#include "config/FolderEdit.h"
#include "config/StepSpinBox.h"
#include "service/ServiceClient.h"
#include "settings/ProgramFolders.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// Drives an AccountsDialog through its widgets and checks the result in the widgets, in the
// accounts taken back, in the shared CommonSettings and on disk. QTest runs init and cleanup
// around every test and data row, so a test starts with a fresh temporary storage folder and
// default settings. A test first adjusts m_common, then calls open, which builds and shows the
// dialog, and then clicks or types. Folder choices are answered in advance through
// FolderDialog::setNextAnswer, so that call has to come before the click. Messages of the program
// arrive in m_messages through a sink set for the whole class.
QString sep()
{
#ifdef Q_OS_WIN
    return u"\\"_s;
#else
    return u"/"_s;
#endif
}

} // namespace

// The accounts dialog, driven as the user drives it.
class TestAccountsDialog : public QObject
{
    Q_OBJECT

    QStringList m_messages;
    // Owns the folder on disk and deletes it with its contents when reset. storage() dereferences
    // it, so paths can be asked for only between init and cleanup.
    std::unique_ptr<QTemporaryDir> m_tmp;
    // The dialog is built on this object and writes its common settings back here, which the
    // cancel test reads after closing. It is declared before m_dlg and therefore destroyed after
    // it.
    CommonSettings m_common;
    // Null until a test calls open(); the widget helpers below dereference it without a check.
    std::unique_ptr<AccountsDialog> m_dlg;

    // Looks a control up in the open dialog by name and type. The names are the object names that
    // the tab order test also reads, so renaming a control in the dialog breaks the tests here.
    template <class T> T *w(const char *name) { return part<T>(*m_dlg, name); }
    QLineEdit *loginEdit() { return w<QLineEdit>("loginEdit"); }
    QLineEdit *passwordEdit() { return w<QLineEdit>("passwordEdit"); }
    QLineEdit *periodEdit() { return w<QLineEdit>("periodEdit"); }
    FolderEdit *cardFolderEdit() { return w<FolderEdit>("cardFolderEdit"); }
    FolderEdit *storageEdit() { return w<FolderEdit>("storageEdit"); }
    QPushButton *bt(const char *name) { return w<QPushButton>(name); }

    QString storage() const { return m_tmp->path(); }

    // Opens the dialog as the main window does: hand in the accounts, then show it.
    void open(const QList<Account> &accounts)
    {
        // Anything that the dialog reads from m_common while it is built must be set before this
        // helper runs. The wait for exposure lets the test continue with a window that is really
        // on screen.
        Settings s;
        s.accounts.assign(accounts.begin(), accounts.end());
        m_dlg = std::make_unique<AccountsDialog>(m_common);
        m_dlg->setAccounts(s);
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }
    // Starts from default Settings, so the accounts found in the result were put there by the
    // dialog. It needs no click on the save button first: the accounts are taken as they stand in
    // the dialog.
    Settings taken() const
    {
        Settings s;
        m_dlg->takeAccounts(s);
        return s;
    }
    QString cell(int row, int col) const
    {
        // The hidden password column keeps the password out of the cell's text.
        const QTableWidgetItem *item = part<QTableWidget>(*m_dlg, "accountsTable")->item(row, col);
        // A cell without an item counts as empty. QString compares a null string equal to an empty
        // one, so tests can expect QString() in either case.
        if (!item)
            return QString();
        return col == 4 ? item->data(Qt::UserRole).toString() : item->text();
    }
    bool enabled(const char *name) { return bt(name)->isEnabled(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Fixes the date format, so that expected texts such as 07.04.2022 do not depend on the
        // locale of the machine.
        DateText::setLocale(QLocale(QLocale::Russian));
        setMessageSink([this](MessageKind, const QString &text) { m_messages.append(text); });
    }
    // The sink captures this object, which dies at the end of runAccountsDialogTests while the
    // process goes on with the next test class. It must be removed before that.
    void cleanupTestCase() { setMessageSink({}); }

    void init()
    {
        m_messages.clear();
        m_tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(m_tmp->isValid());
        // Resets what an earlier test changed, including values the dialog itself wrote back on
        // closing.
        m_common = CommonSettings {};
        m_common.storageFolder = storage();
        // With the recommended folder off, the dialog keeps the temporary folder as storage. With
        // automatic naming on, the card folder is storage, separator and login, which most
        // expected paths below rely on.
        m_common.useRecommendedStorage = false;
        m_common.autoNameFolders = true;
    }
    void cleanup()
    {
        // The dialog goes first, while the folder its paths point to still exists.
        m_dlg.reset();
        m_tmp.reset();
    }

    void layout_captionGridAndHiddenPassword()
    {
        open({});
        QCOMPARE(m_dlg->windowTitle(), u"Подключения к "_s + serviceSiteName());
        QCOMPARE(m_dlg->minimumSize(), m_dlg->maximumSize()); // fixed
        // Lower bounds only: a larger font or another style may make the window and its columns
        // wider without failing the test.
        QVERIFY(m_dlg->width() >= 579 && m_dlg->height() >= 385);
        QTableWidget *g = part<QTableWidget>(*m_dlg, "accountsTable");
        const QStringList headers { u"Позывной"_s, u"Лицензия"_s, u"Загружено до..."_s, u"Сохранять в..."_s,
            u"Пароль"_s };
        const int widths[5] = { 98, 135, 93, 461, 64 };
        for (int c = 0; c < 5; ++c) {
            QCOMPARE(g->horizontalHeaderItem(c)->text(), headers[c]);
            // A hidden column reports a width of 0, so the 64 listed for the password column is
            // not compared.
            if (c < 4)
                QVERIFY(g->columnWidth(c) >= widths[c]);
        }
        QVERIFY(g->isColumnHidden(4));
        QCOMPARE(g->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(g->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(g->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(w<QGroupBox>("accountGroup")->title(), u" Учетная запись "_s);
    }

    // The table keeps one blank row when there are no accounts, so rowCount() is 1 while
    // accountCount() is 0. Adding the first account fills that row instead of appending a second
    // one, which is why the row count stays 1 afterwards.
    void noAccounts_emptyRowThenAddUsesIt()
    {
        open({});
        QCOMPARE(part<QTableWidget>(*m_dlg, "accountsTable")->rowCount(), 1);
        QCOMPARE(m_dlg->accountCount(), 0);
        QVERIFY(loginEdit()->text().isEmpty());
        for (const char *name : { "addButton", "modifyButton", "deleteButton", "testButton" })
            QVERIFY2(!enabled(name), name);

        QTest::keyClicks(loginEdit(), u"ua1abc"_s);
        QCOMPARE(loginEdit()->text(), u"UA1ABC"_s); // typed letters become capitals
        QVERIFY(enabled("addButton"));
        QVERIFY(enabled("modifyButton"));
        // The connection test needs a login and a password; with the login alone the button stays
        // off.
        QVERIFY(!enabled("testButton"));
        QTest::keyClicks(passwordEdit(), u"Secret"_s);
        QVERIFY(enabled("testButton"));

        bt("addButton")->click();
        QCOMPARE(part<QTableWidget>(*m_dlg, "accountsTable")->rowCount(), 1);
        QCOMPARE(m_dlg->accountCount(), 1);
        QCOMPARE(cell(0, 0), u"UA1ABC"_s);
        QCOMPARE(cell(0, 3), storage() + sep() + u"UA1ABC"_s);
        QCOMPARE(cell(0, 4), u"Secret"_s);
        // The fields now equal the stored row, so there is nothing to add or modify, while
        // deleting has become possible.
        QVERIFY(!enabled("addButton"));
        QVERIFY(!enabled("modifyButton"));
        QVERIFY(enabled("deleteButton"));
    }

    // Writing into the empty row alone would lose the entry on saving: "Изменить" adds it.
    void modifyWithoutAccount_addsTheAccount()
    {
        open({});
        loginEdit()->setText(u"R2X"_s);
        bt("modifyButton")->click();
        QCOMPARE(m_dlg->accountCount(), 1);
        bt("saveButton")->click();
        // Modify has committed the entry, so saving raises no complaint about uncommitted changes.
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_dlg->needsSave());
        QCOMPARE(accountField(taken().accounts, &Account::login), QStringList { u"R2X"_s });
    }

    void loginListed_data()
    {
        // Add is off when the login is already in the table. The comparison ignores blanks around
        // the login and looks at whole logins in every row, so "  UA1ABC " is taken and "UA1AB" is
        // free. An empty login leaves Add enabled here, unlike in the dialog without accounts.
        QTest::addColumn<QString>("login");
        QTest::addColumn<bool>("addEnabled");
        QTest::newRow("empty login is not listed") << QString() << true;
        QTest::newRow("stored login") << u"UA1ABC"_s << false;
        QTest::newRow("stored login in blanks") << u"  UA1ABC "_s << false;
        QTest::newRow("second row") << u"R2X"_s << false;
        QTest::newRow("prefix only") << u"UA1AB"_s << true;
    }
    void loginListed()
    {
        QFETCH(QString, login);
        QFETCH(bool, addEnabled);
        // The six values of an account are login, password, start and end of validity, last
        // download and card folder, as the hand-over test reads them back.
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, {} }, { u"R2X"_s, u"q"_s, {}, {}, {}, {} } });
        loginEdit()->setText(login);
        QCOMPARE(enabled("addButton"), addEnabled);
    }

    // Blanks are ignored when logins are compared but kept when one is stored: " NEW " arrives in
    // the cell unchanged. The new account is appended as row 1 and becomes the current row.
    void newLoginWithBlanks_storedWithBlanks()
    {
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, {} } });
        loginEdit()->setText(u" NEW "_s);
        bt("addButton")->click();
        QCOMPARE(m_dlg->accountCount(), 2);
        QCOMPARE(part<QTableWidget>(*m_dlg, "accountsTable")->rowCount(), 2);
        QCOMPARE(cell(1, 0), u" NEW "_s);
        QCOMPARE(part<QTableWidget>(*m_dlg, "accountsTable")->currentRow(), 1);
    }

    void storedFolder_showsUntilSomethingChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("login") << u"login"_s;
        QTest::newRow("storage") << u"storage"_s;
        QTest::newRow("check box") << u"check box"_s;
    }
    // A stored card folder may differ from the derived one, and opening the dialog must not
    // replace it or offer a modification. Any of the three changes makes the dialog derive the
    // folder anew: with the login changed to UA1ABCD, storage/custom becomes storage/UA1ABCD.
    void storedFolder_showsUntilSomethingChanges()
    {
        QFETCH(QString, change);
        const QString custom = storage() + u"/custom"_s;
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, custom } });
        QCOMPARE(cardFolderEdit()->text(), custom);
        QVERIFY(!enabled("modifyButton"));
        QString base = storage(), login = u"UA1ABC"_s;
        if (change == u"login") {
            login = u"UA1ABCD"_s;
            loginEdit()->setText(login);
        } else if (change == u"storage") {
            base = storage() + sep() + u"new"_s;
            FolderDialog::setNextAnswer(base);
            storageEdit()->button()->click();
        } else {
            // The first click turns automatic naming off, which keeps the stored folder and makes
            // the field editable. The second turns it on again, and only that replaces the folder
            // with the derived one.
            w<QCheckBox>("autoNameCheck")->click();
            QCOMPARE(cardFolderEdit()->text(), custom);
            QVERIFY(!cardFolderEdit()->isReadOnly());
            w<QCheckBox>("autoNameCheck")->click();
            QVERIFY(cardFolderEdit()->isReadOnly());
        }
        QCOMPARE(cardFolderEdit()->text(), base + sep() + login);
        QVERIFY(enabled("modifyButton"));
    }

    // Slashes in a login become dashes, so EA/UA1ABC/M names one folder, EA-UA1ABC-M, and not
    // three nested ones. The separator is added even when the storage text already ends in one:
    // "/" and UA1ABC give "//UA1ABC".
    void derivedFolder_data()
    {
        QTest::addColumn<QString>("storageText");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("folder");
        const QString s = sep();
        QTest::newRow("plain") << u"C"_s + s + u"eQSL"_s << u"UA1ABC"_s
                               << u"C"_s + s + u"eQSL"_s + s + u"UA1ABC"_s;
        QTest::newRow("slash in login") << u"base"_s << u"UA1ABC/P"_s << u"base"_s + s + u"UA1ABC-P"_s;
        QTest::newRow("two slashes") << u"base"_s << u"EA/UA1ABC/M"_s << u"base"_s + s + u"EA-UA1ABC-M"_s;
        QTest::newRow("storage ending in a separator") << s << u"UA1ABC"_s << s + s + u"UA1ABC"_s;
    }
    void derivedFolder()
    {
        QFETCH(QString, storageText);
        QFETCH(QString, login);
        QFETCH(QString, folder);
        // Has to be set before open(), since the dialog takes its storage folder from the settings
        // when it is built.
        m_common.storageFolder = storageText;
        open({});
        loginEdit()->setText(login);
        QCOMPARE(cardFolderEdit()->text(), folder);
    }

    void storageFolder_onlyItsButtonChangesIt()
    {
        open({});
        QVERIFY(!storageEdit()->button()->isHidden());
        // Neither letters nor Backspace may alter the field, so both are sent and the text must
        // still be the original folder.
        QTest::keyClicks(storageEdit()->lineEdit(), u"xyz"_s);
        QTest::keyClick(storageEdit()->lineEdit(), Qt::Key_Backspace);
        QCOMPARE(storageEdit()->text(), storage());

        const QString other = storage() + sep() + u"other"_s;
        FolderDialog::setNextAnswer(std::nullopt); // cancelled: nothing changes
        storageEdit()->button()->click();
        // The folder choice starts at the current storage folder, and a cancelled choice leaves
        // the text as it was.
        QCOMPARE(FolderDialog::lastStart(), storage());
        QCOMPARE(storageEdit()->text(), storage());
        FolderDialog::setNextAnswer(other);
        storageEdit()->button()->click();
        QCOMPARE(storageEdit()->text(), other);
        loginEdit()->setText(u"R2X"_s);
        QCOMPARE(cardFolderEdit()->text(), other + sep() + u"R2X"_s);
    }

    void recommendedFolder_replacesStorageAndStaysAfterUntick()
    {
        open({});
        auto *cb = w<QCheckBox>("recommendedCheck");
        cb->click();
        QCOMPARE(storageEdit()->text(), Settings::recommendedStorage());
        QVERIFY(storageEdit()->button()->isHidden());
        cb->click();
        // Unticking brings back the button but not the earlier folder: the recommended one has
        // replaced it, and the user has to choose another by hand.
        QCOMPARE(storageEdit()->text(), Settings::recommendedStorage());
        QVERIFY(!storageEdit()->button()->isHidden());
        QVERIFY(storageEdit()->lineEdit()->isReadOnly()); // still no typing
    }

    // An installed program (its folder closed to the user) proposes a card folder in the user's
    // home, and closing the dialog creates the account's folder there.
    void recommendedFolder_installedProgram_liesInTheUsersHome()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        // The environment belongs to the whole process, so the old values are kept for the tests
        // that follow.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME"); // where user-dirs.dirs is read
        qputenv("HOME", home.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        // The predicate answers false for every folder, which makes the program look installed
        // where the user cannot write.
        ProgramFolders::setCurrent(
            ProgramFolders(u"/usr/bin/quorvane"_s, [](const QString &) { return false; }));
        // A failed QVERIFY returns from the test at once, so the restoring sits in a scope guard
        // and not at the end of the function. The guard is declared after home and therefore runs
        // before that folder is deleted.
        auto restore = qScopeGuard([&] {
            ProgramFolders::setCurrent(std::nullopt);
            qputenv("HOME", oldHome);
            // A null value means that the variable was not set at all; it then stays unset instead
            // of becoming an empty one.
            if (!oldConfig.isNull())
                qputenv("XDG_CONFIG_HOME", oldConfig);
        });

        m_common.useRecommendedStorage = true;
        open({});
        const QString recommended = storageEdit()->text();
#ifdef Q_OS_WIN
        const QString usersHome = QDir::homePath(); // the shell's own, whatever HOME says
#else
        const QString usersHome = home.path();
#endif
        // Compared with forward slashes, as the field shows native separators while Qt's own paths
        // use "/".
        QVERIFY2(
            QDir::fromNativeSeparators(recommended).startsWith(usersHome + u'/'), qPrintable(recommended));
        QVERIFY(recommended.endsWith(sep() + u"eQSL"_s));
        loginEdit()->setText(u"R2X/P"_s);
        passwordEdit()->setText(u"p"_s);
        QCOMPARE(cardFolderEdit()->text(), recommended + sep() + u"R2X-P"_s);
        bt("addButton")->click();
        bt("saveButton")->click();
        // The folder on disk appears when the dialog closes on saving, and its name is the derived
        // one, with the slash of R2X/P turned into a dash.
        QVERIFY(QFileInfo(recommended + sep() + u"R2X-P"_s).isDir());
        QCOMPARE(m_common.storageFolder, recommended);
    }

    void saveToButton_presetOnlyToAnExistingFolder()
    {
        m_common.autoNameFolders = false;
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, storage() } });
        FolderDialog::setNextAnswer(std::nullopt);
        cardFolderEdit()->button()->click();
        QCOMPARE(FolderDialog::lastStart(), storage());

        // When the folder in the field does not exist, the choice opens without a preset, so the
        // recorded start is empty. The chosen folder still replaces the text.
        cardFolderEdit()->setText(storage() + u"/missing"_s);
        const QString chosen = QDir::toNativeSeparators(storage() + u"/chosen"_s);
        FolderDialog::setNextAnswer(chosen);
        cardFolderEdit()->button()->click();
        QCOMPARE(FolderDialog::lastStart(), QString());
        QCOMPARE(cardFolderEdit()->text(), chosen);
    }

    // Deleting the last account leaves the blank row behind, as in a dialog opened without
    // accounts. That row must not be counted or handed over: saving succeeds without a message and
    // yields zero accounts.
    void deleteOnlyAccount_leavesEmptyRowAndSavesNone()
    {
        open({ { u"UA1ABC"_s, u"p"_s, u"01.01.2010"_s, u"31.12.2030"_s, {}, storage() } });
        QCOMPARE(m_dlg->accountCount(), 1);
        bt("deleteButton")->click();
        QCOMPARE(m_dlg->accountCount(), 0);
        QCOMPARE(part<QTableWidget>(*m_dlg, "accountsTable")->rowCount(), 1);
        for (int c = 0; c < 5; ++c)
            QVERIFY(cell(0, c).isEmpty());
        QVERIFY(loginEdit()->text().isEmpty());
        QVERIFY(!enabled("deleteButton"));
        bt("saveButton")->click();
        QVERIFY(m_messages.isEmpty());
        QVERIFY(m_dlg->needsSave());
        QCOMPARE(taken().accountCount(), 0);
    }

    void deleteOfMany_removesTheSelectedRow()
    {
        open({ { u"A1"_s, u"p"_s, {}, {}, {}, {} }, { u"B2"_s, u"q"_s, {}, {}, {}, {} },
            { u"C3"_s, u"r"_s, {}, {}, {}, {} } });
        part<QTableWidget>(*m_dlg, "accountsTable")->setCurrentCell(1, 0);
        QCOMPARE(loginEdit()->text(), u"B2"_s);
        bt("deleteButton")->click();
        QCOMPARE(m_dlg->accountCount(), 2);
        QCOMPARE(cell(0, 0), u"A1"_s);
        QCOMPARE(cell(1, 0), u"C3"_s);
        // Which row becomes current after deleting is left open; the fields just have to show the
        // login and password of that row.
        QCOMPARE(loginEdit()->text(), cell(part<QTableWidget>(*m_dlg, "accountsTable")->currentRow(), 0));
        QCOMPARE(passwordEdit()->text(), cell(part<QTableWidget>(*m_dlg, "accountsTable")->currentRow(), 4));
    }

    // At quality 100 the label shows words instead of a number. Otherwise it shows a whole
    // percentage that falls as quality rises, cut and not rounded where a fraction arises.
    void qualityLabel_data()
    {
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("label");
        QTest::newRow("100") << 100 << u"Без сжатия"_s;
        QTest::newRow("20") << 20 << u"Сжатие 975%"_s;
        QTest::newRow("25 drops the fraction") << 25 << u"Сжатие 883%"_s;
        QTest::newRow("45 drops the fraction") << 45 << u"Сжатие 546%"_s;
        QTest::newRow("75") << 75 << u"Сжатие 205%"_s;
    }
    void qualityLabel()
    {
        QFETCH(int, quality);
        QFETCH(QString, label);
        m_common.jpegQuality = quality;
        open({});
        QCOMPARE(w<QLabel>("compressionLabel")->text(), label);
    }

    void spinFields_stepButNeverTakeCharacters()
    {
        m_common.cardTimeoutMs = 250;
        open({});
        auto *spe = w<StepSpinBox>("timeoutSpin");
        // Typed digits and letters must leave the value alone; changes come from the keys that
        // step. The arrows move by 10 and the page keys by 100: 250, 260, 360, then 350.
        QTest::keyClicks(spe, u"9x"_s);
        QCOMPARE(spe->value(), 250);
        QTest::keyClick(spe, Qt::Key_Up);
        QCOMPARE(spe->value(), 260);
        QTest::keyClick(spe, Qt::Key_PageUp);
        QCOMPARE(spe->value(), 360);
        QTest::keyClick(spe, Qt::Key_Down);
        QCOMPARE(spe->value(), 350);
        // A step past the upper end stops there: 990 plus 100 gives 1000, not 1090. The hint label
        // blinks at the interval just set, in milliseconds.
        spe->setValue(990);
        QTest::keyClick(spe, Qt::Key_PageUp);
        QCOMPARE(spe->value(), 1000);
        QCOMPARE(w<BlinkLabel>("timeoutHintLabel")->blinkInterval(), 1000);
    }

    void focus_highlightsLabelsBlinksAndMovesCaret()
    {
        const QString longFolder = storage() + u"/a/long/folder/of/the/account"_s;
        // Without automatic naming the long stored folder stays in the field, and its length gives
        // the caret position expected below.
        m_common.autoNameFolders = false;
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, longFolder } });
        m_dlg->activateWindow();
        // Focus changes reach the widgets only in the active window, so the test waits for
        // activation before it calls setFocus().
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
        auto *eco = w<QLabel>("compressionLabel");
        auto *blink = w<BlinkLabel>("timeoutHintLabel");
        const QColor normal = eco->palette().color(QPalette::WindowText);
        const QColor highlight = m_dlg->palette().color(QPalette::Highlight);
        QVERIFY(blink->isHidden());

        w<StepSpinBox>("qualitySpin")->setFocus();
        QCOMPARE(eco->palette().color(QPalette::WindowText), highlight);
        w<StepSpinBox>("timeoutSpin")->setFocus();
        QCOMPARE(eco->palette().color(QPalette::WindowText), normal);
        QVERIFY(!blink->isHidden());
        QVERIFY(blink->isBlinking());
        QCOMPARE(blink->palette().color(QPalette::WindowText), highlight);

        loginEdit()->setFocus();
        QVERIFY(blink->isHidden());
        QVERIFY(!blink->isBlinking());
        // Focus on the login field puts the caret of the card folder at its end, so the last part
        // of a long path shows. Moving on to the save button returns it to the start, with no
        // selection left.
        QCOMPARE(cardFolderEdit()->lineEdit()->cursorPosition(), int(longFolder.size()));
        bt("saveButton")->setFocus();
        QCOMPARE(cardFolderEdit()->lineEdit()->cursorPosition(), 0);
        QVERIFY(!cardFolderEdit()->lineEdit()->hasSelectedText());
    }

    void hints_followTheSetting_data()
    {
        QTest::addColumn<bool>("hints");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void hints_followTheSetting()
    {
        QFETCH(bool, hints);
        m_common.showHints = hints;
        open({});
        QCOMPARE(passwordEdit()->toolTip(),
            hints ? u"Пароль, соответствующий логину\n(заглавные и строчные буквы\n являются различными)"_s
                  : QString());
        QCOMPARE(periodEdit()->toolTip(),
            hints
                ? u"Начало и окончение срока действия лицензии\n(заполняется при проверке соединения с сервером)"_s
                : QString());
        QCOMPARE(part<QTableWidget>(*m_dlg, "accountsTable")->toolTip(),
            hints ? u"Список активных учетных записей"_s : QString());
    }

    // Cancelling discards the account edits but keeps the common settings. One step down takes
    // quality from 75 to 70, one page down takes the time-out from 250 to 150.
    void cancel_takesCommonSettingsButNotTheAccounts()
    {
        m_common.jpegQuality = 75;
        m_common.cardTimeoutMs = 250;
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, {} } });
        QTest::keyClick(w<StepSpinBox>("qualitySpin"), Qt::Key_Down);
        QTest::keyClick(w<StepSpinBox>("timeoutSpin"), Qt::Key_PageDown);
        const QString other = storage() + sep() + u"store"_s;
        FolderDialog::setNextAnswer(other);
        storageEdit()->button()->click();
        // Ticking this after the folder choice replaces the chosen folder, so the recommended one
        // is what m_common must hold at the end.
        w<QCheckBox>("recommendedCheck")->click();
        const QString recommended = storageEdit()->text();
        bt("deleteButton")->click();
        loginEdit()->setText(u"R2X"_s);
        bt("addButton")->click();

        bt("cancelButton")->click();
        QVERIFY(!m_dlg->isVisible());
        QVERIFY(!m_dlg->needsSave());
        QCOMPARE(m_common.jpegQuality, 70);
        QCOMPARE(m_common.cardTimeoutMs, 150);
        QCOMPARE(m_common.useRecommendedStorage, true);
        QCOMPARE(m_common.autoNameFolders, true);
        QCOMPARE(m_common.storageFolder, recommended);
    }

    // Closing creates the card folder of the first account together with its missing parent
    // "deep". The second account has a folder of blanks, for which nothing may be created, so
    // "deep" is the only entry in storage.
    void close_createsAutomaticFolders()
    {
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, storage() + u"/deep/UA1ABC"_s },
            { u"R2X"_s, u"q"_s, {}, {}, {}, u"   "_s } });
        m_dlg->close();
        QVERIFY(QDir(storage() + u"/deep/UA1ABC"_s).exists());
        QCOMPARE(QDir(storage()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList { u"deep"_s });
    }

    void newPeriod_enablesModifyAndSaveRefusesUntilCommitted()
    {
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, {} } });
        // As the account test writes it.
        periodEdit()->setText(u"01.01.2010 - 31.12.2030"_s);
        QVERIFY(enabled("modifyButton"));
        // The login is unchanged and already listed, so the new period can be committed by Modify
        // but not by Add.
        QVERIFY(!enabled("addButton"));
        bt("saveButton")->click();
        // Saving with uncommitted fields gives one message, keeps the dialog open and does not ask
        // for saving. After Modify the same click goes through.
        QCOMPARE(m_messages, QStringList { u"Изменения в учетной записи не зафиксированы."_s });
        QVERIFY(m_dlg->isVisible());
        QVERIFY(!m_dlg->needsSave());

        bt("modifyButton")->click();
        QVERIFY(!enabled("modifyButton"));
        bt("saveButton")->click();
        QVERIFY(m_dlg->needsSave());
        QVERIFY(!m_dlg->isVisible());
        const Settings s = taken();
        QCOMPARE(accountField(s.accounts, &Account::validFrom), QStringList { u"01.01.2010"_s });
        QCOMPARE(accountField(s.accounts, &Account::validUntil), QStringList { u"31.12.2030"_s });
    }

    // The table shows both dates as one text, and handing over splits it again. The second account
    // has a start but no end, so its cell is empty and the start date is not handed back either.
    void handOver_joinsAndSplitsThePeriod()
    {
        open({ { u"UA1ABC"_s, u"p1"_s, u"01.01.2010"_s, u"31.12.2030"_s, u"05.03.2021"_s, u"/a"_s },
            { u"R2X"_s, u"p2"_s, u"01.01.2010"_s, QString(), QString(), u"/b"_s } });
        QCOMPARE(cell(0, 1), u"01.01.2010 - 31.12.2030"_s);
        QCOMPARE(cell(1, 1), QString()); // only half a period: no period
        const Settings s = taken();
        // The extra parentheses keep the commas inside the braces from being read by the
        // preprocessor as further macro arguments.
        QCOMPARE(accountField(s.accounts, &Account::login), (QStringList { u"UA1ABC"_s, u"R2X"_s }));
        QCOMPARE(accountField(s.accounts, &Account::password), (QStringList { u"p1"_s, u"p2"_s }));
        QCOMPARE(accountField(s.accounts, &Account::validFrom), (QStringList { u"01.01.2010"_s, QString() }));
        QCOMPARE(
            accountField(s.accounts, &Account::validUntil), (QStringList { u"31.12.2030"_s, QString() }));
        QCOMPARE(
            accountField(s.accounts, &Account::lastDownload), (QStringList { u"05.03.2021"_s, QString() }));
        QCOMPARE(accountField(s.accounts, &Account::cardFolder), (QStringList { u"/a"_s, u"/b"_s }));
    }

    void dateField_calendarButtonsAndTyping()
    {
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, u"05.03.2021"_s, {} } });
        auto *date = w<DateField>("lastDownloadField");
        QCOMPARE(date->text(), u"05.03.2021"_s);
        date->showCalendar();
        QPushButton *reset = nullptr, *today = nullptr;
        // The popup's buttons are found by their captions, so a changed caption leaves a null
        // pointer that the check below catches.
        for (QPushButton *b : date->popup()->findChildren<QPushButton *>()) {
            if (b->text() == u"Сброс"_s)
                reset = b;
            if (b->text() == u"Сегодня"_s)
                today = b;
        }
        QVERIFY(reset && today);
        reset->click();
        QVERIFY(date->text().isEmpty());
        QVERIFY(enabled("modifyButton"));
        today->click();
        QCOMPARE(date->text(), DateText::dateToText(QDate::currentDate()));

        date->lineEdit()->setText(u"7.4.2022"_s);
        // setText() does not emit editingFinished, so the signal is raised by hand, as leaving the
        // field would do. The field then rewrites 7.4.2022 as 07.04.2022.
        QMetaObject::invokeMethod(date->lineEdit(), "editingFinished");
        QCOMPARE(date->text(), u"07.04.2022"_s);
        // A text that is no date is dropped on finishing, and the last valid date returns to the
        // field.
        date->lineEdit()->setText(u"99.99"_s);
        QMetaObject::invokeMethod(date->lineEdit(), "editingFinished");
        QCOMPARE(date->text(), u"07.04.2022"_s);
        QCOMPARE(date->lineEdit()->text(), u"07.04.2022"_s);
    }
    // Tab from the accounts table walks every control once in reading order and comes back:
    // no trap in the table, and both folder buttons are on the way.
    void tabOrder_leavesTheTableAndReachesEveryControl()
    {
        m_common.autoNameFolders = false;
        open({ { u"UA1ABC"_s, u"p"_s, {}, {}, {}, storage() } });
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
        // Tab skips disabled buttons. A login that is not in the table enables Add and Modify, and
        // the stored password keeps Test enabled.
        loginEdit()->setText(u"UA2ABC"_s); // Add, Modify and Test enabled
        auto *table = w<QTableWidget>("accountsTable");
        table->setFocus();
        QStringList walked;
        // The first pass is let through because focus starts on the table; later passes stop when
        // it returns there. The limit of 20 lies just above the 19 expected stops and ends the
        // loop if focus gets caught somewhere.
        for (int i = 0; i < 20 && (i == 0 || QApplication::focusWidget() != table); ++i) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QString name = focus->objectName();
            // The inner parts of compound fields have no object name, so they are listed under
            // their parent's name with ".button" for a tool button and ".edit" otherwise.
            if (name.isEmpty() && focus->parentWidget())
                name = focus->parentWidget()->objectName()
                    + (qobject_cast<QToolButton *>(focus) ? u".button"_s : u".edit"_s);
            walked.append(name);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        const QStringList expected { u"accountsTable"_s, u"storageEdit.edit"_s, u"storageEdit.button"_s,
            u"recommendedCheck"_s, u"autoNameCheck"_s, u"qualitySpin"_s, u"timeoutSpin"_s, u"loginEdit"_s,
            u"passwordEdit"_s, u"testButton"_s, u"lastDownloadField.edit"_s, u"periodEdit"_s,
            u"cardFolderEdit.edit"_s, u"cardFolderEdit.button"_s, u"addButton"_s, u"modifyButton"_s,
            u"deleteButton"_s, u"saveButton"_s, u"cancelButton"_s };
        QCOMPARE(walked, expected);
        QCOMPARE(QApplication::focusWidget(), table);
    }

    // The folder button opens the folder choice by keyboard, and F4 in the field does too.
    void folderButton_keyboardOpensTheChoice_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("onButton");
        QTest::newRow("Space on the button") << int(Qt::Key_Space) << true;
        QTest::newRow("F4 in the field") << int(Qt::Key_F4) << false;
    }
    void folderButton_keyboardOpensTheChoice()
    {
        QFETCH(int, key);
        QFETCH(bool, onButton);
        open({});
        m_dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
        const QString other = storage() + sep() + u"other"_s;
        FolderDialog::setNextAnswer(other);
        // The cast gives both branches one common pointer type, which the conditional operator
        // needs.
        QWidget *target
            = onButton ? static_cast<QWidget *>(storageEdit()->button()) : storageEdit()->lineEdit();
        target->setFocus();
        QTest::keyClick(target, Qt::Key(key));
        QCOMPARE(storageEdit()->text(), other);
    }

    // Each field reads as its caption, the folder buttons as what they do.
    void fields_namedByTheirLabels_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::newRow("storage") << u"storageEdit"_s << u"Основная папка хранилища"_s;
        QTest::newRow("card folder") << u"cardFolderEdit"_s << u"Сохранять карточки в..."_s;
        QTest::newRow("last download") << u"lastDownloadField"_s << u"Загружено до..."_s;
        QTest::newRow("login") << u"loginEdit"_s << u"Позывной (логин)"_s;
        QTest::newRow("password") << u"passwordEdit"_s << u"Пароль"_s;
        QTest::newRow("quality") << u"qualitySpin"_s << u"Качество JPEG, %"_s;
        QTest::newRow("time-out") << u"timeoutSpin"_s << u"Тайм-аут сервера, мсек"_s;
        QTest::newRow("period") << u"periodEdit"_s << u"Лицензия"_s;
    }
    void fields_namedByTheirLabels()
    {
        QFETCH(QString, field);
        QFETCH(QString, name);
        open({});
        QWidget *widget = m_dlg->findChild<QWidget *>(field);
        QVERIFY(widget);
        // A compound field passes its focus to an inner widget. A screen reader announces that
        // inner one, so the name is asked of it.
        if (widget->focusProxy())
            widget = widget->focusProxy();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // For folder fields the button is checked too: it needs its own name and must be reachable
        // by Tab.
        if (auto *folder = qobject_cast<FolderEdit *>(m_dlg->findChild<QWidget *>(field))) {
            QAccessibleInterface *button = QAccessible::queryAccessibleInterface(folder->button());
            QCOMPARE(button->text(QAccessible::Name), u"Выбрать папку"_s);
            QVERIFY(folder->button()->focusPolicy() & Qt::TabFocus);
        }
    }

    // No accessibility client can read a stored password: not in the hidden column, nowhere in
    // the dialog's tree.
    void password_neverInAnAccessibleText()
    {
        const QString secret = u"Zq7SecretPw"_s;
        // The second password contains the first, so one search for the secret finds either of
        // them.
        open({ { u"UA1ABC"_s, secret, {}, {}, {}, {} }, { u"UA2ABC"_s, secret + u"2"_s, {}, {}, {}, {} } });
        QCOMPARE(taken().accounts[0].password, secret); // still stored and handed back
        QCOMPARE(passwordEdit()->text(), secret);
        QStringList leaks;
        // A std::function, as the lambda has to call itself by name.
        std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *iface, int depth) {
            // Ends a branch at missing elements, and at a depth of 12 so that interfaces leading
            // back to each other cannot recurse without end.
            if (!iface || depth > 12)
                return;
            for (QAccessible::Text t : { QAccessible::Name, QAccessible::Description, QAccessible::Value })
                if (iface->text(t).contains(secret))
                    leaks.append(iface->text(QAccessible::Name));
            // An editor can expose its content through the text interface even when name,
            // description and value do not hold it.
            if (QAccessibleTextInterface *text = iface->textInterface())
                if (text->text(0, text->characterCount()).contains(secret))
                    leaks.append(u"text of "_s + iface->text(QAccessible::Name));
            // Cells are also visited through the table interface, by row and column, in case the
            // list of children leaves some out.
            if (QAccessibleTableInterface *table = iface->tableInterface()) {
                for (int r = 0; r < table->rowCount(); ++r)
                    for (int c = 0; c < table->columnCount(); ++c)
                        walk(table->cellAt(r, c), depth + 1);
            }
            for (int i = 0; i < iface->childCount(); ++i)
                walk(iface->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(m_dlg.get()), 0);
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u", "_s)));
    }
};

// Needs a living QApplication, which main creates first. The result is the number of failed tests,
// and main adds it to the exit code.
int runAccountsDialogTests(int argc, char **argv)
{
    TestAccountsDialog t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_accountsdialog.moc"
