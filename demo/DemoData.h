// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Realistic data of a service account for the offline demo, the whole-road test and the
// benchmarks: inbox logs in the service's export format, its pages and card images.
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <vector>

namespace DemoData {
struct Qso
{
    QString call;
    QDateTime qso; // UTC as the log gives it, to the minute
    QString band, mode, submode, rst, grid, msg;
};

// n confirmations with about `repeatShare` repeated call signs (in mixed case), `submodeShare`
// with a submode, some "/" call signs and long messages; deterministic for a seed.
std::vector<Qso> generate(int n, quint32 seed = 1, double repeatShare = 0.10, double submodeShare = 0.05);

// How the service writes its inbox page and log. Today: the page links the log relative to itself
// as ../downloadedfiles/<name> (it lies in /downloadedfiles/ at the site root), beside a .txt copy,
// and the log's header has six lines. Earlier years: the link downloadedfiles/<name> (beside the
// page, /qslcard/downloadedfiles/) and seven header lines.
enum class ServiceForm { Today, Earlier };

// The inbox file: the header, then one record per line (CR LF).
QByteArray inboxAdif(const std::vector<Qso> &qsos, ServiceForm form = ServiceForm::Today);
// The inbox page with its link to the file.
QByteArray inboxPage(const QString &fileName, ServiceForm form = ServiceForm::Today);
// The path at which the inbox file of that name is asked for.
QByteArray inboxFilePath(const QString &fileName, ServiceForm form = ServiceForm::Today);
// The inbox page when nothing is found.
QByteArray noLogEntriesPage();
QByteArray refusedPage();
// The member page with a validity period.
QByteArray memberPage(const QDate &from, const QDate &until);
QByteArray notRegisteredPage();
// The card page pointing at an image path; the not-found and overload pages.
QByteArray cardPage(const QString &imagePath);
QByteArray cardNotFoundPage();
QByteArray overloadPage();
// A card image of 528 x 336 drawn for the QSO, as PNG (with a transparent corner) or JPEG.
QByteArray cardPng(const Qso &qso);
QByteArray cardJpeg(const Qso &qso);
} // namespace DemoData
