#ifndef OXLI_HOST_WEB_WEB_FILES_H_
#define OXLI_HOST_WEB_WEB_FILES_H_

#include <span>
#include <string_view>

namespace oxli::host {

// One file of the browser page, compiled into the program.
struct WebFile {
  std::string_view name;
  // A quoted hash of the content, as an ETag header carries it.
  std::string_view etag;
  std::string_view body;
};

// Every file of the page, generated from web/ at build time.
std::span<const WebFile> WebFiles();

}  // namespace oxli::host

#endif  // OXLI_HOST_WEB_WEB_FILES_H_
