// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card image run: for every marked row of an account's log, the card page request, the
// image request, storing and stamping the card file, with the adaptive pacing of the requests.
// A plain class without widgets: the grid, the service and the clock come in as parameters,
// so the window glue runs it on an operation's thread and tests run it on a fake clock.
#include "common/Clock.h"
#include "service/Answers.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <memory>
#include <optional>

// The service side of the run: the two card requests.
class CardService
{
public:
    virtual ~CardService() = default;
    // The card page request for one QSO, read into its verdict; nullopt when it got no answer.
    // `repeatedRequest`: the second request of an attempt, made with the submode after a
    // not-found answer (its answer is searched for the image path differently).
    virtual std::optional<Answers::CardPageVerdict> cardPage(const QString &call, const QString &band,
        const QString &modeOrSubmode, const QString &qsoStamp, bool repeatedRequest)
        = 0;
    // The full image address of an image path (it decides PNG or JPEG when the image is stored).
    virtual QString imageUrl(const QString &imagePath) = 0;
    // The card image request for the image path of a card page; nullopt when it got no answer.
    virtual std::optional<QByteArray> cardImage(const QString &imagePath) = 0;
};

// One log row as the run reads it when it reaches the row.
struct RunRow
{
    int id = -1; // the grid's stable row identity (LogModel's RowId)
    bool checked = false; // the mark column's check box is set ("Y")
    QString call; // column 0
    QString dateText; // column 2, the user's short date and time
    QString band; // column 3
    QString mode; // column 4
    QString submode; // hidden column 8
};

// What the run reads of the account's log, on the owner's thread, at the moment it reaches a
// row: so every row is read in the grid's order of that moment. What the run does to the rows
// and the status bar goes out as CardRun's signals instead.
class CardRowSource
{
public:
    virtual ~CardRowSource() = default;
    virtual void showAllRows() = 0; // the filter "Все"
    virtual int count() = 0; // the records the account's import read
    virtual int markedCount() = 0; // rows 1..count() whose check box is set
    // Row s (1-based) in the grid's current order; nullopt past the last row (counts as unmarked).
    virtual std::optional<RunRow> rowAt(int s) = 0;
};

struct CardRunSettings
{
    QString folder; // the account's card folder (not created here)
    int timeout = 250; // T, milliseconds
    int quality = 75; // JPEG quality of converted PNG cards
};

struct CardRunResult
{
    bool noMarkedRows = false; // M was 0: nothing was done besides showing all rows
    int marked = 0; // M
    int stored = 0; // S
    quint32 elapsedMs = 0; // from the start tick to the end of the run
    bool stopped = false; // ended by Ctrl+C
    // The error that ended the run at a row (undecodable image, unwritable card file, unreadable
    // date), with its own text. Then no closing message is shown and lastDownload stays as it is.
    std::optional<QString> error;
    // Call signs of the rows whose card file name the file system cannot hold: each got the
    // mark "?" and the run went on with the next row.
    QStringList unstorable;
    // Rows this pass left marked for a reason that may pass by the next night (no answer, an
    // overloaded service after the last attempt, a page or answer without an image), and the
    // reason most of them had, in the user's words ("сервер не ответил"); empty when none.
    int left = 0;
    QString leftWhy;
};

class CardRun : public QObject
{
    Q_OBJECT
public:
    // `stop`: Ctrl+C, asked between rows.
    CardRun(CardRowSource &rows, CardService &service, Clock &clock, CardRunSettings settings,
        std::shared_ptr<const std::atomic<bool>> stop = {});

    // The whole run: start, the rows, the end steps on the grid and status bar (by the
    // signals below, in order, on the calling thread). The owner shows the messages and sets
    // lastDownload from the result. Exceptions other than the row errors
    // above (e.g. the operation being torn down) pass through.
    CardRunResult run();

    static QString noMarkedRowsText(); // "Не отмечено eQSL-карточек для загрузки изображений."
    static QString stopHintText(); // "Для останова нажать Ctrl+C"
    // The closing message for S stored cards after `elapsedMs`; S < 1 gives the "none" text.
    static QString closingMessage(int stored, quint32 elapsedMs);
    // m_timeoutPane while the run goes: "A (D)", A seconds per stored card, D the current delay,
    // both "#0.0" with the user's decimal separator. The delay never falls below zero.
    static QString timeoutStatus(quint32 elapsedMs, int stored, qint64 curTimeoutMs);
    // Names the call signs of CardRunResult::unstorable.
    static QString unstorableMessage(const QStringList &calls);

Q_SIGNALS:
    void rowStored(int id); // its check box cleared: "N"
    void rowFailed(int id); // its check box removed, text "?"
    void cardStored(const QString &cardPath); // written (its row's rowStored follows)
    void rowShown(int id, bool select); // the row as the top visible row; `select` also selects it
    void meter(int value); // 3 request on its way, 2 working, 1 done
    void progress(int percent);
    void timeoutText(const QString &text); // the pace: the status bar's time-out pane
    void hint(const QString &text); // the status bar's hint pane

private:
    void workOn(const RunRow &row);
    // False when the card file's name is longer than the file system can hold.
    bool fetchAndStore(const QString &imagePath, const QString &cardPath, bool &filePresent, bool &came);

    CardRowSource &m_rows;
    CardService &m_service;
    Clock &m_clock;
    CardRunSettings m_settings;
    std::shared_ptr<const std::atomic<bool>> m_stop;

    enum class Left { NoAnswer, Overloaded, NoImage, Count };
    static QString leftText(Left why);

    int m_marked = 0;
    int m_stored = 0;
    std::array<int, int(Left::Count)> m_left {};
    QStringList m_unstorable;
    qint64 m_curTimeout = 0; // held at zero and above
    quint32 m_tStart = 0;
    quint32 m_startTick = 0;
};
