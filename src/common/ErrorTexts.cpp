// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ErrorTexts.h"

#include <QLocale>

#include <QtGlobal>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {
QString withDetail(const QString &text, const QString &detail)
{
    // An empty detail returns the text alone, so no empty pair of parentheses is shown.
    return detail.isEmpty() ? text : text + u" ("_s + detail + QLatin1Char(')');
}
} // namespace

namespace ErrorTexts {

QString fileError(int err)
{
    // Some of these codes are not defined on every platform, so those cases stand under #ifdef;
    // where one is missing, its error takes the default path.
    switch (err) {
    case 0:
        return u"ошибка файловой системы"_s;
    case EACCES:
    case EPERM:
        return u"нет прав доступа"_s;
#ifdef EROFS
    case EROFS:
        return u"диск или папка доступны только для чтения"_s;
#endif
    case EIO:
        return u"ошибка ввода-вывода: диск не читается или отключен"_s;
    case ENOENT:
        return u"папка или файл не найдены"_s;
    case ENOSPC:
        return u"недостаточно места на диске"_s;
#ifdef EDQUOT
    case EDQUOT:
        return u"недостаточно места на диске: исчерпана дисковая квота пользователя"_s;
#endif
    case ENAMETOOLONG:
        return u"имя файла слишком длинное для файловой системы"_s;
    case EISDIR:
        return u"на этом месте находится папка, а не файл"_s;
    case ENOTDIR:
        return u"часть пути является файлом, а не папкой"_s;
    case EEXIST:
        return u"файл уже существует"_s;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return u"файл занят другой программой"_s;
    case EMFILE:
    case ENFILE:
        return u"открыто слишком много файлов"_s;
#ifdef ELOOP
    case ELOOP:
        return u"в пути слишком много символических ссылок"_s;
#endif
    default:
        break;
    }
    // The number is passed explicitly because errno itself may have changed since the operation
    // failed.
    return withDetail(u"ошибка файловой системы"_s, qt_error_string(err));
}

QString networkError(NetworkFailure failure, const QString &detail)
{
    // There is no default label, so a compiler that checks enum switches can report a newly added
    // failure class without a text. Other leaves the switch and takes the general text at the end.
    switch (failure) {
    case NetworkFailure::Resolve:
        return withDetail(u"не удается найти сервер по имени: нет подключения к сети или "
                          "не работает служба имен"_s,
            detail);
    case NetworkFailure::Connect:
        return withDetail(u"не удается подключиться к серверу"_s, detail);
    case NetworkFailure::Timeout:
        return withDetail(u"сервер не ответил за отведенное время"_s, detail);
    case NetworkFailure::Tls:
        return withDetail(u"не удается установить защищенное соединение с сервером"_s, detail);
    case NetworkFailure::Reset:
        return withDetail(u"соединение с сервером прервано"_s, detail);
    case NetworkFailure::Other:
        break;
    }
    return withDetail(u"ошибка обмена с сервером"_s, detail);
}

QString httpStatus(int status)
{
    const char16_t *meaning = nullptr;
    switch (status) {
    case 400:
        meaning = u"неверный запрос";
        break;
    case 401:
        meaning = u"требуется вход";
        break;
    case 403:
        meaning = u"доступ запрещен";
        break;
    case 404:
        meaning = u"не найдено";
        break;
    case 408:
        meaning = u"сервер не дождался запроса";
        break;
    case 429:
        meaning = u"слишком много запросов";
        break;
    case 500:
        meaning = u"внутренняя ошибка сервера";
        break;
    case 502:
        meaning = u"ошибка шлюза";
        break;
    case 503:
        meaning = u"сервис временно недоступен";
        break;
    case 504:
        meaning = u"шлюз не дождался ответа сервера";
        break;
    default:
        // The test for 500 has to come before the one for 400, which 5xx codes would satisfy too.
        // So 520 reads as a server error, 418 as an error in the request, and 302, below both
        // bounds, as an unexpected answer.
        meaning = status >= 500 ? u"ошибка сервера"
            : status >= 400     ? u"ошибка в запросе"
                                : u"неожиданный ответ";
    }
    return u"HTTP %1 (%2)"_s.arg(status).arg(QString::fromUtf16(meaning));
}

} // namespace ErrorTexts

QString byteSizeText(qint64 bytes)
{
    // The Russian locale is named outright, so digit grouping and the decimal comma match the
    // Russian words whatever the system's settings are.
    const QString exact = QLocale(QLocale::Russian, QLocale::Russia).toString(bytes) + u" байт"_s;
    struct Unit
    {
        qint64 size;
        const char16_t *name;
    };
    // Units run from largest to smallest and the first one that fits wins. 67108864 is below 2^30
    // but is 64 times 2^20, so it is shown as 64 МиБ.
    for (const Unit unit : { Unit { qint64(1) << 30, u"ГиБ" }, Unit { qint64(1) << 20, u"МиБ" },
             Unit { qint64(1) << 10, u"КиБ" } }) {
        if (bytes >= unit.size) {
            // An exact multiple is written as a whole number, without a ",0". Anything else is
            // rounded to one decimal, so 1536 bytes give 1,5 КиБ; the exact count in parentheses
            // keeps what rounding loses.
            const QString amount = bytes % unit.size == 0
                ? QString::number(bytes / unit.size)
                : QLocale(QLocale::Russian, QLocale::Russia)
                      .toString(double(bytes) / double(unit.size), 'f', 1);
            return amount + u' ' + QString::fromUtf16(unit.name) + u" ("_s + exact + u')';
        }
    }
    // Reached for sizes below 1024, zero and negative values included, since none of the units
    // fits them.
    return exact;
}
