#pragma once
#include <QString>
#include <map>
#include <string>

namespace baylark {

// The file URLs of desktop entries' icons for QML, each entry read once (an empty URL when it
// has none that can be shown). Main thread.
class EntryIcons {
public:
  QString source(const std::string &desktopEntry);

private:
  std::map<std::string, QString> sources_;
};

} // namespace baylark
