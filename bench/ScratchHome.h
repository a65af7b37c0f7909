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

// A bench's settings and data (XDG_CONFIG_HOME, XDG_DATA_HOME) in a fresh temp folder, the home
// left as it is, so that the rules still match the user's own paths. The folder, or nothing when
// it cannot be made.
inline std::optional<std::filesystem::path> useScratchSettings(const std::string &name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    return std::nullopt;
  }
  setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
  setenv("XDG_DATA_HOME", pattern.c_str(), 1);
  return std::filesystem::path(pattern);
}
