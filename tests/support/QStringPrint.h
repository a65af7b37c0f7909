#pragma once
#include <QString>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable failures: GoogleTest prints a QString as its text.
inline void PrintTo(const QString &text, std::ostream *out) {
  *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
