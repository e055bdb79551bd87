#include "host/tls/session_bio.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace oxli::host::tls {
namespace {

SessionBioSource& SourceOf(BIO* bio) {
  return *static_cast<SessionBioSource*>(BIO_get_data(bio));
}

// Called from OpenSSL's C code, which nothing may throw through: a write
// without memory for it fails the SSL call instead.
int Write(BIO* bio, const char* bytes, int size) noexcept {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  try {
    StagedRecords().append(bytes, static_cast<std::size_t>(size));
  } catch (...) {
    return -1;
  }
  return size;
}

int Read(BIO* bio, char* bytes, int size) noexcept {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  SessionBioSource& source = SourceOf(bio);
  if (!source.first.empty()) {
    const std::size_t taken =
        std::min(source.first.size(), static_cast<std::size_t>(size));
    std::memcpy(bytes, source.first.data(), taken);
    source.first.erase(0, taken);
    if (source.first.empty()) std::string().swap(source.first);
    return static_cast<int>(taken);
  }
  for (;;) {
    const ssize_t got =
        ::recv(source.descriptor, bytes, static_cast<std::size_t>(size), 0);
    if (got >= 0) return static_cast<int>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) BIO_set_retry_read(bio);
    return -1;
  }
}

// Writes never wait, so there is nothing to flush; every other control
// OpenSSL may ask about is not supported.
long Control(BIO*, int command, long, void*) noexcept {
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int Create(BIO* bio) noexcept {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* Method() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK,
                                    "oxli session");
    if (made != nullptr) {
      BIO_meth_set_write(made, Write);
      BIO_meth_set_read(made, Read);
      BIO_meth_set_ctrl(made, Control);
      BIO_meth_set_create(made, Create);
    }
    return made;
  }();
  return method;
}

}  // namespace

BIO* NewSessionBio(SessionBioSource& source) {
  BIO_METHOD* const method = Method();
  if (method == nullptr) return nullptr;
  BIO* const bio = BIO_new(method);
  if (bio != nullptr) BIO_set_data(bio, &source);
  return bio;
}

std::string& StagedRecords() {
  thread_local std::string staged;
  return staged;
}

}  // namespace oxli::host::tls
