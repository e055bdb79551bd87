#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/micro/counting_sockets.h"
#include "bench/micro/silent_room_view.h"
#include "host/room/room.h"
#include "protocol/wire_format.h"

namespace {

using oxli::bench::CountingSockets;
using oxli::bench::SilentRoomView;
using oxli::host::Room;
using oxli::host::SlotIndex;

// A started room with `clients` joined clients on slots 1 to clients.
struct FullRoom {
  explicit FullRoom(int clients)
      : room(sockets, view, oxli::host::RoomLimits::None()) {
    sockets.SetEvents(room);
    room.Start(4800, "host");
    for (int i = 0; i < clients; ++i) {
      const SlotIndex slot = sockets.Connect();
      sockets.Receive(
          slot, oxli::protocol::BuildMessage(oxli::protocol::kConnect,
                                             {"user" + std::to_string(i)}));
    }
  }

  CountingSockets sockets;
  SilentRoomView view;
  Room room;
};

void SetDeliveries(benchmark::State& state, const CountingSockets& sockets,
                   std::uint64_t before) {
  state.SetItemsProcessed(
      static_cast<std::int64_t>(sockets.deliveries() - before));
  state.counters["deliveries_per_op"] =
      benchmark::Counter(static_cast<double>(sockets.deliveries() - before) /
                         static_cast<double>(state.iterations()));
}

// A client's chat line arriving and going out to every slot: reassembly,
// the sender check, building the relayed message once, the fan-out.
void BM_RelayChatLine(benchmark::State& state) {
  FullRoom full(static_cast<int>(state.range(0)));
  const std::string line = oxli::protocol::BuildMessage(
      oxli::protocol::kMessage, {"user0", std::string(64, 'x')});
  const std::uint64_t before = full.sockets.deliveries();
  for (auto _ : state) full.sockets.Receive(1, line);
  SetDeliveries(state, full.sockets, before);
}
BENCHMARK(BM_RelayChatLine)->ArgName("clients")->Arg(10000);

// The host's own line: the same fan-out without reassembly.
void BM_HostLine(benchmark::State& state) {
  FullRoom full(static_cast<int>(state.range(0)));
  const std::string text(64, 'x');
  const std::uint64_t before = full.sockets.deliveries();
  for (auto _ : state) full.room.SendHostLine(text);
  SetDeliveries(state, full.sockets, before);
}
BENCHMARK(BM_HostLine)->ArgName("clients")->Arg(10000);

// One client leaving and another joining a full room: the "LEA", "ENT" and
// "LST" the protocol sends, plus the room's own bookkeeping, which must not
// grow faster than those.
void BM_LeaveAndJoin(benchmark::State& state) {
  const int clients = static_cast<int>(state.range(0));
  FullRoom full(clients);
  const std::string join =
      oxli::protocol::BuildMessage(oxli::protocol::kConnect, {"newcomer"});
  SlotIndex slot = static_cast<SlotIndex>(clients / 2);
  const std::uint64_t before = full.sockets.deliveries();
  for (auto _ : state) {
    full.sockets.PeerClose(slot);
    slot = full.sockets.Connect();
    full.sockets.Receive(slot, join);
  }
  SetDeliveries(state, full.sockets, before);
}
BENCHMARK(BM_LeaveAndJoin)->ArgName("clients")->Arg(1000)->Arg(10000);

}  // namespace
