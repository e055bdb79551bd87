#ifndef OXLI_HOST_NET_ASIO_SOCKET_COMPONENT_H_
#define OXLI_HOST_NET_ASIO_SOCKET_COMPONENT_H_

#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "host/net/address_limits.h"
#include "host/net/browser_connection.h"
#include "host/net/connection_sorter.h"
#include "host/net/listener.h"
#include "host/net/peer_addresses.h"
#include "host/net/read_pauses.h"
#include "host/net/tls_terminator.h"
#include "host/net/web_gateway.h"
#include "host/output/client_output.h"
#include "host/output/room_output.h"
#include "host/room/room_limits.h"
#include "host/room/socket_component.h"
#include "host/tls/reloadable_tls.h"
#include "protocol/limits.h"

namespace oxli::host {

// The socket component on Asio: the slot table, reads, sending and
// failures, over the listener, the connection sorter (which tells a new
// connection's kind from its first bytes before the room sees it) and the
// read pauses. Every method, and every event it raises, runs on the one
// thread that runs the io_context (the network thread). Reading uses one
// buffer for all clients (a readiness wait, then a read), so an idle client
// costs no read buffer. What is sent goes through RoomOutput, one
// ClientOutput per client.
//
// An HTTP request is served apart from the room (HttpSession) and only joins
// it, as a client like any other, once it upgrades to a WebSocket; a
// browser's output is WebSocket frames (RoomOutput frames each broadcast
// once for every browser).
class AsioSocketComponent final : public SocketComponent,
                                  private ClientOutput::Owner {
 public:
  // writer_threads: the threads that write client output (at least one).
  // request_deadline: how long an HTTP request may take to arrive whole.
  AsioSocketComponent(
      boost::asio::io_context& io, SocketEvents& events, int writer_threads,
      RoomLimits limits = {},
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
  void SetListenAddress(std::optional<boost::asio::ip::address> address);

  // The names, beside the machine's own, that a WebSocket upgrade's Host
  // may give; for connections accepted from now on.
  void SetWebNames(std::vector<std::string> names) {
    gateway_.SetWebNames(std::move(names));
  }

  // Serves TLS beside plain connections: each new TLS connection gets the
  // pair tls holds at that moment. Before Listen.
  void UseTls(std::shared_ptr<tls::ReloadableTls> tls);
  // Refuses plain connections other than from loopback: a room client is
  // closed, an HTTP request answered with a redirect to https. Connections
  // over TLS never are.
  void RequireTls(bool required);
  // How long a TLS handshake may take; before UseTls.
  void SetTlsHandshakeDeadline(std::chrono::milliseconds deadline) {
    handshake_deadline_ = deadline;
  }
  // Which addresses RequireTls lets in plain (loopback unless told
  // otherwise): a test's peers are all on loopback.
  void ExemptFromRequiredTls(
      std::function<bool(const boost::asio::ip::address&)> exempt) {
    exempt_from_tls_ = std::move(exempt);
  }

 private:
  using Socket = ClientOutput::Socket;
  using Ticket = AddressLimits::Ticket;

  // A connection's kind: a raw client reads the socket itself, a browser
  // reads and writes through its WebSocket, shared with its pending read,
  // which may end after the slot let go of it.
  struct RawClient {};
  struct BrowserClient {
    std::shared_ptr<BrowserConnection> browser;
  };
  using ConnectionKind = std::variant<RawClient, BrowserClient>;
  struct Slot;
  // A room client told apart, waiting for the room to take it.
  struct PendingRaw {
    Socket socket;
    Ticket ticket;
    std::uint64_t log_position;
    boost::asio::ip::address remote;
  };

  void OnAccepted(Socket socket);
  void StartRoomClient(Socket socket, Ticket ticket, std::uint64_t log_position,
                       std::string_view first, bool secure);
  void ServeHttp(Socket socket, Ticket ticket, std::string_view first,
                 bool secure);
  void StartTls(Socket socket, Ticket ticket, std::uint64_t log_position,
                std::string_view first);
  // A TLS session's decrypted stream, to be told apart as a new connection.
  void OnDecrypted(TlsTerminator::Decrypted decrypted);
  // Whether RequireTls refuses a plain connection from there.
  bool RefusedPlain(const boost::asio::ip::address& remote) const;
  void StartBrowser(std::shared_ptr<OpenedBrowser> browser);
  // Raises the request; the slot the room gave it, 0 when it gave none.
  SlotIndex RaiseConnectionRequest();
  void OpenBrowser(SlotIndex slot, std::uint32_t serial, OpenedBrowser& opened);
  // Reads name a connection by its slot and serial, so that a completion
  // meant for one that closed, or for an earlier one in a reused slot, does
  // nothing.
  void StartRead(SlotIndex slot);
  void OnReadable(SlotIndex slot, std::uint32_t serial,
                  const boost::system::error_code& error);
  void OnBrowserRead(SlotIndex slot, std::uint32_t serial,
                     BrowserConnection& browser,
                     const boost::system::error_code& error, std::size_t size);
  // The browser's stream read bytes; what the room did not get as bytes
  // of its own is charged to the browser before it reads more.
  void OnBrowserBytesRead(SlotIndex slot, std::uint32_t serial,
                          std::size_t bytes);
  // Charges the browser for what it sent that the room did not get yet.
  void ReportOverhead(SlotIndex slot, BrowserConnection& browser);
  void ResumeRead(SlotIndex slot, std::uint32_t serial);
  // The slot holds no connection any more; its output was ended already.
  void LetGo(Slot& entry);
  void OnOutputFailed(int slot) override;
  void Fail(SlotIndex slot, bool peer_done_sending);
  // What a guarded handler of the slot's connection does when it throws.
  void OnFault(SlotIndex slot, std::uint32_t serial);
  // The connection in the slot, null when it has none.
  Slot* Find(SlotIndex slot);
  const Slot* Find(SlotIndex slot) const;
  // The same, only while it is the connection with this serial and open.
  Slot* FindOpen(SlotIndex slot, std::uint32_t serial);

  boost::asio::io_context& io_;
  SocketEvents& events_;
  AddressLimits address_limits_;
  Listener listener_;

  // Shared by all reads: only one handler runs at a time.
  std::array<char, 64 * 1024> read_buffer_{};
  ConnectionSorter sorter_;
  WebGateway gateway_;

  std::optional<PendingRaw> pending_;
  // A browser whose WebSocket is open, waiting for the room to take it.
  std::shared_ptr<OpenedBrowser> pending_browser_;
  RequestId pending_request_ = 0;
  SlotIndex accepted_slot_ = 0;

  ReadPauses read_pauses_;

  // The connections by slot, held by value: a client costs an entry here,
  // not an allocation of its own.
  std::vector<Slot> slots_;
  std::uint32_t next_serial_ = 0;
  RoomOutput output_;
  PeerAddresses peers_;
  const int tls_threads_;
  std::chrono::milliseconds handshake_deadline_ = limits::kTlsHandshakeDeadline;
  std::shared_ptr<tls::ReloadableTls> tls_;
  std::unique_ptr<TlsTerminator> terminator_;
  bool tls_required_ = false;
  std::function<bool(const boost::asio::ip::address&)> exempt_from_tls_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_NET_ASIO_SOCKET_COMPONENT_H_
