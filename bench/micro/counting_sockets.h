#ifndef OXLI_BENCH_MICRO_COUNTING_SOCKETS_H_
#define OXLI_BENCH_MICRO_COUNTING_SOCKETS_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/room/socket_component.h"

namespace oxli::bench {

// A socket component that only counts what it is asked to send, so a
// benchmark of the room measures the room and not a recording fake.
class CountingSockets final : public host::SocketComponent {
 public:
  void SetEvents(host::SocketEvents& events) { events_ = &events; }

  // A peer connects; returns the slot the room gave it (0 when rejected).
  host::SlotIndex Connect();
  void Receive(host::SlotIndex slot, std::string_view bytes);
  void PeerClose(host::SlotIndex slot);

  std::uint64_t deliveries() const { return deliveries_; }
  std::uint64_t bytes_sent() const { return bytes_sent_; }

  std::error_code Listen(std::uint16_t port) override;
  void Close(host::SlotIndex slot) override;
  bool Accept(host::SlotIndex slot, host::RequestId request) override;
  void Reject(host::RequestId request) override;
  std::string PendingRemoteIP(host::RequestId) const override {
    return "192.0.2.2";
  }
  void PauseReading(host::SlotIndex,
                    std::chrono::steady_clock::duration) override {}
  host::SocketState State(host::SlotIndex slot) const override;
  std::string RemoteHostIP(host::SlotIndex slot) const override;
  void SendData(host::SlotIndex slot, const host::SharedBytes& bytes) override;
  void SetNumbered(host::SlotIndex slot) override;
  void SendEventToAll(host::SlotIndex last_slot, const host::SharedBytes& plain,
                      const host::SharedBytes& numbered) override;
  void CloseAfterLastByte(host::SlotIndex slot) override { Close(slot); }

 private:
  host::SocketEvents* events_ = nullptr;
  std::vector<bool> connected_;
  std::vector<bool> numbered_;
  host::SlotIndex accepted_ = 0;
  bool listening_ = false;
  std::uint64_t deliveries_ = 0;
  std::uint64_t bytes_sent_ = 0;
};

}  // namespace oxli::bench

#endif  // OXLI_BENCH_MICRO_COUNTING_SOCKETS_H_
