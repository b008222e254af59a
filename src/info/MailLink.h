// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The About window's feedback link: a new mail to the author with the subject and the first
// body lines filled with diagnostic details.
#include <QString>

struct MailLinkValues
{
    QString feedbackMail;
    QString productName;
    QString productVersion;
    QString exePath; // native separators, as on disk
    QString fileVersion;
    QString exeDate; // executableDate("ddddd, t")
    QString osName; // osName()
    bool admin = false; // isUserAdmin()
};

// The values of this program and this system.
MailLinkValues currentMailLinkValues();

// "mailto:<mail>?subject=<name> <version>&body=>> <exe> (<file version>, <date>),%0D%0A>> <os>,
// as Administrator|as regular user%0D%0A%0D%0A". Line breaks are the only escapes besides
// "%", "&" and "#" inside the values, which would otherwise cut or redirect the link.
QString mailLinkText(const MailLinkValues &v);
