#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "VolumeInfo.h"

namespace bltest {

// A volume as the figures read it: where and what it is, its size, what statfs says is free, what
// the system would free for an important write, and whether it is inside the computer.
inline baylark::VolumeInfo volumeInfo(std::string path, std::string name, uint64_t total,
                                      uint64_t free, uint64_t important = 0,
                                      bool internal = false) {
  return {.path = std::move(path),
          .name = std::move(name),
          .total = total,
          .freeStatfs = free,
          .availableForImportantUsage = important,
          .isInternal = internal,
          .fileSystem = {}};
}

} // namespace bltest
