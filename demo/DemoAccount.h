// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One eQSL account played on a FakeService: the member page, the inbox check, the inbox and its
// file (whole or since a date), card pages and card images. The offline demo plays its account
// with it, and the whole-road test plays a small one, so both meet the same service.
//
//   DemoAccount::Options o;
//   o.login = u"DEMO"_s; o.password = u"demo"_s; o.from = ...; o.until = ...; o.qsos = ...;
//   DemoAccount account(o);
//   account.serve(service);
//
// What the service answers:
//  - member page: the validity period for the login (any letter case), "not registered" else;
//  - inbox check: "no log entries" for the right password, the refusal otherwise;
//  - inbox: a link to "<login>_all.adi", or in new-only mode to "<login>_since_<yyyymmdd>.adi"
//    with the QSOs on or after that day ("no log entries" when there are none), in the page's
//    and file's form of today or of earlier years (Options::form); the file begins with the
//    UTF-8 byte-order mark, as the service's export does;
//  - card pages: QSO i's card is a PNG image when i is even and a JPEG image when it is odd.
//    A QSO with a submode is found only when asked with its submode (as the real service
//    does); every overloadEvery-th card page request answers with the overload warning; the
//    card of QSO lostQso is never found.
#include "DemoData.h"
#include "FakeService.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <memory>
#include <vector>

class DemoAccount
{
public:
    struct Options
    {
        QString login;
        QString password;
        QDate from, until; // the validity period on the member page
        std::vector<DemoData::Qso> qsos;
        int overloadEvery = 0; // 0: never overloaded
        int lostQso = -1; // -1: every card is found
        int imageNumberBase = 4711; // QSO i's image is number base + i (accounts served together: apart)
        DemoData::ServiceForm form = DemoData::ServiceForm::Today; // how the inbox page and log are written
    };

    explicit DemoAccount(Options options);
    ~DemoAccount();
    DemoAccount(const DemoAccount &) = delete;
    DemoAccount &operator=(const DemoAccount &) = delete;

    // Installs the account's handlers (they share this account's state and keep it alive).
    void serve(FakeService &service);
    // Several accounts on one service: each request is answered by the account it names.
    static void serveAll(FakeService &service, const std::vector<const DemoAccount *> &accounts);

    const Options &options() const;
    static bool isPng(int qso) { return qso % 2 == 0; }
    // The image path that the card page of QSO i points at.
    QString imagePath(int qso) const;
    // The bytes of QSO i's card image as the service sends them (drawn once, then kept).
    QByteArray image(int qso) const;
    // Card page requests answered so far.
    int cardPageRequests() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};
