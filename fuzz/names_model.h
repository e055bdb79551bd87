#ifndef OXLI_FUZZ_NAMES_MODEL_H_
#define OXLI_FUZZ_NAMES_MODEL_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "host/room/socket_component.h"

namespace oxli::fuzz {

// Who holds each name apart from case, in the order they took it; the host
// first and for good. The user list must show each name as its latest
// holder spells it.
class NamesModel {
 public:
  explicit NamesModel(const std::string& host);

  void Hold(host::SlotIndex owner, const std::string& name);
  void Release(host::SlotIndex owner);

  // The entries the user list must hold, sorted.
  std::vector<std::string> Shown() const;

 private:
  std::map<std::u32string, std::vector<std::pair<host::SlotIndex, std::string>>>
      holders_;
};

}  // namespace oxli::fuzz

#endif  // OXLI_FUZZ_NAMES_MODEL_H_
