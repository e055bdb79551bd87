#include "protocol/name_rules.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "protocol/display_text.h"

namespace oxli::protocol {
namespace {

// ICU's folding and confusable data, opened once. Both are safe to use from
// several threads at once. Without them (a broken installation) no name
// could be judged, so the program stops with the reason.
struct Folding {
  const icu::Normalizer2* fold = nullptr;
  icu::LocalUSpoofCheckerPointer checker;
};

const Folding& TheFolding() {
  static const Folding* const folding = [] {
    auto* made = new Folding;
    UErrorCode status = U_ZERO_ERROR;
    made->fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    made->checker.adoptInstead(uspoof_open(&status));
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "oxli: Unicode data missing (%s)\n",
                   u_errorName(status));
      std::abort();
    }
    return made;
  }();
  return *folding;
}

bool IsControl(char32_t point) {
  return point < 0x20 || (point >= 0x7F && point < 0xA0) || point == 0x2028 ||
         point == 0x2029;
}

bool IsBidiControl(char32_t point) {
  return (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

bool IsInvisible(char32_t point) {
  const auto c = static_cast<UChar32>(point);
  // The braille blank is a symbol that draws nothing; it is the usual way
  // round a check for blanks.
  return u_isUWhiteSpace(c) ||
         u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
         point == 0x2800;
}

icu::UnicodeString Fold(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString folded = TheFolding().fold->normalize(text, status);
  return U_SUCCESS(status) ? folded : text;
}

icu::UnicodeString Skeleton(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString skeleton;
  uspoof_getSkeletonUnicodeString(TheFolding().checker.getAlias(), 0, text,
                                  skeleton, &status);
  return U_SUCCESS(status) ? skeleton : text;
}

// Blanks at the ends go, and each run of them inside becomes one space.
std::string CollapseBlanks(const icu::UnicodeString& text) {
  icu::UnicodeString collapsed;
  bool blank_pending = false;
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    if (u_isUWhiteSpace(c)) {
      blank_pending = !collapsed.isEmpty();
      continue;
    }
    if (blank_pending) collapsed.append(UChar32{' '});
    blank_pending = false;
    collapsed.append(c);
  }
  std::string out;
  collapsed.toUTF8String(out);
  return out;
}

}  // namespace

bool IsInvalidName(std::string_view bytes) {
  const std::u32string text = DecodeText(bytes);
  if (std::any_of(text.begin(), text.end(), [](char32_t point) {
        return IsControl(point) || IsBidiControl(point);
      })) {
    return true;
  }
  return !text.empty() && std::all_of(text.begin(), text.end(), IsInvisible);
}

std::string NameKey(std::string_view bytes) {
  const std::u32string text = DecodeText(bytes);
  const std::size_t keyed = std::min(text.size(), kKeyedCharacters);
  const icu::UnicodeString head = icu::UnicodeString::fromUTF32(
      reinterpret_cast<const UChar32*>(text.data()),
      static_cast<int32_t>(keyed));
  // Folding first makes case count for nothing whatever the confusables
  // data says; folding again catches prototypes that are capitals.
  std::string key = CollapseBlanks(Fold(Skeleton(Fold(head))));
  if (keyed < text.size()) {
    key.push_back('\x02');
    icu::UnicodeString::fromUTF32(
        reinterpret_cast<const UChar32*>(text.data() + keyed),
        static_cast<int32_t>(text.size() - keyed))
        .toUTF8String(key);
  }
  return key;
}

}  // namespace oxli::protocol
