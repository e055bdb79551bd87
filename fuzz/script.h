#ifndef OXLI_FUZZ_SCRIPT_H_
#define OXLI_FUZZ_SCRIPT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxli::fuzz {

// Reads the fuzzer's bytes in order as the arguments of operations; bytes
// missing at the end read as zero.
class Script {
 public:
  Script(const std::uint8_t* bytes, std::size_t size)
      : rest_(reinterpret_cast<const char*>(bytes), size) {}

  bool done() const { return rest_.empty(); }

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
  }

  // A little-endian number of that many bytes.
  std::size_t Number(int bytes) {
    std::size_t number = 0;
    for (int i = 0; i < bytes; ++i) number |= std::size_t{Byte()} << (8 * i);
    return number;
  }

  // A length byte, then that many bytes.
  std::string Text() {
    const std::string_view text = rest_.substr(0, Byte());
    rest_.remove_prefix(text.size());
    return std::string(text);
  }

 private:
  std::string_view rest_;
};

}  // namespace oxli::fuzz

#endif  // OXLI_FUZZ_SCRIPT_H_
