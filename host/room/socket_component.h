#ifndef OXLI_HOST_ROOM_SOCKET_COMPONENT_H_
#define OXLI_HOST_ROOM_SOCKET_COMPONENT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "host/room/shared_bytes.h"

// The narrow surface of the transport that the room relies on: numbered
// slots, slot 0 listening and 1 and up carrying clients. The Asio component
// and the tests' fake both implement it.
namespace oxli::host {

using SlotIndex = int;
inline constexpr SlotIndex kListenerSlot = 0;

// Names one pending connection during a ConnectionRequest.
using RequestId = std::uint64_t;

// kClosing: the connection failed or overflowed and its leave is on the way;
// the slot is neither free nor to be written to.
enum class SocketState { kClosed, kListening, kConnected, kClosing };

// Why the port closed a new connection at once, before it was anything.
enum class ConnectionRefusal {
  // Its address holds as many connections as RoomLimits::max_per_address.
  kTooManyFromAddress,
  // Its address holds as many HTTP connections as max_http_per_address.
  kTooManyWebFromAddress,
  // Its address opened more than max_connects_per_minute this minute.
  kConnectingTooOften,
};

// The events the component raises, one at a time, on the thread that runs
// it; a handler always runs to its end before the next event.
class SocketEvents {
 public:
  virtual ~SocketEvents() = default;

  // A connection from address was told apart as an HTTP request. True: the
  // room refuses the address (it said why), and the connection is closed at
  // once, before it is served. (A room client's address is judged in its
  // OnConnectionRequest, where it may be told why.)
  virtual bool RefusesAddress(const std::string& address) = 0;

  // A connection waits on the listener. Accept or reject it before returning;
  // one left undecided is closed.
  virtual void OnConnectionRequest(RequestId request) = 0;

  // Bytes arrived on a client slot. The view is valid during the call only.
  virtual void OnDataArrival(SlotIndex slot, std::string_view bytes) = 0;

  // The transport read bytes from the slot's peer that it hands over as no
  // room bytes (a browser's framing), and frames that carried none (a ping,
  // an empty message): the peer pays for them as for what it sends the room.
  virtual void OnOverheadRead(SlotIndex slot, std::size_t bytes,
                              int frames) = 0;

  // Reading the slot resumes after a PauseReading: the room may act now on
  // what it held back. Pausing again here keeps the slot unread.
  virtual void OnReadResumed(SlotIndex slot) = 0;

  // The connection on the slot is over: the peer closed it, reading or
  // writing failed, or its queued output passed its bound. Raised once per
  // connection, never after the room itself closed the slot, and never
  // inside another handler.
  virtual void OnClose(SlotIndex slot) = 0;

  // A handler of a connection from address failed inside the host and the
  // connection was closed for it (a room client's leave follows as usual
  // with OnClose). Nothing else was affected.
  virtual void OnConnectionFault(std::string_view address) = 0;

  // A connection from address (an IPv6 one as its /64) was closed at once
  // for one of the port's own limits; the room never saw it.
  virtual void OnConnectionRefused(std::string_view address,
                                   ConnectionRefusal refusal) = 0;
};

class SocketComponent {
 public:
  virtual ~SocketComponent() = default;

  // Makes slot 0 listen on every interface.
  virtual std::error_code Listen(std::uint16_t port) = 0;

  // Ends the connection or the listening on the slot at once, dropping any
  // output still queued; no event follows for it. The slot is then closed.
  virtual void Close(SlotIndex slot) = 0;

  // Gives the pending connection to a closed client slot. False when the
  // connection is gone already; the slot stays closed.
  virtual bool Accept(SlotIndex slot, RequestId request) = 0;

  // Closes the pending connection at once.
  virtual void Reject(RequestId request) = 0;

  // The same, after one try to send farewell that never waits: best
  // effort, as the connection holds nothing of the room's output yet.
  virtual void RejectWithFarewell(RequestId request,
                                  std::string_view farewell) {
    static_cast<void>(farewell);
    Reject(request);
  }

  // What the pending connection sent before the room had it, as far as the
  // transport read it to tell its kind; empty for a browser. Valid while
  // the request is pending.
  virtual std::string_view PendingFirstBytes(RequestId request) const {
    static_cast<void>(request);
    return {};
  }

  // The pending connection's peer address, as RemoteHostIP gives it once
  // accepted; empty when the request is not pending.
  virtual std::string PendingRemoteIP(RequestId request) const = 0;

  // Reads nothing more from the slot's peer for the duration, counted from
  // the end of the current handler; meanwhile what it sends waits in the
  // kernel. Reading resumes by itself; nothing is dropped.
  virtual void PauseReading(SlotIndex slot,
                            std::chrono::steady_clock::duration duration) = 0;

  virtual SocketState State(SlotIndex slot) const = 0;

  // The peer's address as text; IPv4 peers read as a.b.c.d.
  virtual std::string RemoteHostIP(SlotIndex slot) const = 0;

  // Queues bytes for the peer. Does nothing unless the slot is connected.
  // Output that passes its bound marks the slot kClosing and its OnClose
  // follows after the current handler.
  virtual void SendData(SlotIndex slot, const SharedBytes& bytes) = 0;

  // The same as SendData of the pieces' bytes back to back; a component may
  // queue the pieces themselves instead of a copy.
  virtual void SendPieces(SlotIndex slot, std::span<const SharedSlice> pieces) {
    std::string bytes;
    for (const SharedSlice& piece : pieces) bytes.append(piece.bytes);
    SendData(slot, std::make_shared<const std::string>(std::move(bytes)));
  }

  // From now on the slot is sent events numbered (see SendEventToAll).
  // Whatever was broadcast before goes out first, as it was.
  virtual void SetNumbered(SlotIndex slot) = 0;

  // One event for every slot from 1 to last_slot in turn, as SendData would
  // send it: the numbered bytes to the numbered slots, the plain ones to the
  // others. numbered may be null while no slot is numbered. A component may
  // share the work between the slots.
  virtual void SendEventToAll(SlotIndex last_slot, const SharedBytes& plain,
                              const SharedBytes& numbered) = 0;

  // Sends what was queued for the slot, then ends the connection (bounded in
  // time); no event follows for it, and the slot is closed at once.
  virtual void CloseAfterLastByte(SlotIndex slot) = 0;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_ROOM_SOCKET_COMPONENT_H_
