/*
 * Appends each owner to the holders filed under its name's case-folded key, so the order of Hold
 * calls decides which spelling Shown returns.
 */
#include "fuzz/names_model.h"

#include <algorithm>

#include "protocol/display_text.h"

namespace oxli::fuzz {

NamesModel::NamesModel(const std::string& host) {
  Hold(host::kListenerSlot, host);
}

void NamesModel::Hold(host::SlotIndex owner, const std::string& name) {
  holders_[protocol::CaseFoldKey(name)].push_back({owner, name});
}

void NamesModel::Release(host::SlotIndex owner) {
  for (auto it = holders_.begin(); it != holders_.end();) {
    std::erase_if(it->second, [owner](const auto& holder) {
      return holder.first == owner;
    });
    // Shown calls back() on each entry, so none may stay empty.
    it = it->second.empty() ? holders_.erase(it) : std::next(it);
  }
}

std::vector<std::string> NamesModel::Shown() const {
  std::vector<std::string> shown;
  for (const auto& [key, holders] : holders_) {
    // After Ann by 1 and ANN by 2, this gives ANN; releasing 2 brings back Ann.
    shown.push_back(holders.back().second);
  }
  // The map is ordered by folded key, not by spelling.
  std::sort(shown.begin(), shown.end());
  return shown;
}

}  // namespace oxli::fuzz
