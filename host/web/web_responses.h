#ifndef OXLI_HOST_WEB_WEB_RESPONSES_H_
#define OXLI_HOST_WEB_WEB_RESPONSES_H_

#include <boost/beast/http.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

#include "host/web/web_files.h"

namespace oxli::host {

using WebResponse =
    boost::beast::http::response<boost::beast::http::string_body>;

// The path the room's WebSocket answers on.
inline constexpr std::string_view kWebSocketPath = "/ws";

// The page's file a request target names ("/" is index.html), or nullopt.
// A query is ignored.
std::optional<WebFile> FindWebFile(std::string_view target);

// The file with its caching and safety headers; 304 without a body when
// if_none_match names its ETag. head: the headers of a GET, no body.
WebResponse FileResponse(const WebFile& file, std::string_view if_none_match,
                         bool head, unsigned version);

// The headers every answer carries, the WebSocket's 101 included: they keep
// the page from being framed, from loading anything not its own, and from
// naming itself to other sites.
void SetSafetyHeaders(WebResponse& response);

// An error status with a short text; the connection closes after it.
WebResponse ErrorResponse(boost::beast::http::status status, unsigned version);

// Whether a WebSocket's Origin is this host's own page: an http origin (https
// when secure, the page having come over TLS) whose host and port are the
// request's Host.
bool IsOwnPageOrigin(std::string_view origin, std::string_view host,
                     bool secure = false);

// The answer to a plain request where only TLS is served: 308 to the same
// target over https, at the host the Host header names (with its port, or
// else port), and the connection closes after it. nullopt when the Host is
// missing or is no plain host[:port] (it would end up in the Location).
std::optional<WebResponse> RedirectToHttps(std::string_view host,
                                           std::uint16_t port,
                                           std::string_view target,
                                           unsigned version);

}  // namespace oxli::host

#endif  // OXLI_HOST_WEB_WEB_RESPONSES_H_
