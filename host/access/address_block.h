#ifndef OXLI_HOST_ACCESS_ADDRESS_BLOCK_H_
#define OXLI_HOST_ACCESS_ADDRESS_BLOCK_H_

#include <string>
#include <string_view>

namespace oxli::host::access {

// What per-address limits count an address under: an IPv4 address (also
// one written IPv4-mapped) as itself, an IPv6 address by its /64, which one
// machine usually holds whole. Text that is no address counts as itself.
std::string AddressBlock(std::string_view address);

}  // namespace oxli::host::access

#endif  // OXLI_HOST_ACCESS_ADDRESS_BLOCK_H_
