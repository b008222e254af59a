// SPDX-License-Identifier: GPL-3.0-or-later
#include "DemoAccount.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QUrlQuery>

#include <atomic>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
// Answers requests to a make-believe eQSL service from accounts held in memory. The constructor
// moves the options into a shared State and indexes the QSOs by call and minute, and serveAll
// gives its handlers shared pointers to these states. A handler first picks a state by login, file
// name or image number, then checks what was sent, and answers with content from DemoData. A card
// page names an image path whose number the image handler turns back into a QSO index. After
// construction just the request count and the image cache change, behind an atomic and a mutex.
const QByteArray ImagePrefix = "/CFFileServlet/_cf_image/_cfimg";

// Minute precision: QSOs with one call in the same minute share a stamp, so band and mode must
// tell them apart later.
QString stampOf(const QDateTime &qso)
{
    return qso.toString(u"yyyyMMddHHmm"_s);
}

// A missing key gives an empty string. Percent codes are decoded, but a plus sign stays a plus
// sign and does not become a blank.
QString queryValue(const FakeRequest &r, const QString &key)
{
    return QUrlQuery(QString::fromLatin1(r.query)).queryItemValue(key, QUrl::FullyDecoded);
}

FakeAnswer page(const QByteArray &html)
{
    return FakeAnswer::ok(html).header("Content-Type", "text/html; charset=UTF-8");
}

FakeAnswer notFound()
{
    return FakeAnswer::withStatus(404, "Not Found", "<HTML><BODY>File not found</BODY></HTML>\r\n");
}
} // namespace

struct DemoAccount::State
{
    // byCallAndStamp holds indices into options.qsos, so that list must keep its order and size
    // once the constructor has run.
    Options options;
    QHash<QString, QList<int>> byCallAndStamp; // upper-cased call + "yyyyMMddHHmm" -> QSOs
    // Mutable because the handlers see the state as const.
    mutable std::atomic<int> cardPageRequests { 0 };
    mutable QMutex imagesMutex;
    mutable QHash<int, QByteArray> images; // drawn on first use

    bool rightLogin(const QString &login) const
    {
        return login.compare(options.login, Qt::CaseInsensitive) == 0;
    }

    // The inbox and card page requests carry "Username" and "Password".
    bool signedIn(const FakeRequest &r) const
    {
        // The login may come in any letter case, while the password must match exactly.
        return rightLogin(queryValue(r, u"Username"_s)) && queryValue(r, u"Password"_s) == options.password;
    }

    // The confirmations sent in answer to an inbox request: all, or those since a date.
    std::vector<DemoData::Qso> since(const QDate &from) const
    {
        // An invalid date means no limit. The comparison is by day, so a QSO at 00:00 on the given
        // day is included.
        std::vector<DemoData::Qso> out;
        for (const DemoData::Qso &q : options.qsos) {
            if (!from.isValid() || q.qso.date() >= from)
                out.push_back(q);
        }
        return out;
    }

    QString imagePath(int i) const
    {
        // With number base 4711, QSO 3 gets the number 4714 and ends in .JPG: the type follows the
        // index, not the number. The image handler undoes this sum, so both must change together.
        return QString::fromLatin1(ImagePrefix) + QString::number(options.imageNumberBase + i)
            + (DemoAccount::isPng(i) ? u".PNG"_s : u".JPG"_s);
    }

    QByteArray image(int i) const
    {
        // The lock is held while drawing, so two callers cannot draw the same card twice, and no
        // insertion can move the hash entry that the reference below points at. The index must be
        // in range; it is not checked here.
        QMutexLocker lock(&imagesMutex);
        QByteArray &image = images[i];
        // An empty entry means not drawn yet, as the access above has just inserted it.
        if (image.isEmpty()) {
            const DemoData::Qso &q = options.qsos[size_t(i)];
            image = DemoAccount::isPng(i) ? DemoData::cardPng(q) : DemoData::cardJpeg(q);
        }
        return image;
    }
};

DemoAccount::DemoAccount(Options options)
    : m_state(std::make_shared<State>())
{
    // The options are moved before indexing, so the loop must read the QSOs from the state; the
    // parameter no longer holds them.
    m_state->options = std::move(options);
    const std::vector<DemoData::Qso> &qsos = m_state->options.qsos;
    for (int i = 0; i < int(qsos.size()); ++i)
        m_state->byCallAndStamp[qsos[size_t(i)].call.toUpper() + stampOf(qsos[size_t(i)].qso)].append(i);
}

DemoAccount::~DemoAccount() = default;

const DemoAccount::Options &DemoAccount::options() const
{
    return m_state->options;
}

QString DemoAccount::imagePath(int qso) const
{
    return m_state->imagePath(qso);
}

QByteArray DemoAccount::image(int qso) const
{
    return m_state->image(qso);
}

int DemoAccount::cardPageRequests() const
{
    return m_state->cardPageRequests;
}

// Each handler answers from the account the request names (by its login, its log file's name
// or its image number); a request that names none is answered by the first account.
void DemoAccount::serve(FakeService &service)
{
    serveAll(service, { this });
}

void DemoAccount::serveAll(FakeService &service, const std::vector<const DemoAccount *> &accounts)
{
    std::vector<std::shared_ptr<State>> states;
    for (const DemoAccount *a : accounts)
        states.push_back(a->m_state);
    // The fallback to the first state below needs at least one; without accounts no handler is
    // installed.
    if (states.empty())
        return;
    // The account whose login `pick` finds in the request, else the first one.
    const auto byLogin = [states](const std::function<QString(const FakeRequest &)> &pick) {
        // The reference points into a state kept alive by the captured pointers. The fallback
        // grants nothing by itself: the handlers compare the login again, so an unknown name is
        // still refused.
        return [states, pick](const FakeRequest &r) -> const State & {
            const QString login = pick(r);
            for (const auto &state : states) {
                if (state->rightLogin(login))
                    return *state;
            }
            return *states.front();
        };
    };
    // The member page takes the whole query as the login, with no key in front.
    const auto memberOf = byLogin(
        [](const FakeRequest &r) { return QString::fromLatin1(QByteArray::fromPercentEncoding(r.query)); });
    // Query keys are matched by letter case, so "UserName" of the check and "Username" of the
    // inbox need separate pickers.
    const auto checkOf = byLogin([](const FakeRequest &r) { return queryValue(r, u"UserName"_s); });
    const auto userOf = byLogin([](const FakeRequest &r) { return queryValue(r, u"Username"_s); });

    service.setHandler("/Member.cfm", [memberOf](const FakeRequest &r) {
        const State &state = memberOf(r);
        const QString asked = QString::fromLatin1(QByteArray::fromPercentEncoding(r.query));
        return page(state.rightLogin(asked) ? DemoData::memberPage(state.options.from, state.options.until)
                                            : DemoData::notRegisteredPage());
    });

    // This path and the inbox path below differ only in the case of one letter.
    service.setHandler("/qslcard/DownloadInBox.cfm", [checkOf](const FakeRequest &r) {
        const State &state = checkOf(r);
        const bool accepted = state.rightLogin(queryValue(r, u"UserName"_s))
            && queryValue(r, u"Password"_s) == state.options.password;
        return page(accepted ? DemoData::noLogEntriesPage() : DemoData::refusedPage());
    });

    service.setHandler("/qslcard/DownloadInbox.cfm", [userOf](const FakeRequest &r) {
        const State &state = userOf(r);
        if (!state.signedIn(r))
            return page(DemoData::refusedPage());
        const QString rcvdSince = queryValue(r, u"RcvdSince"_s);
        const QDate from = QDate::fromString(rcvdSince, u"yyyyMMdd"_s);
        // A date that is given but unreadable finds nothing; without this test it would count as
        // no limit and deliver the whole log.
        if (!rcvdSince.isEmpty() && !from.isValid())
            return page(DemoData::noLogEntriesPage());
        if (state.since(from).empty())
            return page(DemoData::noLogEntriesPage());
        // The file name uses the account's own spelling of the login, because the file handler
        // matches it by letter case. RcvdSince=20150102 for DEMO gives "DEMO_since_20150102.adi".
        const QString login = state.options.login;
        const QString name
            = from.isValid() ? login + u"_since_%1.adi"_s.arg(rcvdSince) : login + u"_all.adi"_s;
        return page(DemoData::inboxPage(name, state.options.form));
    });

    // The log lies where the account's form of the service puts it.
    for (const DemoData::ServiceForm form :
        { DemoData::ServiceForm::Today, DemoData::ServiceForm::Earlier }) {
        // An empty file name leaves just the folder, which serves as the route's prefix.
        const QByteArray folder = DemoData::inboxFilePath(QString(), form);
        service.setHandler(FakeRoute::prefix(folder), [states, form, folder](const FakeRequest &r) {
            for (const auto &state : states) {
                if (state->options.form != form)
                    continue;
                // Both parts are escaped so that special characters in a login match literally.
                const QRegularExpression fileNames(u"^%1%2_(all|since_(\\d{8}))\\.adi$"_s.arg(
                    QRegularExpression::escape(QString::fromLatin1(folder)),
                    QRegularExpression::escape(state->options.login)));
                const QRegularExpressionMatch m = fileNames.match(QString::fromLatin1(r.path));
                if (!m.hasMatch())
                    continue;
                // For an "_all" file the second group is empty, the date invalid, and the whole
                // log is sent.
                const QDate from = QDate::fromString(m.captured(2), u"yyyyMMdd"_s);
                return FakeAnswer::ok("\xEF\xBB\xBF" + DemoData::inboxAdif(state->since(from), form))
                    .header("Content-Type", "application/octet-stream");
            }
            return notFound();
        });
    }

    service.setHandler("/qslcard/GeteQSL.cfm", [userOf](const FakeRequest &r) {
        const State &state = userOf(r);
        // Counted before the password check, so refused requests advance the overload rhythm too.
        // With overloadEvery = 3, requests 3, 6 and 9 get the warning.
        const int n = ++state.cardPageRequests;
        if (state.options.overloadEvery > 0 && n % state.options.overloadEvery == 0)
            return page(DemoData::overloadPage());
        if (!state.signedIn(r))
            return page(DemoData::refusedPage());
        QString stamp;
        // The parts are joined as sent and must be zero-padded to equal stampOf: 2015, 01, 02, 03,
        // 30 gives "201501020330", while a month of "1" would match nothing.
        for (const char *key : { "QSOYear", "QSOMonth", "QSODay", "QSOHour", "QSOMinute" })
            stamp += queryValue(r, QString::fromLatin1(key));
        const QString call = queryValue(r, u"CallsignFrom"_s).toUpper();
        const QString band = queryValue(r, u"QSOBand"_s);
        const QString mode = queryValue(r, u"QSOMode"_s);
        // An unknown key gives an empty list and so the not-found page; otherwise the first QSO
        // with the right band and mode wins.
        for (const int i : state.byCallAndStamp.value(call + stamp)) {
            const DemoData::Qso &q = state.options.qsos[size_t(i)];
            // A QSO with a submode is kept under its submode.
            const QString keptMode = q.submode.isEmpty() ? q.mode : q.submode;
            if (i == state.options.lostQso || band.compare(q.band, Qt::CaseInsensitive) != 0
                || mode.compare(keptMode, Qt::CaseInsensitive) != 0)
                continue;
            return page(DemoData::cardPage(state.imagePath(i)));
        }
        return page(DemoData::cardNotFoundPage());
    });

    service.setHandler(FakeRoute::prefix(ImagePrefix), [states](const FakeRequest &r) {
        static const QRegularExpression names(u"^(\\d+)\\.(PNG|JPG)$"_s);
        const QRegularExpressionMatch m = names.match(QString::fromLatin1(r.path.mid(ImagePrefix.size())));
        const bool png = m.captured(2) == u"PNG";
        for (const auto &state : states) {
            // "4714.JPG" with base 4711 gives index 3, which is odd and so fits JPG. An unreadable
            // name gives -1, which the range test below rejects for each account.
            const int i = m.hasMatch() ? m.captured(1).toInt() - state->options.imageNumberBase : -1;
            if (i < 0 || i >= int(state->options.qsos.size()) || png != DemoAccount::isPng(i))
                continue;
            return FakeAnswer::ok(state->image(i)).header("Content-Type", png ? "image/png" : "image/jpeg");
        }
        return notFound();
    });
}
