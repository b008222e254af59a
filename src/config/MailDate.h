// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading a date written in the free style of Internet mail and web pages ("Tue, 31 Dec 2013
// 10:00:00 +0300", "01-Jan-2010", "2010 Dec 31 EST DST" ...), as the member page of the
// service shows the validity period of an account.
#include <QDateTime>
#include <QString>

// Reads what it can and fills the rest with 1 January 1980, 0:00. The time is taken in the
// zone the text names (UTC when it names none) and returned in the computer's local time.
// Never fails.
QDateTime readMailDate(const QString &text);
