#pragma once
// The card image run: for every marked row of an account's log, the card page request, the
// image request, storing and stamping the card file, with the adaptive pacing of the requests.
// A plain class without widgets: the grid, the service and the clock come in as parameters,
// so the window glue runs it on an operation's thread and tests run it on a fake clock.
#include "common/Clock.h"
#include "service/Answers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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
                                                             const QString &modeOrSubmode,
                                                             const QString &qsoStamp, bool repeatedRequest) = 0;
    // The full image address of an image path (it decides PNG or JPEG when the image is stored).
    virtual QString imageUrl(const QString &imagePath) = 0;
    // The card image request for the image path of a card page; nullopt when it got no answer.
    virtual std::optional<QByteArray> cardImage(const QString &imagePath) = 0;
};

// One log row as the run reads it when it reaches the row.
struct RunRow
{
    int id = -1;  // the grid's stable row identity (LogModel's RowId)
    bool checked = false;  // the mark column's check box is set ("Y")
    QString call;  // column 0
    QString dateText;  // column 2, the user's short date and time
    QString band;  // column 3
    QString mode;  // column 4
    QString submode;  // hidden column 8
};

// The grid and status bar of the account the run works on. The window's implementation
// hands every call to the UI thread.
class RunRows
{
public:
    virtual ~RunRows() = default;
    virtual void showAllRows() = 0;  // the filter "Все"
    virtual int count() = 0;  // the records the account's import read
    virtual int markedCount() = 0;  // rows 1..count() whose check box is set
    // Row s (1-based) in the grid's current order; nullopt past the last row (counts as unmarked).
    virtual std::optional<RunRow> rowAt(int s) = 0;
    virtual void setStored(int id) = 0;  // check box cleared: "N"
    virtual void setFailed(int id) = 0;  // check box removed, text "?"
    // Makes the row the top visible row; `select` also selects it.
    virtual void showRow(int id, bool select) = 0;
    virtual void meter(int value) = 0;  // m_meter: 3 request on its way, 2 working, 1 done
    virtual void progress(int percent) = 0;  // m_progressBar
    virtual void timeoutText(const QString &text) = 0;  // m_timeoutPane
    virtual void hint(const QString &text) = 0;  // m_hintPane
    // Ctrl+C; asked only between rows.
    virtual bool stopRequested() = 0;
};

struct CardRunSettings
{
    QString folder;  // the account's card folder (not created here)
    int timeout = 250;  // T, milliseconds
    int quality = 75;  // JPEG quality of converted PNG cards
};

struct CardRunResult
{
    bool noMarkedRows = false;  // M was 0: nothing was done besides showing all rows
    int marked = 0;  // M
    int stored = 0;  // S
    quint32 elapsedMs = 0;  // from the start tick to the end of the run
    bool stopped = false;  // ended by Ctrl+C
    // The error that ended the run at a row (undecodable image, unwritable card file, unreadable
    // date), with its own text. Then no closing message is shown and lastDownload stays as it is.
    std::optional<QString> error;
    // Call signs of the rows whose card file name the file system cannot hold: each got the
    // mark "?" and the run went on with the next row.
    QStringList unstorable;
};

class CardRun
{
public:
    CardRun(RunRows &rows, CardService &service, Clock &clock, CardRunSettings settings);

    // The whole run: start, the rows, the end steps on the grid and status bar. The window
    // shows the messages and sets lastDownload from the result. Exceptions other than the row errors
    // above (e.g. the operation being torn down) pass through.
    CardRunResult run();

    static QString noMarkedRowsText();  // "Не отмечено eQSL-карточек для загрузки изображений."
    static QString stopHintText();  // "Для останова нажать Ctrl+C"
    // The closing message for S stored cards after `elapsedMs`; S < 1 gives the "none" text.
    static QString closingMessage(int stored, quint32 elapsedMs);
    // m_timeoutPane while the run goes: "A (D)", A seconds per stored card, D the current delay,
    // both "#0.0" with the user's decimal separator. The delay never falls below zero.
    static QString timeoutStatus(quint32 elapsedMs, int stored, qint64 curTimeoutMs);
    // Names the call signs of CardRunResult::unstorable.
    static QString unstorableMessage(const QStringList &calls);

private:
    void workOn(const RunRow &row);
    // False when the card file's name is longer than the file system can hold.
    bool fetchAndStore(const QString &imagePath, const QString &cardPath, bool &filePresent);

    RunRows &m_rows;
    CardService &m_service;
    Clock &m_clock;
    CardRunSettings m_settings;

    int m_marked = 0;
    int m_stored = 0;
    QStringList m_unstorable;
    qint64 m_curTimeout = 0;  // held at zero and above
    quint32 m_tStart = 0;
    quint32 m_startTick = 0;
};
