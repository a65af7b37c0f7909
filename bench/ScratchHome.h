#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

// A bench's home, settings and Trash in a fresh temp folder, never the user's own: HOME points
// into it and the XDG folders follow HOME. The folder (to be removed by the caller), or nothing
// when it cannot be made.
inline std::optional<std::filesystem::path> useScratchHome(const std::string &name) {
  std::string pattern = "/tmp/baylark-" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return std::nullopt;
  }
  const std::filesystem::path scratch(pattern);
  const std::filesystem::path home = scratch / "home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    unsetenv(variable);
  return scratch;
}
