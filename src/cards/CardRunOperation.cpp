/*
 * Carries a card run from a Job's thread to rows living on the UI thread. runCardOperation ties
 * the service client to both ways of stopping, then gives CardRun a proxy for the rows. The proxy
 * returns answers through onUi and queues updates through post.
 */
#include "cards/CardRunOperation.h"

#include "cards/ServiceCardSource.h"
#include "common/Job.h"
#include "service/ServiceClient.h"

#include <memory>

void UiRunRows::showAllRows()
{
    // Nothing is returned, yet this goes through onUi and not post, as the row reads that follow
    // depend on the filter.
    m_op.onUi([this] { m_ui.showAllRows(); });
}

int UiRunRows::count()
{
    return m_op.onUi([this] { return m_ui.count(); });
}

int UiRunRows::markedCount()
{
    return m_op.onUi([this] { return m_ui.markedCount(); });
}

std::optional<RunRow> UiRunRows::rowAt(int s)
{
    return m_op.onUi([this, s] { return m_ui.rowAt(s); });
}

void UiRunRows::setStored(int id)
{
    // Captures the UI rows by reference and not this: the proxy is a local of runCardOperation and
    // may be gone when the queued call runs.
    m_op.post([&ui = m_ui, id] { ui.setStored(id); });
}

void UiRunRows::setFailed(int id)
{
    m_op.post([&ui = m_ui, id] { ui.setFailed(id); });
}

void UiRunRows::showRow(int id, bool select)
{
    m_op.post([&ui = m_ui, id, select] { ui.showRow(id, select); });
}

void UiRunRows::meter(int value)
{
    m_op.post([&ui = m_ui, value] { ui.meter(value); });
}

void UiRunRows::progress(int percent)
{
    m_op.post([&ui = m_ui, percent] { ui.progress(percent); });
}

void UiRunRows::timeoutText(const QString &text)
{
    // The text is captured by copy, since the caller's string may not live until the queued call.
    m_op.post([&ui = m_ui, text] { ui.timeoutText(text); });
}

void UiRunRows::hint(const QString &text)
{
    m_op.post([&ui = m_ui, text] { ui.hint(text); });
}

bool UiRunRows::stopRequested()
{
    return m_op.onUi([this] { return m_ui.stopRequested(); });
}

CardRunResult runCardOperation(Job &op, RunRows &uiRows, const CardRunJob &job)
{
    // The stop hook may run after this body has ended, so it shares the client.
    auto client = std::make_shared<ServiceClient>(job.baseUrl, job.receiveTimeoutMs);
    client->setMaxBodyBytes(CardRunMaxBodyBytes);
    if (job.stop)
        client->abortWhenStopped(job.stop, job.stopGraceMs);
    op.onStop([client] { client->cancel(); });
    if (op.stopRequested())  // stopped before the hook was in place
        throw OperationStopped();
    ServiceCardSource source(*client, job.login, job.password);
    UiRunRows rows(op, uiRows);
    return CardRun(rows, source, op.clock(), job.settings).run();
}
