#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "OperationJournal.h"
#include "ScannedPath.h"
#include "platform/Paths.h"

namespace bltest {

// The entries of a Trash batch with the road to each as a look sees it now, as an uninstall
// plan gives them: the journal moves nothing by its path alone. An entry whose look fails keeps
// the reason, and is refused with it.
inline std::vector<baylark::OperationJournal::Entry>
looked(std::vector<baylark::OperationJournal::Entry> entries) {
  for (baylark::OperationJournal::Entry &entry : entries) {
    auto road = baylark::ScannedPath::look(
        baylark::ScannedPath::anchorFor(entry.path, baylark::paths::homeFolder()), entry.path);
    if (road)
      entry.scanned = std::move(road).value();
    else
      entry.unlooked = road.error();
  }
  return entries;
}

// A batch's date as the application gives one: the wall clock when the removal is asked.
inline int64_t batchDate() { return static_cast<int64_t>(::time(nullptr)); }

} // namespace bltest
