#pragma once
#include <filesystem>
#include <map>
#include <string>

#include "Sha256.h"
#include "support/TempDir.h"

namespace bltest {

// Every entry below `folder` by its relative path: a file by the SHA-256 of its content, a link
// by its target, a folder and anything else by its kind. Links are never followed.
inline std::map<std::string, std::string> fingerprint(const std::string &folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> entries;
  for (const auto &entry : fs::recursive_directory_iterator(folder)) {
    const std::string relative = fs::relative(entry.path(), folder).string();
    if (entry.is_symlink()) {
      entries[relative] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[relative] = "folder";
    } else if (!entry.is_regular_file()) {
      entries[relative] = "special";
    } else {
      const std::string content = readFile(entry.path());
      baylark::Sha256Hasher hasher;
      hasher.update(content.data(), content.size());
      const baylark::Sha256Digest digest = hasher.digest();
      entries[relative] = std::string(digest.begin(), digest.end());
    }
  }
  return entries;
}

} // namespace bltest
