// Replays inputs through the fuzz harness where libFuzzer is not available (g++): each
// argument is a file fed to LLVMFuzzerTestOneInput whole and cut short at 15 even places.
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
    for (size_t part = 1; part < 16; ++part)
      LLVMFuzzerTestOneInput(bytes, input.size() * part / 16);
  }
  return 0;
}
