#ifndef OXLI_BENCH_LOADGEN_WORKER_H_
#define OXLI_BENCH_LOADGEN_WORKER_H_

#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/loadgen/dialect.h"
#include "bench/loadgen/options.h"
#include "bench/loadgen/phase.h"

namespace oxli::loadgen {

// A share of the clients on one thread with its own io_context. Steps are
// started from any thread; everything else runs on the worker's thread.
class Worker {
 public:
  using Done = std::function<void(PhaseResult)>;

  Worker(const Options& options, std::vector<int> client_indices);
  ~Worker();

  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs the step on the worker's thread and calls done there once every
  // client of this worker is through it, or one failed.
  void Start(const PhaseRequest& request, Done done);

  // Clients of this worker that are through the current step so far.
  int clients_done() const { return clients_done_.load(); }
  // Chat lines received over all steps so far.
  std::uint64_t received() const { return received_progress_.load(); }

 private:
  struct Client;

  void StartJoin();
  void ConnectNext();
  void OnConnected(Client& client, const boost::system::error_code& error);
  bool OnBrowserBytes(Client& client, const char* bytes, std::size_t size);
  bool OnTlsBytes(Client& client, const char* bytes, std::size_t size);
  void OnBytes(Client& client, const char* bytes, std::size_t size);
  void StartFanout();
  void StartLatency(std::int64_t start_ns);
  void SendDueLines();
  void StartRead(Client& client);
  void OnReadable(Client& client, const boost::system::error_code& error);
  void OnMessage(Client& client, std::string_view message);
  void OnChat(Client& client, std::string_view text);
  void Expect(Client& client, std::uint64_t lines);
  void MarkClientsDone();
  void ClientDone(const Client& client);
  // Through the client's TLS, if it speaks TLS.
  void Send(Client& client, std::string bytes);
  void SendRaw(Client& client, std::string bytes);
  void StartWrite(Client& client);
  void Fail(const Client& client, const std::string& what);
  void Finish();
  std::string Payload(int sender, int line) const;

  const Options& options_;
  const Dialect dialect_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
      work_;
  boost::asio::ip::tcp::endpoint server_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::vector<Client*> senders_;

  PhaseRequest::Kind phase_ = PhaseRequest::Kind::kQuit;
  Done done_;
  PhaseResult result_;
  // A client lost outside a step fails the next one.
  std::string pending_error_;
  std::size_t next_to_connect_ = 0;
  int connecting_ = 0;
  bool record_latency_ = false;
  std::int64_t read_time_ns_ = 0;

  // The latency step's schedule: line j goes out at start + j / rate, from
  // sender j % latency_senders.
  boost::asio::steady_timer send_timer_;
  std::int64_t latency_start_ns_ = 0;
  std::vector<int> next_line_;

  std::atomic<int> clients_done_{0};
  std::uint64_t received_ = 0;
  std::atomic<std::uint64_t> received_progress_{0};
  std::array<char, 256 * 1024> read_buffer_{};
  std::thread thread_;
};

}  // namespace oxli::loadgen

#endif  // OXLI_BENCH_LOADGEN_WORKER_H_
