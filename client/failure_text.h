#ifndef OXLI_CLIENT_FAILURE_TEXT_H_
#define OXLI_CLIENT_FAILURE_TEXT_H_

#include <string>
#include <system_error>

#include "client/destination.h"

// What a failed network step means, in words a person can act on, for every
// socket or resolver error the program shows (joining, and the host's
// listening too): the system's own texts ("Host not found
// (non-authoritative), try again later") say little to someone who only
// wanted to join a room.
namespace oxli::client {

// "nothing is listening on that port"; an error without words of our own
// keeps the system's text.
std::string PlainReason(const std::error_code& error);

// Whether the name could not be turned into an address at all.
bool IsNameLookupFailure(const std::error_code& error);

// "Could not find HOST: <reason>" when the name was not found, else
// "Could not connect to HOST:PORT: <reason>".
std::string ConnectFailureText(const Destination& where,
                               const std::error_code& error);

}  // namespace oxli::client

#endif  // OXLI_CLIENT_FAILURE_TEXT_H_
