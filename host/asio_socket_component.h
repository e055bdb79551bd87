#ifndef OXLI_HOST_ASIO_SOCKET_COMPONENT_H_
#define OXLI_HOST_ASIO_SOCKET_COMPONENT_H_

#include <array>
#include <asio.hpp>
#include <memory>
#include <optional>
#include <vector>

#include "host/broadcast_buffer.h"
#include "host/output_queue.h"
#include "host/socket_component.h"

namespace oxli::host {

// The socket component on Asio. Every method, and every event it raises, runs
// on the one thread that runs the io_context.
//
// Output is gathered: bytes queued to a client leave in one non-blocking
// gather write once the handler is done (later while other clients keep
// sending, so that each write carries more), and what the socket does not
// take waits until it is writable. Broadcasts are copied once into shared
// blocks, so a client's run of them is one range. Reading uses one buffer for
// all clients (a readiness wait, then a read), so an idle client costs no
// read buffer.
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
  void SendDataToAll(SlotIndex last_slot, const SharedBytes& bytes) override;

  // The port slot 0 listens on, 0 when it does not listen.
  std::uint16_t ListeningPort() const;

 private:
  struct Connection;
  using ConnectionPtr = std::shared_ptr<Connection>;

  void StartAccept();
  bool RefuseOneWithSpareDescriptor();
  void RaiseConnectionRequest(asio::ip::tcp::socket socket);
  void OnAccepted(std::uint64_t generation, const std::error_code& error,
                  asio::ip::tcp::socket socket);
  void StartRead(const ConnectionPtr& connection);
  void OnReadable(const ConnectionPtr& connection,
                  const std::error_code& error);
  void Queue(Connection& connection, const OutputQueue::Owner& owner,
             const char* data, std::size_t size);
  void ScheduleWrite(const ConnectionPtr& connection);
  void FlushWrites();
  void WriteQueued(const ConnectionPtr& connection);
  void WaitUntilWritable(const ConnectionPtr& connection);
  void Fail(const ConnectionPtr& connection);
  Connection* Find(SlotIndex slot) const;

  asio::io_context& io_;
  SocketEvents& events_;
  asio::ip::tcp::acceptor acceptor_;
  // Waits before accepting again when the process is out of descriptors.
  asio::steady_timer accept_pause_;
  // Held open so that, with every other descriptor in use, it can be given
  // up to accept a waiting connection and close it at once; otherwise that
  // connection would wait in the listen queue for as long as the process
  // stays full.
  asio::ip::udp::socket spare_descriptor_;
  // Tells accept completions of an earlier listen from the current one's.
  std::uint64_t listen_generation_ = 0;

  std::optional<asio::ip::tcp::socket> pending_;
  RequestId pending_request_ = 0;

  std::vector<ConnectionPtr> slots_;
  std::vector<ConnectionPtr> writes_to_start_;
  bool flush_posted_ = false;
  // Counts arrivals, so a pending flush can tell whether more came in.
  std::uint64_t arrivals_ = 0;
  std::uint64_t arrivals_at_flush_post_ = 0;
  int flush_deferrals_ = 0;
  BroadcastBuffer broadcasts_;
  std::vector<asio::const_buffer> gather_;

  // Shared by all reads: only one handler runs at a time.
  std::array<char, 64 * 1024> read_buffer_{};
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ASIO_SOCKET_COMPONENT_H_
