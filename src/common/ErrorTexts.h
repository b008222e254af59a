// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reasons the user reads when a file or the connection to the service fails, in the
// program's words. Every path that reports such a failure (the window, the card run, the
// chain's summary, the CSV export, the settings) takes its text from here, so one failure reads
// the same everywhere and never in the system's English.
#include <QString>

namespace ErrorTexts {

// A failed file operation, from its error number (errno): "нет прав доступа", "диск только
// для чтения"... An error we have no words of our own for keeps the system's text in
// parentheses; 0 (no number known) gives the plain "ошибка файловой системы".
QString fileError(int errorNumber);

// Classes of a failed exchange with the service, as the user can act on them.
enum class NetworkFailure {
    Resolve, // the server's name does not resolve (no network, DNS)
    Connect, // no connection to the server
    Timeout, // the client library's own time limit
    Tls, // the secure connection failed (certificate, handshake)
    Reset, // the connection broke during the exchange
    Other,
};
// "не удается подключиться к серверу (Failed to connect to ...)": `detail`, the client
// library's own text, stays in parentheses — it names the host or the system's reason.
QString networkError(NetworkFailure failure, const QString &detail = QString());

// An answer's HTTP status with what it means: "HTTP 502 (ошибка шлюза)".
QString httpStatus(int status);

} // namespace ErrorTexts

// A size for messages: "64 МиБ (67 108 864 байт)", or the bytes alone below 1 KiB.
QString byteSizeText(qint64 bytes);
