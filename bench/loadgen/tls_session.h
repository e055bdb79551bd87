#ifndef OXLI_BENCH_LOADGEN_TLS_SESSION_H_
#define OXLI_BENCH_LOADGEN_TLS_SESSION_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

struct ssl_st;
struct bio_st;

namespace oxli::loadgen {

// One client's TLS between the load generator's own socket reads and writes
// (memory BIOs, so the worker keeps its readiness model): bytes read from
// the socket go in and their plaintext comes out; plaintext to send goes in
// and its records leave through send. No certificate is checked: the bench
// measures the transport, not who the host is. One thread at a time.
class TlsSession {
 public:
  using Send = std::function<void(std::string records)>;
  using Plain = std::function<void(const char* bytes, std::size_t size)>;

  explicit TlsSession(Send send);
  ~TlsSession();

  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Sends the ClientHello.
  bool Start();
  // Bytes read from the socket. False once TLS failed (see error()).
  bool Feed(const char* bytes, std::size_t size, const Plain& plain);
  // Plaintext to send; only once established().
  bool Write(std::string_view plain);

  bool established() const { return established_; }
  const std::string& error() const { return error_; }

 private:
  // Passes on what the session wrote.
  void Flush();
  bool Failed(const char* what);

  ssl_st* ssl_ = nullptr;
  // Owned by ssl_.
  bio_st* in_ = nullptr;
  bio_st* out_ = nullptr;
  Send send_;
  bool established_ = false;
  std::string error_;
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_TLS_SESSION_H_
