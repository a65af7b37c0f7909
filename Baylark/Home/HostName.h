#pragma once
#include <optional>
#include <string>

namespace baylark {

// The host's names: the pretty name from systemd-hostnamed (org.freedesktop.hostname1 on the
// system bus, 500 ms at most), and the kernel's host name.
std::optional<std::string> prettyHostName();
std::optional<std::string> kernelHostName();

} // namespace baylark
