#pragma once
#include <QString>
#include <string>

namespace baylark {

// The core's UTF-8 text as Qt's, for the properties and rows the views read.
inline QString q(const std::string &text) { return QString::fromStdString(text); }

} // namespace baylark
