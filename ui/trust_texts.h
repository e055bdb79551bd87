#ifndef OXLI_UI_TRUST_TEXTS_H_
#define OXLI_UI_TRUST_TEXTS_H_

#include <string>
#include <string_view>

// What both clients say about a room's certificate, the same words in the
// window and on the terminal.
namespace oxli::ui {

// A certificate that does not verify and that nothing pins.
std::string UntrustedCertificateText(std::string_view where,
                                     std::string_view fingerprint);

// A certificate other than the one pinned, as loud as it should be: someone
// may be in the middle. advice says how to remove the pin.
std::string ChangedCertificateText(std::string_view where,
                                   std::string_view pinned,
                                   std::string_view seen,
                                   std::string_view advice);

}  // namespace oxli::ui

#endif  // OXLI_UI_TRUST_TEXTS_H_
