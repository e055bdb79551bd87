#ifndef OXLI_HOST_OUTPUT_ROOM_OUTPUT_H_
#define OXLI_HOST_OUTPUT_ROOM_OUTPUT_H_

#include <boost/asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "host/output/client_output.h"
#include "host/output/output_writers.h"
#include "host/room/broadcast_buffer.h"
#include "host/room/socket_component.h"

namespace oxli::host {

// The output side of every client of the room: when queued bytes leave.
//
// Bytes queued to a client leave once the handler is done, later while
// clients keep sending, so that each write carries more (fan-out costs one
// system call per client per write). A broadcast is copied once into a
// shared log; each client takes the log as one range per block at the next
// flush, so a broadcast costs nothing per client until then. After a burst,
// once the room is quiet, memory the burst left free goes back to the
// system.
//
// Network thread only.
class RoomOutput {
 public:
  // owner is told of every client output that failed.
  RoomOutput(boost::asio::io_context& io, int writer_threads,
             ClientOutput::Owner& owner);
  ~RoomOutput();

  RoomOutput(const RoomOutput&) = delete;
  RoomOutput& operator=(const RoomOutput&) = delete;

  // The output of a new client; only what is broadcast from now on is for
  // it. framed: a browser's, whose broadcasts are WebSocket frames (what is
  // sent to it alone its owner frames).
  std::shared_ptr<ClientOutput> Open(ClientOutput::Socket socket, int id,
                                     bool framed = false);
  // The output of a raw client that gets every broadcast from log_position
  // (a LogEnd of earlier) on. One whose broadcasts since then pass the
  // output bound fails at the next flush, as any client over it.
  std::shared_ptr<ClientOutput> OpenFrom(ClientOutput::Socket socket, int id,
                                         std::uint64_t log_position);

  // The raw broadcast log's end: where a client opened now would start.
  std::uint64_t LogEnd() const { return broadcasts_.end(); }

  // Asked at each flush from where the raw log must still be kept for
  // clients not opened yet; nullopt: for none. Bytes more than the output
  // bound before the end are never kept.
  void KeepLogFor(std::function<std::optional<std::uint64_t>()> oldest) {
    keep_log_from_ = std::move(oldest);
  }

  // Queues bytes for one client after every broadcast made before them.
  // False, with nothing queued, when they pass its bound.
  bool Send(ClientOutput& output, const SharedBytes& bytes);
  // The same for bytes in pieces, queued as they are.
  bool Send(ClientOutput& output, std::span<const SharedSlice> pieces);
  // Queues an event for every open client: numbered ones get the numbered
  // bytes (null while none is open), the others the plain ones; a browser
  // gets them as one binary WebSocket frame. Each of the four is built once
  // for all the clients that take it.
  void SendToAll(const SharedBytes& plain, const SharedBytes& numbered);

  // From now on the client takes the numbered broadcasts; what was broadcast
  // before is queued first. False when that passes its bound.
  bool SetNumbered(ClientOutput& output);

  // Ends a client's output at once, dropping what waits.
  void Close(ClientOutput& output);
  // Sends what was queued for a client up to now, broadcasts included, then
  // ends it; bounded by kHalfClosedPatience and by the output bound.
  void CloseAfterLastByte(ClientOutput& output);

  // Bytes arrived from some client: a flush may wait for the next round.
  void NoteArrival() { ++arrivals_; }

  static constexpr std::chrono::seconds kHalfClosedPatience{5};

 private:
  BroadcastBuffer& LogOf(const ClientOutput::Place& place);
  int& OpenCountOf(const ClientOutput::Place& place);
  bool CatchUp(ClientOutput& output);
  void ForgetTakenLog();
  void Forget(ClientOutput& output);
  void Schedule(ClientOutput& output);
  void RequestFlush();
  void FlushWrites();
  void TrimAfterBurst();

  boost::asio::io_context& io_;
  OutputWriters writers_;
  BroadcastBuffer broadcasts_;
  // The same broadcasts as frames, numbered, and both, each kept while
  // outputs that take it are open (the plain log always is).
  BroadcastBuffer framed_broadcasts_;
  BroadcastBuffer numbered_broadcasts_;
  BroadcastBuffer numbered_framed_broadcasts_;
  int plain_open_ = 0;
  int framed_open_ = 0;
  std::function<std::optional<std::uint64_t>()> keep_log_from_;
  int numbered_open_ = 0;
  int numbered_framed_open_ = 0;
  // The log's end when every output last took it.
  std::uint64_t log_forgotten_at_ = 0;
  // Every open output, each with its place here; null where one closed
  // while a flush walked the list.
  std::vector<std::shared_ptr<ClientOutput>> open_;
  std::vector<std::shared_ptr<ClientOutput>> to_hand_off_;
  bool walking_ = false;
  bool flush_posted_ = false;
  // Counts arrivals, so a pending flush can tell whether more came in.
  std::uint64_t arrivals_ = 0;
  std::uint64_t arrivals_at_flush_post_ = 0;
  int flush_deferrals_ = 0;
  std::size_t unflushed_bytes_ = 0;
  std::size_t bytes_since_trim_ = 0;
  boost::asio::steady_timer trim_timer_;
};

}  // namespace oxli::host

#endif  // OXLI_HOST_OUTPUT_ROOM_OUTPUT_H_
