// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pause between two requests to the service.
#include "common/Clock.h"

#include <QtGlobal>

// Pause until `ms` milliseconds have passed since `stamp` (32-bit tick difference), then
// renew the stamp. With 0 it only renews the stamp. Runs on an operation's thread; the
// clock's wait ends early when the operation is stopped (the stamp is still renewed).
void waitSince(quint32 &stamp, quint32 ms, Clock &clock);
