#ifndef OXLI_HOST_NET_ASIO_SOCKET_COMPONENT_H_
#define OXLI_HOST_NET_ASIO_SOCKET_COMPONENT_H_

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/output/client_output.h"
#include "host/output/room_output.h"
#include "host/room/socket_component.h"
#include "host/web/http_session.h"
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
  void SetNumbered(SlotIndex slot) override;
  void SendEventToAll(SlotIndex last_slot, const SharedBytes& plain,
                      const SharedBytes& numbered) override;
  void CloseAfterLastByte(SlotIndex slot) override;

  // From the next Listen on, listens on this address only; nullopt: on
  // every interface.
  void SetListenAddress(std::optional<boost::asio::ip::address> address) {
    listen_address_ = address;
  }

 private:
  using Socket = ClientOutput::Socket;
  using Executor = ClientOutput::Executor;

  struct Slot;
  struct Browser;
  struct Handshake;
  struct Undecided;
  using HandshakePtr = std::shared_ptr<Handshake>;

  void StartAccept();
  bool RefuseOneWithSpareDescriptor();
  void StartDetection(Socket socket);
  // Like reads, detection names a connection by its entry and serial.
  void WaitForFirstBytes(std::uint32_t index);
  void OnFirstBytes(std::uint32_t index, std::uint32_t serial,
                    const boost::system::error_code& error);
  void ArmDetectionTimer();
  void DecideOverdue();
  // Takes the connection out of detection; bytes may be its own.
  Socket EndDetection(std::uint32_t index, std::string_view& bytes,
                      std::string& held);
  void AdmitRoomClient(std::uint32_t index, std::string_view bytes);
  void StartHttp(std::uint32_t index, std::string_view bytes);
  Undecided* FindUndecided(std::uint32_t index, std::uint32_t serial);
  void StartBrowser(Socket socket, UpgradeRequest request);
  void CloseOutsideRoom();
  // The slot the room gave the connection, 0 when it gave none.
  SlotIndex RaiseConnectionRequest(Socket socket);
  SlotIndex RaiseConnectionRequest(const HandshakePtr& browser);
  void OnAccepted(std::uint64_t generation,
                  const boost::system::error_code& error, Socket socket);
  // Reads name a connection by its slot and serial, so that a completion
  // meant for one that closed, or for an earlier one in a reused slot, does
  // nothing.
  void StartRead(SlotIndex slot);
  void OnReadable(SlotIndex slot, std::uint32_t serial,
                  const boost::system::error_code& error);
  void StartBrowserRead(SlotIndex slot);
  void OnBrowserRead(SlotIndex slot, std::uint32_t serial,
                     const boost::system::error_code& error, std::size_t size);
  void ArmResumeTimer();
  void ResumeDueReads();
  void OnOutputFailed(int slot) override;
  void Fail(SlotIndex slot, bool peer_done_sending);
  // The connection in the slot, null when it has none.
  Slot* Find(SlotIndex slot);
  const Slot* Find(SlotIndex slot) const;
  // The same, only while it is the connection with this serial and open.
  Slot* FindOpen(SlotIndex slot, std::uint32_t serial);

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
  // Entries free for reuse have serial 0; the table goes once none is in
  // use. Every connection waits as long to be told apart, so the deadlines
  // queue up in order and one timer serves them all.
  std::vector<Undecided> undecided_;
  std::vector<std::uint32_t> free_undecided_;
  std::size_t undecided_count_ = 0;
  std::uint32_t next_undecided_serial_ = 0;
  struct DetectionDeadline {
    std::chrono::steady_clock::time_point at;
    std::uint32_t index;
    std::uint32_t serial;
  };
  std::deque<DetectionDeadline> detection_deadlines_;
  boost::asio::steady_timer detection_timer_;
  bool detection_timer_armed_ = false;
  std::unordered_map<HttpSession*, std::shared_ptr<HttpSession>> http_sessions_;
  std::unordered_set<HandshakePtr> handshaking_;

  // Connections whose reading is paused, soonest resume first, and the one
  // timer that resumes them: a paused client costs an entry, not a timer.
  struct PausedRead {
    std::chrono::steady_clock::time_point resume_at;
    SlotIndex slot;
    std::uint32_t serial;
    bool operator>(const PausedRead& other) const {
      return resume_at > other.resume_at;
    }
  };
  std::priority_queue<PausedRead, std::vector<PausedRead>, std::greater<>>
      paused_reads_;
  boost::asio::steady_timer resume_timer_;
  std::chrono::steady_clock::time_point resume_timer_at_{};

  // The connections by slot, held by value: a client costs an entry here,
  // not an allocation of its own.
  std::vector<Slot> slots_;
  // The WebSockets of the slots that hold browsers, each shared with its
  // pending read, which may end after the slot let go of it.
  std::unordered_map<SlotIndex, std::shared_ptr<Browser>> browsers_;
  std::uint32_t next_serial_ = 0;
  RoomOutput output_;

  // Shared by all reads: only one handler runs at a time.
  std::array<char, 64 * 1024> read_buffer_{};
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_ASIO_SOCKET_COMPONENT_H_
