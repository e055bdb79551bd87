#ifndef OXLI_HOST_ASIO_SOCKET_COMPONENT_H_
#define OXLI_HOST_ASIO_SOCKET_COMPONENT_H_

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/client_output.h"
#include "host/http_session.h"
#include "host/room_output.h"
#include "host/socket_component.h"
#include "protocol/limits.h"

namespace oxli::host {

// The socket component on Asio: the listener, the slots and reading. Every
// method, and every event it raises, runs on the one thread that runs the
// io_context (the network thread). Reading uses one buffer for all clients (a
// readiness wait, then a read), so an idle client costs no read buffer. What
// is sent goes through RoomOutput, one ClientOutput per client.
//
// The port serves browsers too. A new connection is not raised as a request
// until its first bytes (or a quarter second without any) tell what it is:
// an HTTP request is served apart from the room (HttpSession) and only joins
// it, as a client like any other, once it upgrades to a WebSocket; anything
// else is a room client, and the bytes read to tell are its first arrival. A
// browser's output is WebSocket frames (RoomOutput frames each broadcast
// once for every browser).
class AsioSocketComponent final : public SocketComponent,
                                  private ClientOutput::Owner {
 public:
  // writer_threads: the threads that write client output (at least one).
  // request_deadline: how long an HTTP request may take to arrive whole.
  AsioSocketComponent(
      boost::asio::io_context& io, SocketEvents& events, int writer_threads,
      std::chrono::milliseconds request_deadline = limits::kRequestDeadline);
  ~AsioSocketComponent() override;

  AsioSocketComponent(const AsioSocketComponent&) = delete;
  AsioSocketComponent& operator=(const AsioSocketComponent&) = delete;

  std::error_code Listen(std::uint16_t port) override;
  void Close(SlotIndex slot) override;
  bool Accept(SlotIndex slot, RequestId request) override;
  void Reject(RequestId request) override;
  std::string PendingRemoteIP(RequestId request) const override;
  void PauseReading(SlotIndex slot,
                    std::chrono::steady_clock::duration duration) override;
  SocketState State(SlotIndex slot) const override;
  std::string RemoteHostIP(SlotIndex slot) const override;
  void SendData(SlotIndex slot, const SharedBytes& bytes) override;
  void SendPieces(SlotIndex slot, std::span<const SharedSlice> pieces) override;
  void SendDataToAll(SlotIndex last_slot, const SharedBytes& bytes) override;

  // From the next Listen on, listens on this address only; nullopt: on
  // every interface.
  void SetListenAddress(std::optional<boost::asio::ip::address> address) {
    listen_address_ = address;
  }

 private:
  using Socket = ClientOutput::Socket;
  using Executor = ClientOutput::Executor;

  struct Connection;
  struct Browser;
  struct Handshake;
  struct Undecided;
  using ConnectionPtr = std::shared_ptr<Connection>;
  using HandshakePtr = std::shared_ptr<Handshake>;
  using UndecidedPtr = std::shared_ptr<Undecided>;

  void StartAccept();
  bool RefuseOneWithSpareDescriptor();
  void StartDetection(Socket socket);
  void WaitForFirstBytes(const UndecidedPtr& undecided);
  void OnFirstBytes(const UndecidedPtr& undecided,
                    const boost::system::error_code& error);
  void AdmitRoomClient(const UndecidedPtr& undecided, std::string_view bytes);
  void StartHttp(const UndecidedPtr& undecided, std::string_view bytes);
  void StartBrowser(Socket socket, UpgradeRequest request);
  void CloseOutsideRoom();
  // The slot the room gave the connection, 0 when it gave none.
  SlotIndex RaiseConnectionRequest(Socket socket);
  SlotIndex RaiseConnectionRequest(const HandshakePtr& browser);
  void StartBrowserRead(const ConnectionPtr& connection);
  void OnBrowserRead(const ConnectionPtr& connection,
                     const boost::system::error_code& error, std::size_t size);
  void OnAccepted(std::uint64_t generation,
                  const boost::system::error_code& error, Socket socket);
  void StartRead(const ConnectionPtr& connection);
  void OnReadable(const ConnectionPtr& connection,
                  const boost::system::error_code& error);
  void ArmResumeTimer();
  void ResumeDueReads();
  void OnOutputFailed(int slot) override;
  void Fail(const ConnectionPtr& connection, bool peer_done_sending);
  Connection* Find(SlotIndex slot) const;

  boost::asio::io_context& io_;
  SocketEvents& events_;
  boost::asio::basic_socket_acceptor<boost::asio::ip::tcp, Executor> acceptor_;
  // Waits before accepting again when the process is out of descriptors.
  boost::asio::steady_timer accept_pause_;
  // Held open so that, with every other descriptor in use, it can be given
  // up to accept a waiting connection and close it at once; otherwise that
  // connection would wait in the listen queue for as long as the process
  // stays full.
  boost::asio::ip::udp::socket spare_descriptor_;
  // Tells accept completions of an earlier listen from the current one's.
  std::uint64_t listen_generation_ = 0;
  std::optional<boost::asio::ip::address> listen_address_;

  std::optional<Socket> pending_;
  // A browser whose WebSocket is open, waiting for the room to take it.
  HandshakePtr pending_browser_;
  RequestId pending_request_ = 0;
  SlotIndex accepted_slot_ = 0;

  // Connections the room does not know: not yet told apart, HTTP, and
  // WebSocket handshakes under way.
  const std::chrono::milliseconds request_deadline_;
  std::unordered_set<UndecidedPtr> undecided_;
  std::unordered_map<HttpSession*, std::shared_ptr<HttpSession>> http_sessions_;
  std::unordered_set<HandshakePtr> handshaking_;

  // Connections whose reading is paused, soonest resume first, and the one
  // timer that resumes them: a paused client costs an entry, not a timer.
  struct PausedRead {
    std::chrono::steady_clock::time_point resume_at;
    ConnectionPtr connection;
    bool operator>(const PausedRead& other) const {
      return resume_at > other.resume_at;
    }
  };
  std::priority_queue<PausedRead, std::vector<PausedRead>, std::greater<>>
      paused_reads_;
  boost::asio::steady_timer resume_timer_;
  std::chrono::steady_clock::time_point resume_timer_at_{};

  std::vector<ConnectionPtr> slots_;
  RoomOutput output_;

  // Shared by all reads: only one handler runs at a time.
  std::array<char, 64 * 1024> read_buffer_{};
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ASIO_SOCKET_COMPONENT_H_
