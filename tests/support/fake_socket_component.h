#ifndef OXLI_TESTS_SUPPORT_FAKE_SOCKET_COMPONENT_H_
#define OXLI_TESTS_SUPPORT_FAKE_SOCKET_COMPONENT_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/room/socket_component.h"

namespace oxli::testing {

// A socket component with no sockets: tests inject connections, bytes and
// closes as the events a real one would raise, and read back what each slot
// was sent. Like the real one, it raises an event only between handlers, and
// a slot whose output passed its bound leaves after the handler that sent it.
class FakeSocketComponent final : public host::SocketComponent {
 public:
  // Events go to the room, which is usually made after the component.
  void SetEvents(host::SocketEvents& events) { events_ = &events; }

  // A peer at remote_ip connects, first_bytes being what the transport read
  // of it to tell its kind. Returns the slot it was given, or 0 when the
  // room rejected it.
  host::SlotIndex Connect(std::string remote_ip = "127.0.0.1",
                          std::string first_bytes = {});
  // The peer on the slot sends bytes.
  void Receive(host::SlotIndex slot, std::string_view bytes);
  // The transport read framing or frames from the slot's peer that carry
  // no room bytes.
  void ReceiveOverhead(host::SlotIndex slot, std::size_t bytes, int frames);
  // The peer on the slot closes its end.
  void PeerClose(host::SlotIndex slot);

  // A peer that stops reading: its output stays queued and counts toward the
  // bound, instead of leaving at once.
  void StopReading(host::SlotIndex slot);

  // Raises the closes held back until the current handler ends, after a call
  // into the room that did not come through the component (the host's own
  // line), as the real component does once that call returns.
  void FinishHandler() { RaisePendingCloses(); }

  // Everything the slot's current connection was sent, in order.
  const std::string& SentTo(host::SlotIndex slot) const;
  // Forgets what every slot was sent so far.
  void ClearSent();

  // Makes the next Listen fail with error.
  void FailNextListen(std::error_code error) { listen_error_ = error; }
  // Makes the next Accept fail, as for a peer gone before it was accepted.
  void FailNextAccept() { fail_next_accept_ = true; }

  // How long the room asked to pause reading the slot's connection while it
  // handled the latest arrival there, zero when it did not; the fake keeps
  // delivering what tests inject.
  std::chrono::steady_clock::duration paused_for(host::SlotIndex slot) const;
  // The pause is over: reading the slot resumes.
  void ResumeReading(host::SlotIndex slot);

  std::uint16_t listening_port() const { return listening_port_; }
  int rejected() const { return rejected_; }
  // What the last rejected connection was sent before its close.
  const std::string& last_farewell() const { return last_farewell_; }
  // How many slots the room closed itself, as opposed to leaves of peers.
  int closed_by_room() const { return closed_by_room_; }

  std::error_code Listen(std::uint16_t port) override;
  void Close(host::SlotIndex slot) override;
  bool Accept(host::SlotIndex slot, host::RequestId request) override;
  void Reject(host::RequestId request) override;
  void RejectWithFarewell(host::RequestId request,
                          std::string_view farewell) override;
  std::string_view PendingFirstBytes(host::RequestId request) const override;
  std::string PendingRemoteIP(host::RequestId request) const override;
  void PauseReading(host::SlotIndex slot,
                    std::chrono::steady_clock::duration duration) override;
  host::SocketState State(host::SlotIndex slot) const override;
  std::string RemoteHostIP(host::SlotIndex slot) const override;
  void SendData(host::SlotIndex slot, const host::SharedBytes& bytes) override;
  void SetNumbered(host::SlotIndex slot) override;
  void SendEventToAll(host::SlotIndex last_slot, const host::SharedBytes& plain,
                      const host::SharedBytes& numbered) override;
  void CloseAfterLastByte(host::SlotIndex slot) override;

  // Whether the room closed the slot's last connection after its last byte
  // rather than at once.
  bool closed_after_last_byte(host::SlotIndex slot) const;

 private:
  struct Peer {
    host::SocketState state = host::SocketState::kClosed;
    std::string remote_ip;
    std::string sent;
    std::size_t unread = 0;
    bool reading = true;
    bool numbered = false;
    bool closed_after_last_byte = false;
    std::chrono::steady_clock::duration paused_for{};
  };

  // Raises the closes that were held back until the handler ended.
  void RaisePendingCloses();

  host::SocketEvents* events_ = nullptr;
  std::map<host::SlotIndex, Peer> peers_;
  std::deque<host::SlotIndex> pending_closes_;
  std::error_code listen_error_;
  bool fail_next_accept_ = false;
  bool listening_ = false;
  std::uint16_t listening_port_ = 0;
  host::RequestId next_request_ = 0;
  std::string pending_ip_;
  std::string pending_first_bytes_;
  std::string last_farewell_;
  bool request_open_ = false;
  host::SlotIndex last_accepted_ = 0;
  int rejected_ = 0;
  int closed_by_room_ = 0;
};

}  // namespace oxli::testing

#endif  // OXLI_TESTS_SUPPORT_FAKE_SOCKET_COMPONENT_H_
