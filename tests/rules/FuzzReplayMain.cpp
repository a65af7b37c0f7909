// Replays inputs through the fuzz harness where libFuzzer is not available (g++): each
// argument is a file fed to LLVMFuzzerTestOneInput once, whole and cut at every 97th byte.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream file(argv[i], std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 2;
    }
    const std::string input{std::istreambuf_iterator<char>(file), {}};
    const auto *bytes = reinterpret_cast<const uint8_t *>(input.data());
    LLVMFuzzerTestOneInput(bytes, input.size());
    for (size_t cut = 0; cut < input.size(); cut += 97)
      LLVMFuzzerTestOneInput(bytes, cut);
  }
  return 0;
}
