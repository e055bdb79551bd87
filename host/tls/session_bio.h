#ifndef OXLI_HOST_TLS_SESSION_BIO_H_
#define OXLI_HOST_TLS_SESSION_BIO_H_

#include <openssl/bio.h>

#include <string>

namespace oxli::host::tls {

// What one session's BIO reads: the bytes read before the handshake began,
// then its connected, non-blocking socket. The session owns it, and it
// outlives the session's SSL.
struct SessionBioSource {
  int descriptor = -1;
  // Taken from the front as the handshake reads them.
  std::string first;
};

// A BIO that reads from source and keeps each write in the thread's
// staged records (see StagedRecords), so that what one call into OpenSSL
// writes, as many records as it makes, leaves in one send. Owns nothing
// of source; null when OpenSSL has no memory for it.
BIO* NewSessionBio(SessionBioSource& source);

// The records this thread's session BIOs took and nobody sent yet: the
// caller of each OpenSSL call sends them (or keeps them) and clears this
// before its handler returns. It keeps its space for the thread's next.
std::string& StagedRecords();

}  // namespace oxli::host::tls

#endif  // OXLI_HOST_TLS_SESSION_BIO_H_
