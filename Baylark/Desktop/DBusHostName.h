#pragma once
#include <optional>
#include <string>

namespace baylark {

// The host's pretty name from systemd-hostnamed (org.freedesktop.hostname1 on the system bus,
// 500 ms at most); nothing when it is unset or cannot be asked.
std::optional<std::string> hostnamedPrettyName();

} // namespace baylark
