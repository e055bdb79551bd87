#include "host/web/web_responses.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace oxli::host {
namespace {

namespace http = boost::beast::http;

// Revalidated on every use: a restarted host may serve another version, and
// the ETag makes the check cheap.
constexpr std::string_view kCacheControl = "no-cache";
// The page loads only its own files and talks only to its own host; no
// other site may frame it (clickjacking) or learn where its links came from.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; frame-ancestors 'none'";

// Goes by the name's ending, letter case included. Answers also carry nosniff, so a browser will
// not guess: a new kind of script or style needs a row here, or it goes out as octet-stream and is
// not run or applied.
std::string_view ContentTypeFor(std::string_view name) {
  struct Type {
    std::string_view extension;
    std::string_view content_type;
  };
  static constexpr Type kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".webmanifest", "application/manifest+json"},
  };
  for (const Type& type : kTypes) {
    if (name.ends_with(type.extension)) return type.content_type;
  }
  return "application/octet-stream";
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lowered;
}

// host[:port] without the default port of http.
std::string Authority(std::string_view host) {
  std::string authority = Lowered(host);
  // Browsers leave the default port out of an Origin, so "room:80" and "room" must both come out
  // as "room".
  if (authority.ends_with(":80")) authority.resize(authority.size() - 3);
  return authority;
}

// Whether the list of an If-None-Match header names the ETag.
bool NamesETag(std::string_view list, std::string_view etag) {
  if (list == "*") return true;
  // An empty list, as from a request without the header, skips the loop and names nothing. The
  // quotes stay part of each item, as they are part of the ETag.
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // A weak comparison: W/"x" matches "x".
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == etag) return true;
    // Needed to end the loop: npos + 1 wraps to 0, so the list would never get shorter.
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

void SetSafetyHeaders(WebResponse& response) {
  response.set("Content-Security-Policy", kContentSecurityPolicy);
  response.set("X-Content-Type-Options", "nosniff");
  response.set("Referrer-Policy", "no-referrer");
  response.set("X-Frame-Options", "DENY");
}

std::optional<WebFile> FindWebFile(std::string_view target) {
  target = target.substr(0, target.find('?'));
  // Comes after the query is cut off, so that "/?x=1" also gives index.html.
  if (target == "/") target = "/index.html";
  if (!target.starts_with('/')) return std::nullopt;
  target.remove_prefix(1);
  for (const WebFile& file : WebFiles()) {
    // Only an exact name from the list matches; nothing is percent-decoded and no file system path
    // is formed.
    if (file.name == target) return file;
  }
  return std::nullopt;
}

WebResponse FileResponse(const WebFile& file, std::string_view if_none_match,
                         bool head, unsigned version) {
  const bool unchanged = NamesETag(if_none_match, file.etag);
  WebResponse response(
      unchanged ? http::status::not_modified : http::status::ok, version);
  response.set(http::field::cache_control, kCacheControl);
  response.set(http::field::etag, file.etag);
  SetSafetyHeaders(response);
  // A 304 leaves before any content type, length or body is set.
  if (unchanged) return response;
  response.set(http::field::content_type, ContentTypeFor(file.name));
  if (head) {
    // Set by hand from the file, because prepare_payload would count the empty body and announce
    // 0.
    response.content_length(file.body.size());
  } else {
    response.body().assign(file.body);
    response.prepare_payload();
  }
  return response;
}

WebResponse ErrorResponse(http::status status, unsigned version) {
  WebResponse response(status, version);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  SetSafetyHeaders(response);
  if (status == http::status::method_not_allowed) {
    response.set(http::field::allow, "GET, HEAD");
  }
  response.body() = std::string(http::obsolete_reason(status)) + "\n";
  // HttpSession::OnSent goes by this flag to linger and close instead of reading another request.
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

bool IsOwnPageOrigin(std::string_view origin, std::string_view host,
                     bool secure) {
  const std::string_view scheme = secure ? "https://" : "http://";
  if (!Lowered(origin.substr(0, scheme.size())).starts_with(scheme)) {
    return false;
  }
  origin.remove_prefix(scheme.size());
  return !host.empty() && Authority(origin) == Authority(host);
}

std::optional<WebResponse> RedirectToHttps(std::string_view host,
                                           std::uint16_t port,
                                           std::string_view target,
                                           unsigned version) {
  const bool plain_authority =
      !host.empty() && host.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyz"
                           "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                           "0123456789.-_:[]") == std::string_view::npos;
  if (!plain_authority) return std::nullopt;
  // A port is what follows the last colon outside an IPv6 literal's
  // brackets.
  const std::size_t colon = host.rfind(':');
  const std::size_t bracket = host.rfind(']');
  const bool has_port = colon != std::string_view::npos &&
                        (bracket == std::string_view::npos || colon > bracket);
  std::string location = "https://" + std::string(host);
  if (!has_port) location += ":" + std::to_string(port);
  // Only an origin-form target is kept: the path and query of this host.
  location += target.starts_with('/') ? target : std::string_view("/");
  WebResponse response(http::status::permanent_redirect, version);
  response.set(http::field::location, location);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  SetSafetyHeaders(response);
  response.body() = "Permanent Redirect\n";
  response.keep_alive(false);
  response.prepare_payload();
  return response;
}

}  // namespace oxli::host
