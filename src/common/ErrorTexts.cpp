#include "common/ErrorTexts.h"

#include <QLocale>

#include <QtGlobal>

#include <cerrno>

namespace {
QString withDetail(const QString &text, const QString &detail)
{
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}
}  // namespace

namespace ErrorTexts {

QString fileError(int err)
{
    switch (err) {
    case 0:
        return QStringLiteral("ошибка файловой системы");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
#ifdef EROFS
    case EROFS:
        return QStringLiteral("диск или папка доступны только для чтения");
#endif
    case EIO:
        return QStringLiteral("ошибка ввода-вывода: диск не читается или отключен");
    case ENOENT:
        return QStringLiteral("папка или файл не найдены");
    case ENOSPC:
        return QStringLiteral("недостаточно места на диске");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("недостаточно места на диске: исчерпана дисковая квота пользователя");
#endif
    case ENAMETOOLONG:
        return QStringLiteral("имя файла слишком длинное для файловой системы");
    case EISDIR:
        return QStringLiteral("на этом месте находится папка, а не файл");
    case ENOTDIR:
        return QStringLiteral("часть пути является файлом, а не папкой");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return QStringLiteral("файл занят другой программой");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
#ifdef ELOOP
    case ELOOP:
        return QStringLiteral("в пути слишком много символических ссылок");
#endif
    default:
        break;
    }
    return withDetail(QStringLiteral("ошибка файловой системы"), qt_error_string(err));
}

QString networkError(NetworkFailure failure, const QString &detail)
{
    switch (failure) {
    case NetworkFailure::Resolve:
        return withDetail(QStringLiteral("не удается найти сервер по имени: нет подключения к сети или "
                                         "не работает служба имен"),
                          detail);
    case NetworkFailure::Connect:
        return withDetail(QStringLiteral("не удается подключиться к серверу"), detail);
    case NetworkFailure::Timeout:
        return withDetail(QStringLiteral("сервер не ответил за отведенное время"), detail);
    case NetworkFailure::Tls:
        return withDetail(QStringLiteral("не удается установить защищенное соединение с сервером"), detail);
    case NetworkFailure::Reset:
        return withDetail(QStringLiteral("соединение с сервером прервано"), detail);
    case NetworkFailure::Other:
        break;
    }
    return withDetail(QStringLiteral("ошибка обмена с сервером"), detail);
}

QString httpStatus(int status)
{
    const char16_t *meaning = nullptr;
    switch (status) {
    case 400: meaning = u"неверный запрос"; break;
    case 401: meaning = u"требуется вход"; break;
    case 403: meaning = u"доступ запрещен"; break;
    case 404: meaning = u"не найдено"; break;
    case 408: meaning = u"сервер не дождался запроса"; break;
    case 429: meaning = u"слишком много запросов"; break;
    case 500: meaning = u"внутренняя ошибка сервера"; break;
    case 502: meaning = u"ошибка шлюза"; break;
    case 503: meaning = u"сервис временно недоступен"; break;
    case 504: meaning = u"шлюз не дождался ответа сервера"; break;
    default:
        meaning = status >= 500 ? u"ошибка сервера" : status >= 400 ? u"ошибка в запросе" : u"неожиданный ответ";
    }
    return QStringLiteral("HTTP %1 (%2)").arg(status).arg(QString::fromUtf16(meaning));
}

}  // namespace ErrorTexts

QString byteSizeText(qint64 bytes)
{
    const QString exact = QLocale(QLocale::Russian, QLocale::Russia).toString(bytes) + u" байт"_qs;
    struct Unit
    {
        qint64 size;
        const char16_t *name;
    };
    for (const Unit unit : {Unit{qint64(1) << 30, u"ГиБ"}, Unit{qint64(1) << 20, u"МиБ"}, Unit{qint64(1) << 10, u"КиБ"}}) {
        if (bytes >= unit.size) {
            const QString amount = bytes % unit.size == 0
                ? QString::number(bytes / unit.size)
                : QLocale(QLocale::Russian, QLocale::Russia).toString(double(bytes) / double(unit.size), 'f', 1);
            return amount + u' ' + QString::fromUtf16(unit.name) + u" ("_qs + exact + u')';
        }
    }
    return exact;
}
