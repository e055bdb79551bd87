// Name claims on their own: a name alike after folding to one a client holds
// is taken, whatever the keys' hashes are; a claim given back frees it.
#include "host/room/name_claims.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace oxli::testing {
namespace {

using host::NameClaims;
using host::SlotIndex;
using protocol::ByeCode;

class Claims {
 public:
  explicit Claims(NameClaims::KeyHash hash)
      : claims_(
            false,
            [this](SlotIndex slot) -> std::string_view { return names_[slot]; },
            std::move(hash)) {
    claims_.Reset("host");
  }

  // Judges and, when the name may be taken, claims it.
  std::optional<ByeCode> Join(SlotIndex slot, const std::string& name) {
    NameClaims::Verdict verdict = claims_.Judge(slot, name);
    if (verdict.refusal) return verdict.refusal;
    if (names_.contains(slot)) claims_.Release(slot, names_[slot]);
    claims_.Claim(slot, verdict.key);
    names_[slot] = name;
    return std::nullopt;
  }

  void Leave(SlotIndex slot) {
    claims_.Release(slot, names_[slot]);
    names_.erase(slot);
  }

 private:
  std::map<SlotIndex, std::string> names_;
  NameClaims claims_;
};

TEST(NameClaimsTest, AlikeNamesAreTakenWhateverTheirHashes) {
  const struct {
    const char* name;
    NameClaims::KeyHash hash;
  } kHashes[] = {
      {"the real hash", std::hash<std::string_view>()},
      {"every key on one hash", [](std::string_view) { return 0; }},
  };
  for (const auto& h : kHashes) {
    SCOPED_TRACE(h.name);
    Claims claims(h.hash);
    EXPECT_EQ(claims.Join(1, "ada"), std::nullopt);
    EXPECT_EQ(claims.Join(2, "bob"), std::nullopt);
    EXPECT_EQ(claims.Join(3, "ADA"), ByeCode::kNameTaken);
    EXPECT_EQ(claims.Join(3, "Bob"), ByeCode::kNameTaken);
    EXPECT_EQ(claims.Join(3, "Host"), ByeCode::kNameReserved);
    EXPECT_EQ(claims.Join(3, "carl"), std::nullopt);
    // A client's own name, in another case, is still its own to take.
    EXPECT_EQ(claims.Join(1, "Ada"), std::nullopt);
    // A rename gives the old name back.
    EXPECT_EQ(claims.Join(2, "bert"), std::nullopt);
    EXPECT_EQ(claims.Join(4, "BOB"), std::nullopt);
    EXPECT_EQ(claims.Join(5, "bert"), ByeCode::kNameTaken);
    // So does a leave, and only the leaver's.
    claims.Leave(1);
    EXPECT_EQ(claims.Join(5, "ada"), std::nullopt);
    EXPECT_EQ(claims.Join(6, "carl"), ByeCode::kNameTaken);
    EXPECT_EQ(claims.Join(6, "bob"), ByeCode::kNameTaken);
  }
}

}  // namespace
}  // namespace oxli::testing
