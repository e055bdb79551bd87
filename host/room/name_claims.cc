#include "host/room/name_claims.h"

#include <utility>

#include "protocol/name_rules.h"

namespace oxli::host {

NameClaims::NameClaims(bool allow_duplicates, NameOf name_of, KeyHash hash)
    : allow_duplicates_(allow_duplicates),
      name_of_(std::move(name_of)),
      hash_(std::move(hash)) {}

void NameClaims::Reset(std::string_view host_name) {
  host_key_ = protocol::NameKey(host_name);
  holders_.clear();
}

NameClaims::Verdict NameClaims::Judge(SlotIndex slot,
                                      std::string_view name) const {
  Verdict verdict;
  // The empty name is never listed, so it cannot pass for anyone.
  if (name.empty()) return verdict;
  if (protocol::IsInvalidName(name)) {
    verdict.refusal = protocol::ByeCode::kNameInvalid;
    return verdict;
  }
  verdict.key = protocol::NameKey(name);
  if (verdict.key == host_key_) {
    verdict.refusal = protocol::ByeCode::kNameReserved;
    return verdict;
  }
  if (allow_duplicates_) return verdict;
  const auto [first, last] = holders_.equal_range(hash_(verdict.key));
  for (auto held = first; held != last; ++held) {
    if (held->second != slot &&
        protocol::NameKey(name_of_(held->second)) == verdict.key) {
      verdict.refusal = protocol::ByeCode::kNameTaken;
      break;
    }
  }
  return verdict;
}

void NameClaims::Claim(SlotIndex slot, const std::string& key) {
  if (allow_duplicates_ || key.empty()) return;
  holders_.emplace(hash_(key), slot);
}

void NameClaims::Release(SlotIndex slot, std::string_view name) {
  if (allow_duplicates_ || name.empty()) return;
  const auto [first, last] =
      holders_.equal_range(hash_(protocol::NameKey(name)));
  for (auto held = first; held != last; ++held) {
    if (held->second == slot) {
      holders_.erase(held);
      return;
    }
  }
}

}  // namespace oxli::host
