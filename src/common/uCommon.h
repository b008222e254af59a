#pragma once
// Shared routines of the program (no state kept between calls).
#include "common/Clock.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <stdexcept>
#include <vector>

// Share, in percent of the usable grid width, of log grid columns 0 to 6; column 7 takes the rest.
inline constexpr std::array<int, 7> ColPercent{11, 7, 17, 10, 11, 7, 12};

// Pause until `ms` milliseconds have passed since `stamp` (32-bit tick difference), then
// renew the stamp. With 0 it only renews the stamp. Runs on an operation's thread; the
// clock's wait ends early when the operation is stopped (the stamp is still renewed).
void WaitSince(quint32 &stamp, quint32 ms, Clock &clock);

// The text with the ASCII letters a..z in capitals; every other character stays as it is.
QString AsciiUpper(QString text);

// 1-based position of `what` in `where`, ASCII letters folded only; 0 when absent or `what` is empty.
int PosNoCase(const QString &what, const QString &where);

// Sets the file's modification time to `when` taken as local time, rounded down to DOS
// resolution (even seconds); only years 1980..2107. Other times untouched; failures silent.
void SetFileDate(const QString &path, const QDateTime &when);

// The program's message box: captioned with the application title, one OK button.
// Goes through a replaceable sink: the UI installs the message box, tests a recorder.
void ShowMsg(const QString &text);
// An error that ended a command, shown as an error message box with its own text.
void ShowErrorMsg(const QString &text);
enum class MessageKind { Info, Error };
using MessageSink = std::function<void(MessageKind, const QString &)>;
void setMessageSink(MessageSink sink);  // empty sink: messages go to stderr

// Piecewise-linear compression estimate of the accounts dialog (999999 below 0, 0 from 100).
double CompressionEstimate(double quality);

// Root, or member of sudo/wheel/admin (Linux); Administrators (Windows).
bool IsUserAdmin();
// PRETTY_NAME of /etc/os-release with the kernel release in parentheses (Linux).
QString GetOSName();
// The executable's modification time, DOS-rounded, formatted with a Delphi-style pattern
// ("ddddd" short date, "t" short time, other letters as in FormatDateTime).
QString GetExeDate(const QString &pattern);

// FitColumns arithmetic: widths of columns 0..7 for a grid of `outerWidth` with a vertical
// scroll bar of `scrollWidth`. `reported(k, w)` is the width the grid reports after column k
// was set to w (identity when the grid takes every width as given).
std::array<int, 8> FitColumnWidths(int outerWidth, int scrollWidth,
                                   const std::function<int(int, int)> &reported = {});

// "yyyymmdd" to a date; throws ConversionError for a piece that is no number or no valid date.
QDate YmdToDate(const QString &ymd);

// A text that could not be converted (date, time, number); carries the user-facing text.
class ConversionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
