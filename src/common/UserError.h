// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one error type that ends a command in words for the user: thrown where the command must
// end, caught at the job's boundary and shown as it stands. The kinds a caller must tell apart
// (a full disk, a name too long, a missing key) derive from it.
#include <QByteArray>
#include <QString>

#include <exception>
#include <string>

class UserError : public std::exception
{
public:
    UserError() = default; // for Qt's meta-type system
    explicit UserError(QString text)
        : m_text(std::move(text))
        , m_utf8(m_text.toUtf8())
    {
    }
    // The same words as UTF-8 (texts built with std::string).
    explicit UserError(const std::string &utf8)
        : UserError(QString::fromStdString(utf8))
    {
    }
    explicit UserError(const char *utf8)
        : UserError(QString::fromUtf8(utf8))
    {
    }

    const QString &text() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// The words of any error that ended a command: a UserError's own, else the library's text.
inline QString errorText(const std::exception &e)
{
    if (const auto *user = dynamic_cast<const UserError *>(&e))
        return user->text();
    return QString::fromUtf8(e.what());
}
