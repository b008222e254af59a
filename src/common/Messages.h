// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's messages to the user: captioned with the application title, one OK button.
// They go through a replaceable sink: the windows install the message box, tests a recorder.
#include <QString>

#include <functional>

enum class MessageKind { Info, Error };
using MessageSink = std::function<void(MessageKind, const QString &)>;

void showMessage(const QString &text);
// An error that ended a command, shown as an error message box with its own text.
void showError(const QString &text);
void setMessageSink(MessageSink sink); // empty sink: messages go to stderr
