#pragma once
#include <QString>

// Small helpers shared by the tests.
namespace testsupport {
// Reads a whole file; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Writes a whole file; false on failure.
bool writeAll(const QString &path, const QByteArray &bytes);
}  // namespace testsupport
