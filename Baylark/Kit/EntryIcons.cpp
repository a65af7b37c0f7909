/*
 * Resolves a desktop entry to its icon's URL and remembers the answer in a map.
 */
#include "EntryIcons.h"

#include <QUrl>

#include "platform/DesktopEntry.h"

namespace baylark {

QString EntryIcons::source(const std::string &desktopEntry) {
  if (desktopEntry.empty())
    return {};
  const auto known = sources_.find(desktopEntry);
  if (known != sources_.end())
    return known->second;
  const auto file = entryIconFile(desktopEntry);
  // A missing icon is stored as an empty string, so it is not searched for again.
  return sources_[desktopEntry] =
             file ? QUrl::fromLocalFile(QString::fromStdString(*file)).toString() : QString();
}

} // namespace baylark
