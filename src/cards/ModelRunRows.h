#pragma once
// The card run's rows read from and written to a log model (used on the model's thread). The
// window's grid builds on it and adds the view and the status bar; a run without a window
// (update everything from the command line) uses it as it is.
#include "cards/CardRun.h"

#include <atomic>
#include <functional>
#include <memory>

class LogModel;

class ModelRunRows : public RunRows
{
public:
    // numRead: the records the account's import read. stop: the Ctrl+C flag, asked between rows.
    // showAllRows: the filter "Все" as the account's owner applies it; empty: the model's own.
    ModelRunRows(
        int numRead, std::shared_ptr<std::atomic<bool>> stop, std::function<void()> showAllRows = {});

    void showAllRows() override;
    int count() override { return m_numRead; }
    int markedCount() override;
    std::optional<RunRow> rowAt(int s) override;
    void setStored(int id) override;
    void setFailed(int id) override;
    void showRow(int, bool) override { }
    void meter(int) override { }
    void progress(int) override { }
    void timeoutText(const QString &) override { }
    void hint(const QString &) override { }
    bool stopRequested() override { return m_stop && m_stop->load(); }

protected:
    // The account's model; null once it is gone.
    virtual LogModel *model() const = 0;

private:
    int m_numRead;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::function<void()> m_showAllRows;
};

// The rows of a model that outlives the run, as a run without a window holds its log.
class HeldModelRunRows : public ModelRunRows
{
public:
    HeldModelRunRows(LogModel *model, int numRead, std::shared_ptr<std::atomic<bool>> stop)
        : ModelRunRows(numRead, std::move(stop))
        , m_model(model)
    {
    }

protected:
    LogModel *model() const override { return m_model; }

private:
    LogModel *m_model;
};
