#ifndef OXLI_HOST_ASIO_SOCKET_COMPONENT_H_
#define OXLI_HOST_ASIO_SOCKET_COMPONENT_H_

#include <array>
#include <asio.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "host/socket_component.h"

namespace oxli::host {

// The socket component on Asio. Every method, and every event it raises, runs
// on the one thread that runs the io_context.
//
// Output is gathered: bytes queued to a client during one handler leave in a
// single gather write once the handler is done, and while a write is in
// flight further bytes wait for the next one. Reading uses one buffer for all
// clients (a readiness wait, then a read), so an idle client costs no read
// buffer.
class AsioSocketComponent final : public SocketComponent {
 public:
  AsioSocketComponent(asio::io_context& io, SocketEvents& events);
  ~AsioSocketComponent() override;

  AsioSocketComponent(const AsioSocketComponent&) = delete;
  AsioSocketComponent& operator=(const AsioSocketComponent&) = delete;

  std::error_code Listen(std::uint16_t port) override;
  void Close(SlotIndex slot) override;
  bool Accept(SlotIndex slot, RequestId request) override;
  void Reject(RequestId request) override;
  SocketState State(SlotIndex slot) const override;
  std::string RemoteHostIP(SlotIndex slot) const override;
  std::string LocalIP() const override;
  void SendData(SlotIndex slot, const SharedBytes& bytes) override;

  // The port slot 0 listens on, 0 when it does not listen.
  std::uint16_t ListeningPort() const;

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void StartAccept();
  void OnAccepted(std::uint64_t generation, const std::error_code& error,
                  asio::ip::tcp::socket socket);
  void StartRead(const ConnectionPtr& connection);
  void OnReadable(const ConnectionPtr& connection,
                  const std::error_code& error);
  void ScheduleWrite(const ConnectionPtr& connection);
  void FlushWrites();
  void StartWrite(const ConnectionPtr& connection);
  void OnWritten(const ConnectionPtr& connection, const std::error_code& error);
  void Fail(const ConnectionPtr& connection);
  Connection* Find(SlotIndex slot) const;

  asio::io_context& io_;
  SocketEvents& events_;
  asio::ip::tcp::acceptor acceptor_;
  // Waits before accepting again when the process is out of descriptors.
  asio::steady_timer accept_pause_;
  // Tells accept completions of an earlier listen from the current one's.
  std::uint64_t listen_generation_ = 0;

  std::optional<asio::ip::tcp::socket> pending_;
  RequestId pending_request_ = 0;

  std::vector<ConnectionPtr> slots_;
  std::vector<ConnectionPtr> writes_to_start_;
  bool flush_posted_ = false;

  // Shared by all reads: only one handler runs at a time.
  std::array<char, 64 * 1024> read_buffer_{};
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ASIO_SOCKET_COMPONENT_H_
