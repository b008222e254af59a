// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeService.h"
#include "WindowParts.h"
#include "common/DateText.h"
#include "common/Messages.h"
#include "config/AccountsDialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <memory>

using namespace Qt::StringLiterals;

// Clicks the test button of a real accounts dialog while a FakeService answers its requests, then
// compares the requests, the messages and the state of the widgets with the expected outcome.
// init() starts a new service and puts its address into the environment before each test, so a
// slot sets its answers first, then calls open(), then runTest() or its own click. Messages
// collect in m_messages through a sink installed once for the whole class.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {
// The validity line as the member page shows it: each date begins one character after its marker.
const QByteArray kMemberPage
    = "<html><body>\r\n<p>K1ABC</p>\r\n"
      "<p>Effective dates at this QTH:  01-Jan-2010 00:00 to  31-Dec-2030 00:00</p>\r\n"
      "</body></html>\r\n";
// The two dates of kMemberPage in the short Russian form, without their times; change both
// together.
const QString kPeriod = u"01.01.2010 - 31.12.2030"_s;
} // namespace

// "Тест" of the accounts dialog against the fake service, one outcome per row.
class TestAccountTest : public QObject
{
    Q_OBJECT

    QStringList m_messages;
    // The environment from before the first test, put back by cleanupTestCase(); empty stands for
    // "was not set".
    QByteArray m_savedTz, m_savedUrl;
    std::unique_ptr<FakeService> m_service;
    CommonSettings m_common;
    // Declared after m_service and m_common, so it is destroyed before them even when cleanup()
    // did not run.
    std::unique_ptr<AccountsDialog> m_dlg;

    // Finds a widget of the dialog by its name; dereferences m_dlg, so open() must have run.
    template <class T> T *w(const char *name) { return part<T>(*m_dlg, name); }

    // The dialog with account K1ABC; its stored period is `period` ("from - until" or empty).
    void open(const QString &from, const QString &until)
    {
        Settings s;
        s.accounts.push_back(Account { u"K1ABC"_s, u"Secret"_s, from, until, QString(), QString() });
        m_common.autoNameFolders = false;
        m_common.useRecommendedStorage = false;
        m_dlg = std::make_unique<AccountsDialog>(m_common);
        m_dlg->setAccounts(s);
        m_dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    }

    void runTest()
    {
        // wait() counts only signals that arrive after it is called, so the end of the test has to
        // come from the event loop, not from within click().
        QSignalSpy done(m_dlg.get(), &AccountsDialog::accountTestFinished);
        w<QPushButton>("testButton")->click();
        QVERIFY(done.wait(20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        DateText::setLocale(QLocale(QLocale::Russian));
        m_savedTz = qgetenv("TZ");
        m_savedUrl = qgetenv("QUORVANE_SERVICE_URL");
        // Keeps the page's dates on their own day: a bare date is midnight UTC, so west of UTC the
        // period would read 31.12.2009 - 30.12.2030.
        qputenv("TZ", "Europe/Moscow");
        tzset();
        setMessageSink([this](MessageKind, const QString &text) { m_messages.append(text); });
    }
    void cleanupTestCase()
    {
        // The sink captures this test object, which lives only as long as runAccountTestTests();
        // it must not stay installed.
        setMessageSink({});
        for (const auto &[name, value] :
            { std::pair { "TZ", m_savedTz }, { "QUORVANE_SERVICE_URL", m_savedUrl } }) {
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        tzset();
    }
    void init()
    {
        m_messages.clear();
        m_service = std::make_unique<FakeService>();
        // Must be set before the dialog sends anything, and again for each test, since each has
        // its own service.
        qputenv("QUORVANE_SERVICE_URL", m_service->baseUrl().toUtf8());
        m_common = CommonSettings {};
    }
    void cleanup()
    {
        // The dialog goes first, so no request of it is left running against a service already
        // destroyed.
        m_dlg.reset();
        m_service.reset();
    }

    void outcome_data()
    {
        QTest::addColumn<QString>("storedFrom"); // the period already in the panel
        QTest::addColumn<FakeAnswer>("member");
        QTest::addColumn<FakeAnswer>("inbox");
        // 1 when the member page settles the outcome, 2 when the password check on the inbox
        // follows.
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("period"); // m_periodEdit afterwards
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<bool>("verified"); // licenseLabel "Лицензия проверена" in bold
        // True exactly in the rows whose period afterwards differs from the stored one, a cleared
        // period included.
        QTest::addColumn<bool>("modEnabled");

        // Fills the inbox column of rows that end before the inbox is asked.
        const FakeAnswer none = FakeAnswer::ok("");
        const FakeAnswer accepted = FakeAnswer::ok("<p>You have no log entries</p>");
        const QString stored = u"01.01.2009"_s; // a different period: "01.01.2009 - 31.12.2030"

        // No answer says nothing about the account, so the stored period stays and there is
        // nothing to save.
        QTest::newRow("member page without answer")
            << stored << FakeAnswer::drop() << none << 1 << u"01.01.2009 - 31.12.2030"_s
            << u"Сервер не отвечает на запрос учетной записи."_s << false << false;
        // The page also holds a good validity line: the refusal must win over it.
        QTest::newRow("not registered")
            << stored << FakeAnswer::ok("Sorry, K1ABC is not registered\r\n" + kMemberPage) << none << 1
            << QString() << u"Учетная запись \"K1ABC\" на сервере отсутствует."_s << false << true;
        QTest::newRow("no validity line")
            << stored << FakeAnswer::ok("<p>Welcome</p>") << none << 1 << QString()
            << u"Сервер не подтверждает данные учетной записи."_s << false << true;
        QTest::newRow("empty member page")
            << stored << FakeAnswer::ok("") << none << 1 << QString()
            << u"Сервер не подтверждает данные учетной записи."_s << false << true;
        // Unlike a dropped member page, a drop at this second step clears the stored period.
        QTest::newRow("inbox check without answer")
            << stored << FakeAnswer::ok(kMemberPage) << FakeAnswer::drop() << 2 << QString()
            << u"Сервер не отвечает на проверку пароля."_s << false << true;
        // The refusal comes with status 200, so it can only be told from the text.
        QTest::newRow("password refused")
            << stored << FakeAnswer::ok(kMemberPage)
            << FakeAnswer::withStatus(200, "OK", "Error: No such Username/Password found") << 2 << QString()
            << u"Проверьте введенные параметры учетной записи:\nлогин \"K1ABC\", пароль \"******\"."_s
            << false << true;
        QTest::newRow("new period") << stored << FakeAnswer::ok(kMemberPage) << accepted << 2 << kPeriod
                                    << QString() << true << true;
        // Accepted despite status 404, again by the text. The account is verified, but the period
        // equals the stored one, so there is nothing to modify.
        QTest::newRow("period unchanged")
            << u"01.01.2010"_s << FakeAnswer::ok(kMemberPage)
            << FakeAnswer::withStatus(404, "Not Found", "You have no log entries") << 2 << kPeriod
            << QString() << true << false;
        // The inbox answer neither accepts nor refuses: the new period is not taken over, the
        // stored one stays, and no message appears.
        QTest::newRow("neither verdict")
            << stored << FakeAnswer::ok(kMemberPage) << FakeAnswer::ok("<p>?</p>") << 2
            << u"01.01.2009 - 31.12.2030"_s << QString() << false << false;
    }
    void outcome()
    {
        QFETCH(QString, storedFrom);
        QFETCH(FakeAnswer, member);
        QFETCH(FakeAnswer, inbox);
        QFETCH(int, requests);
        QFETCH(QString, period);
        QFETCH(QString, message);
        QFETCH(bool, verified);
        QFETCH(bool, modEnabled);
        m_service->setAnswer("/Member.cfm", member);
        m_service->setAnswer("/qslcard/DownloadInBox.cfm", inbox);
        open(storedFrom, u"31.12.2030"_s);

        runTest();

        // The HTTP client may send a request again on a fresh connection when a reused one
        // is dropped; what counts is which requests the test made.
        QList<QByteArray> targets;
        // Equal neighbours count once: member, member, inbox gives two targets.
        for (const FakeRequest &r : m_service->requests())
            if (targets.isEmpty() || targets.constLast() != r.target)
                targets.append(r.target);
        // Compared first, because a failure returns here and at(0) and at(1) below are then within
        // range.
        QCOMPARE(targets.size(), requests);
        QCOMPARE(targets.at(0), QByteArray("/Member.cfm?K1ABC"));
        // RcvdSince is the day after the page's end date: 31-Dec-2030 gives 20310101.
        if (requests == 2)
            QCOMPARE(targets.at(1),
                QByteArray("/qslcard/DownloadInBox.cfm?UserName=K1ABC&Password=Secret&RcvdSince=20310101"));
        QCOMPARE(w<QLineEdit>("periodEdit")->text(), period);
        // The whole list is compared, so a second message fails the row as well.
        QCOMPARE(m_messages, message.isEmpty() ? QStringList() : QStringList { message });
        auto *licenseLabel = w<QLabel>("licenseLabel");
        QCOMPARE(licenseLabel->text(), verified ? u"Лицензия проверена"_s : u"Лицензия"_s);
        QCOMPARE(licenseLabel->font().bold(), verified);
        QCOMPARE(w<QPushButton>("modifyButton")->isEnabled(), modEnabled);
        // Whatever the outcome, the dialog must take input again and the wait cursor must be gone.
        QVERIFY(w<QPushButton>("testButton")->isEnabled());
        QVERIFY(w<QLineEdit>("loginEdit")->isEnabled());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void blanksAroundLoginAndPassword_areNotSent()
    {
        m_service->setAnswer("/Member.cfm", FakeAnswer::ok(kMemberPage));
        m_service->setAnswer("/qslcard/DownloadInBox.cfm", FakeAnswer::ok("You have no log entries"));
        // No stored period, so the one checked at the end can only come from the member page.
        open(QString(), QString());
        w<QLineEdit>("loginEdit")->setText(u" K1ABC "_s);
        w<QLineEdit>("passwordEdit")->setText(u" Secret "_s);
        runTest();
        QCOMPARE(m_service->requests().at(0).target, QByteArray("/Member.cfm?K1ABC"));
        QVERIFY(m_service->requests().at(1).target.contains("UserName=K1ABC&Password=Secret&"));
        QCOMPARE(w<QLineEdit>("periodEdit")->text(), kPeriod);
    }

    // The dialog takes no input while the test waits, and closing it stops the test.
    void closeWhileTesting_stopsTheTest()
    {
        // The request stays unanswered, which holds the dialog in its waiting state for the checks
        // below.
        m_service->setAnswer("/Member.cfm", FakeAnswer::stall());
        open(QString(), QString());
        QSignalSpy done(m_dlg.get(), &AccountsDialog::accountTestFinished);
        w<QPushButton>("testButton")->click();
        QVERIFY(m_service->waitForRequests(1));
        QVERIFY(!w<QLineEdit>("loginEdit")->isEnabled());
        QVERIFY(!w<QPushButton>("saveButton")->isEnabled());
        QVERIFY(QApplication::overrideCursor() != nullptr);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

        m_dlg->close();
        QVERIFY(!m_dlg->isVisible());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // Delivers what is still queued, so that a finish signal sent late would be counted by the
        // spy.
        QCoreApplication::processEvents();
        QCOMPARE(done.count(), 0);
        QVERIFY(m_messages.isEmpty());
        // Closing only hides the dialog; its fields must be usable when it is shown again.
        QVERIFY(w<QLineEdit>("loginEdit")->isEnabled());
    }
};

// Creates widgets, so the caller must already have a QApplication. Returns 0 when no test failed.
int runAccountTestTests(int argc, char **argv)
{
    TestAccountTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_accounttest.moc"
