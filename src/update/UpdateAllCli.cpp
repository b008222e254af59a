// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/UpdateAllCli.h"

#include "cards/CardRunJob.h"
#include "cards/ModelRowSource.h"
#include "common/ConsoleOutput.h"
#include "common/Job.h"
#include "log/LogModel.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "update/InterruptWatch.h"
#include "update/UpdateAllJob.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>

#include <map>
#include <memory>

#ifndef Q_OS_WIN
#include <csignal>
#endif

using namespace Qt::StringLiterals;

namespace {

// Keeps at most one unfinished progress line below the finished ones. m_width is the length of the
// text standing on it, 0 when there is none.
class Printer
{
public:
    Printer(std::FILE *out, bool progress)
        : m_out(out)
        , m_progress(progress)
    {
    }

    void line(const QString &text)
    {
        // Without this the new line would overwrite only the start of a longer progress text and
        // leave its tail visible.
        clearProgress();
        writeConsoleText(m_out, text + u'\n');
    }
    void progress(const QString &text)
    {
        // m_width then stays 0, so clearProgress writes nothing either, and redirected output gets
        // no carriage returns.
        if (!m_progress)
            return;
        // Blanks over what is left of a longer earlier text (no terminal control codes).
        QString shown = text;
        if (shown.size() < m_width)
            shown += QString(m_width - shown.size(), u' ');
        // The length without the blanks: after a 12-character text, a 9-character one is written
        // with 3 blanks, and the next has only 9 characters to cover.
        m_width = int(text.size());
        writeConsoleText(m_out, u'\r' + shown);
    }
    void clearProgress()
    {
        if (m_width == 0)
            return;
        writeConsoleText(m_out, u'\r' + QString(m_width, u' ') + u'\r');
        m_width = 0;
    }

private:
    std::FILE *m_out;
    bool m_progress;
    int m_width = 0;
};

// The run's front on the console: one line per account and step, the progress in place.
class CliFront : public UpdateRows
{
public:
    CliFront(Printer &printer, const Settings &settings)
        : m_print(printer)
        , m_settings(settings)
    {
    }

    void attach(UpdateAllJob &update)
    {
        QObject::connect(
            &update, &UpdateAllJob::stepStarted, &update, [this](int i, int count, UpdateStep step) {
                m_prefix = u"[%1/%2] %3: "_s.arg(i + 1).arg(count).arg(m_settings.accounts[i].login);
                if (step == UpdateStep::Import) {
                    m_print.line(m_prefix + u"получение новых подтверждений"_s);
                } else {
                    sayImported();
                    m_print.line(m_prefix + u"получение изображений карточек (отмечено %1)"_s.arg(m_marked));
                }
            });
        QObject::connect(&update, &UpdateAllJob::importStarted, &update,
            [this](int i) { m_models[i] = std::make_unique<LogModel>(); });
        QObject::connect(&update, &UpdateAllJob::rowsReady, &update, [this](int i, const RowBatch &rows) {
            if (LogModel *m = m_models[i].get())
                m->appendRows(std::move(*rows));
        });
        QObject::connect(&update, &UpdateAllJob::importProgress, &update,
            [this](int percent) { m_print.progress(m_prefix + u"чтение журнала, %1%"_s.arg(percent)); });
        // The counts are said once the import is known to have ended well (with the card step,
        // or at the account's end): an import that failed made no "new confirmations 0".
        QObject::connect(
            &update, &UpdateAllJob::importFinished, &update, [this](int i, const ImportOutcome &outcome) {
                m_recordsRead = outcome.recordsRead;
                m_marked = markedIn(m_models[i].get());
                m_imported
                    = u"новых подтверждений %1, без изображения %2"_s.arg(outcome.rowsMade).arg(m_marked);
            });
        // The log anew from the archive: what the card step works on.
        QObject::connect(&update, &UpdateAllJob::catchUpStarted, &update,
            [this](int i) { m_models[i] = std::make_unique<LogModel>(); });
        QObject::connect(
            &update, &UpdateAllJob::catchUpFinished, &update, [this](int i, const ImportOutcome &rows) {
                m_recordsRead = rows.recordsRead;
                m_marked = markedIn(m_models[i].get());
            });
        QObject::connect(&update, &UpdateAllJob::catchUpPlanned, &update,
            [this](int, int toFetch, int fromArchive, int deferred) {
                const qsizetype cut = m_imported.indexOf(u", без изображения"_s);
                m_imported = m_imported.left(cut)
                    + u", без изображения %1 (из архива %2)"_s.arg(toFetch).arg(fromArchive);
                if (deferred > 0)
                    m_imported += UpdateAllJob::deferredText(deferred);
            });
        // The run's results land in the account's log, which the next rows read.
        QObject::connect(
            &update, &UpdateAllJob::cardRunStarted, &update, [this](int i, const CardRunJob *run) {
                LogModel *m = m_models[i].get();
                QObject::connect(run, &CardRunJob::rowStored, m, [m](int id) { m->setChecked(id, false); });
                QObject::connect(run, &CardRunJob::rowFailed, m, [m](int id) { m->setFailed(id); });
            });
        QObject::connect(&update, &UpdateAllJob::cardProgress, &update,
            [this](int, int stored, int notFound, int percent) {
                m_print.progress(m_prefix
                    + u"сохранено %1 из %2, не найдено %3 (%4%)"_s.arg(stored)
                          .arg(m_marked)
                          .arg(notFound)
                          .arg(percent));
            });
        QObject::connect(&update, &UpdateAllJob::cardRunFinished, &update, [this] { m_cardsRan = true; });
        QObject::connect(&update, &UpdateAllJob::accountFinished, &update,
            [this](int i, const AccountSummary &s) { accountFinished(i, s); });
    }

    CardRowSource &cardRows(int i) override
    {
        m_rows = std::make_unique<ModelRowSource>(m_models[i].get(), m_recordsRead);
        return *m_rows;
    }

private:
    void accountFinished(int i, const AccountSummary &s)
    {
        const QString prefix = u"[%1/%2] %3: "_s.arg(i + 1).arg(m_settings.accountCount()).arg(s.login);
        if (s.imported)
            sayImported();
        m_imported.clear();
        if (!s.verified)
            m_print.line(prefix + u"пропущено, учетная запись не проверена"_s);
        else if (s.failed())
            m_print.line(prefix + u"ошибка: "_s + s.error);
        else if (m_cardsRan)
            m_print.line(prefix
                + u"сохранено изображений %1, не найдено %2%3%4"_s.arg(s.stored)
                      .arg(s.notFound)
                      .arg(s.left > 0 ? u", осталось карточек: %1"_s.arg(s.left)
                                  + (s.leftWhy.isEmpty() ? QString() : u" — "_s + s.leftWhy)
                                      : QString())
                      .arg(s.stopped ? u", прервано"_s : QString()));
        else if (s.stopped)
            m_print.line(prefix + u"прервано"_s);
        m_cardsRan = false;
        m_rows.reset();
        m_models.erase(i); // the next account's log need not wait in memory beside it
    }

    void sayImported()
    {
        if (!m_imported.isEmpty())
            m_print.line(m_prefix + m_imported);
        m_imported.clear();
    }
    static int markedIn(LogModel *m)
    {
        int marked = 0;
        for (int s = 0; m && s < m->shownCount(); ++s)
            marked += m->isChecked(m->idAt(s)) ? 1 : 0;
        return marked;
    }

    Printer &m_print;
    const Settings &m_settings;
    QString m_imported; // the import's line, said once it is known to have ended well
    std::map<int, std::unique_ptr<LogModel>> m_models;
    std::unique_ptr<ModelRowSource> m_rows;
    QString m_prefix;
    int m_recordsRead = 0;
    int m_marked = 0;
    bool m_cardsRan = false;
};

// Does not clear the progress line, so it is used only before the printer exists or after the
// final clearProgress.
void say(std::FILE *stream, const QString &text)
{
    writeConsoleText(stream, text + u'\n');
}

} // namespace

int runUpdateAll(const QString &settingsPath, std::FILE *out, std::FILE *err, bool progressOnTerminal)
{
#ifndef Q_OS_WIN
    // The output is a by-product: a reader that has gone ("| head -n 1") makes a write fail,
    // which is ignored, instead of killing the run with the lock left behind. For the rest of
    // the process: the C library may still flush what it holds at exit.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The window starts without a settings file; a scheduled run without one has a wrong path.
    if (!QFileInfo(settingsPath).isFile()) {
        say(err,
            u"Файл настроек %1 не найден. Получение нового не выполнено."_s.arg(
                QDir::toNativeSeparators(settingsPath)));
        return 1;
    }
    SettingsLock lock(settingsPath);
    if (!lock.tryLock()) {
        say(err, lock.refusalText() + u" Получение нового не выполнено."_s);
        return 1;
    }
    Settings settings;
    settings.load(settingsPath);
    if (!settings.readError().isEmpty()) {
        say(err,
            u"Файл настроек %1 не удалось прочитать: %2. Получение нового не выполнено."_s.arg(
                QDir::toNativeSeparators(settingsPath), settings.readError()));
        return 1;
    }

    Printer printer(out, progressOnTerminal);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    CliFront front(printer, settings);
    UpdateAllJob update(settings, front, stop);
    front.attach(update);
    InterruptWatch interrupts;
    QObject::connect(&interrupts, &InterruptWatch::interrupted, &update, [&](int count) {
        if (count == 1) {
            stop->store(true);
            printer.line(u"Остановка после текущей карточки (еще одно прерывание — остановить сразу)."_s);
        } else {
            update.requestStop();
        }
    });
    QEventLoop loop;
    QObject::connect(&update, &Job::finished, &loop, &QEventLoop::quit);
    update.start();
    loop.exec();
    printer.clearProgress();

    // Anything left for the next run (a card, the archive) is no clean night either.
    int status = update.exitStatus();
    if (!update.failure().isEmpty())
        say(err, u"Ошибка: "_s + update.failure());
    if (update.settingsChanged()) {
        QString error, warning;
        if (!settings.save(settingsPath, &error, &warning)) {
            say(err, u"Настройки не сохранены в файле %1: %2"_s.arg(settingsPath, error));
            status = 1;
        } else if (!warning.isEmpty()) {
            // A password that could not be sealed was kept as it was read: the run must not
            // look clean while the key file needs the user.
            say(err, QString(warning).replace(u"\r\n"_s, u"\n"_s));
            status = 1;
        }
    }
    printer.line(QString());
    printer.line(UpdateAllJob::summaryText(update.summaries(), update.stopped()).replace(u"\r\n"_s, u"\n"_s));
    return status;
}
