/*
 * Decides by folded key whether a slot may take a name. Judge changes nothing and hands back the
 * key, which the caller passes to Claim once the join goes ahead; Release works the key out again
 * from the name.
 */
#include "host/room/name_claims.h"

#include "protocol/name_rules.h"

namespace oxli::host {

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
  // Checked even where names may repeat, so the host's name stays reserved.
  if (verdict.key == host_key_) {
    verdict.refusal = protocol::ByeCode::kNameReserved;
  } else if (!allow_duplicates_) {
    const auto held = holders_.find(verdict.key);
    // A slot does not block itself, so a client may change only the case of its name.
    if (held != holders_.end() && held->second != slot) {
      verdict.refusal = protocol::ByeCode::kNameTaken;
    }
  }
  return verdict;
}

void NameClaims::Claim(SlotIndex slot, std::string key) {
  if (allow_duplicates_ || key.empty()) return;
  holders_[std::move(key)] = slot;
}

void NameClaims::Release(SlotIndex slot, std::string_view name) {
  if (allow_duplicates_ || name.empty()) return;
  const auto held = holders_.find(protocol::NameKey(name));
  // Erases only the slot's own claim, never one another slot holds on the key.
  if (held != holders_.end() && held->second == slot) holders_.erase(held);
}

}  // namespace oxli::host
