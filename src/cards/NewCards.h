#pragma once
// The card files this run of the program has stored: the gallery marks their tiles "новая"
// and can show only them. Kept for the life of the process, by any thread.
#include <QString>

namespace NewCards {
void note(const QString &cardPath);
bool contains(const QString &cardPath);
int count();
void clear();  // for tests
}  // namespace NewCards
