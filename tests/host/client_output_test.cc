#include "host/output/client_output.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio.hpp>
#include <chrono>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/output/output_writers.h"
#include "protocol/limits.h"
#include "tests/support/loopback_client.h"

namespace oxli::testing {
namespace {

using boost::asio::ip::tcp;
using host::ClientOutput;
using namespace std::chrono_literals;

// Small socket buffers, so that the host's writes block after a few
// kilobytes when the peer does not read.
constexpr int kSmallBuffer = 4096;
constexpr std::size_t kPiece = 16 * 1024;
// How long a wait for the writer may take before the test gives up.
constexpr auto kPatience = 30s;

// Bytes that tell every position apart, so a lost, doubled or reordered
// piece shows.
std::string Pattern(std::size_t size, std::size_t start) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>('a' + (start + i) * 7 % 23);
  }
  return bytes;
}

// Client outputs on two real writer threads, a network thread that runs
// their io_context, and a real loopback peer for each.
class ClientOutputTest : public ::testing::Test, public ClientOutput::Owner {
 protected:
  struct Client {
    std::unique_ptr<LoopbackClient> peer;
    std::shared_ptr<ClientOutput> output;
    std::size_t queued = 0;
  };

  void OnOutputFailed(int id) override {
    std::lock_guard lock(mutex_);
    failed_.push_back(id);
  }

  std::vector<int> failed() {
    std::lock_guard lock(mutex_);
    return failed_;
  }

  // Runs f on the network thread and returns what it returns.
  template <typename F>
  auto OnNetwork(F f) {
    std::packaged_task<decltype(f())()> task(std::move(f));
    auto result = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return result.get();
  }

  ~ClientOutputTest() override {
    OnNetwork([this] {
      for (Client& client : clients_) client.output->Close();
    });
    work_.reset();
    network_.join();
  }

  Client& Connect(int receive_buffer = kSmallBuffer) {
    auto peer = std::make_unique<LoopbackClient>(
        boost::asio::ip::address_v4::loopback(),
        acceptor_.local_endpoint().port(), receive_buffer);
    ClientOutput::Socket socket(io_);
    acceptor_.accept(socket);
    socket.set_option(boost::asio::socket_base::send_buffer_size(kSmallBuffer));
    socket.non_blocking(true);
    const int id = static_cast<int>(clients_.size()) + 1;
    auto output = OnNetwork([&] {
      return std::make_shared<ClientOutput>(std::move(socket), writers_, id);
    });
    clients_.push_back({std::move(peer), std::move(output)});
    return clients_.back();
  }

  // Queues the next size pattern bytes for the client in pieces and hands
  // them over, as a flush would.
  void Queue(Client& client, std::size_t size) {
    OnNetwork([&] {
      for (std::size_t done = 0; done < size; done += kPiece) {
        const std::size_t piece = std::min(kPiece, size - done);
        auto bytes = std::make_shared<const std::string>(
            Pattern(piece, client.queued + done));
        client.output->Queue(bytes, bytes->data(), bytes->size());
        client.output->HandOff();
        writers_.Flush();
      }
    });
    client.queued += size;
  }

  std::uint64_t Waiting(Client& client) {
    return OnNetwork([&] { return client.output->waiting(); });
  }

  // Waits up to a deadline for done to hold, asking again and again.
  template <typename Done>
  static bool Eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Waits until the host's socket takes no more while bytes still wait: the
  // writer meets a full socket and waits for it.
  bool Blocked(Client& client) {
    return Eventually([&] {
      return OnNetwork([&] {
        pollfd host_end{client.output->socket().native_handle(), POLLOUT, 0};
        return client.output->waiting() > 0 && poll(&host_end, 1, 0) == 0;
      });
    });
  }

  // The writer counts what it wrote just after the peer may have read it.
  bool AllWrittenSoon(Client& client) {
    return Eventually([&] { return Waiting(client) == 0; });
  }

  bool ClosedSoon(Client& client) {
    return Eventually(
        [&] { return OnNetwork([&] { return client.output->closed(); }); });
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type>
      work_ = boost::asio::make_work_guard(io_);
  tcp::acceptor acceptor_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
  host::OutputWriters writers_{io_, 2, *this};
  std::thread network_{[this] { io_.run(); }};
  std::deque<Client> clients_;  // a deque: Connect hands out references
  std::mutex mutex_;
  std::vector<int> failed_;
};

TEST_F(ClientOutputTest, PeerThatStopsReadingThenReadsGetsEverythingAndStays) {
  Client& client = Connect();
  Client& reader = Connect(0);
  const std::size_t first = limits::kMaxQueuedOutput / 2;
  Queue(client, first);
  Queue(reader, first);
  ASSERT_TRUE(Blocked(client)) << "the host's writes never blocked";

  // The other client on the same writers is not held up meanwhile.
  EXPECT_EQ(reader.peer->Read(first), Pattern(first, 0));

  EXPECT_EQ(client.peer->Read(first), Pattern(first, 0));
  Queue(client, kPiece);
  EXPECT_EQ(client.peer->Read(kPiece), Pattern(kPiece, first));
  EXPECT_TRUE(AllWrittenSoon(client));
  EXPECT_TRUE(OnNetwork([&] { return client.output->open(); }));
  EXPECT_TRUE(failed().empty());
}

TEST_F(ClientOutputTest, BoundCountsWhatWaitsAndFreesAsThePeerReads) {
  Client& client = Connect();
  Queue(client, limits::kMaxQueuedOutput / 2);
  ASSERT_TRUE(Blocked(client));
  // A socket full a moment ago may take more again while the peer's kernel
  // still has room, so the writer can count bytes between two questions.
  // Both are asked in one turn of the network thread with what waits the
  // same before and after: only the writer changes it, and only downwards.
  struct Edge {
    bool fits_all_room, fits_one_more;
  };
  std::optional<Edge> edge;
  ASSERT_TRUE(Eventually([&] {
    edge = OnNetwork([&]() -> std::optional<Edge> {
      const std::uint64_t waiting = client.output->waiting();
      const std::uint64_t room = limits::kMaxQueuedOutput - waiting;
      const Edge asked{client.output->Fits(room),
                       client.output->Fits(room + 1)};
      if (client.output->waiting() != waiting) return std::nullopt;
      return asked;
    });
    return edge.has_value();
  }));
  EXPECT_TRUE(edge->fits_all_room);
  EXPECT_FALSE(edge->fits_one_more);

  EXPECT_EQ(client.peer->Read(limits::kMaxQueuedOutput / 2),
            Pattern(limits::kMaxQueuedOutput / 2, 0));
  EXPECT_TRUE(AllWrittenSoon(client));
  EXPECT_TRUE(
      OnNetwork([&] { return client.output->Fits(limits::kMaxQueuedOutput); }));
}

TEST_F(ClientOutputTest, ReleasingIdleMemoryMidOutputLosesNothing) {
  Client& client = Connect();
  const std::size_t first = limits::kMaxQueuedOutput / 2;
  Queue(client, first);
  ASSERT_TRUE(Blocked(client));
  std::promise<void> released;
  OnNetwork([&] {
    auto bytes = std::make_shared<const std::string>(Pattern(kPiece, first));
    client.output->Queue(bytes, bytes->data(), bytes->size());
    client.output->HandOff();
    writers_.Flush();
    writers_.ReleaseIdleMemory([&released] { released.set_value(); });
  });
  client.queued += kPiece;
  EXPECT_EQ(released.get_future().wait_for(10s), std::future_status::ready);

  EXPECT_EQ(client.peer->Read(first + kPiece), Pattern(first + kPiece, 0));
  Queue(client, kPiece);
  EXPECT_EQ(client.peer->Read(kPiece), Pattern(kPiece, first + kPiece));
  EXPECT_TRUE(AllWrittenSoon(client));
  EXPECT_TRUE(failed().empty());
}

TEST_F(ClientOutputTest, CloseAfterLastByteSendsAllThenEnds) {
  Client& client = Connect();
  const std::size_t size = 256 * 1024;
  Queue(client, size);
  ASSERT_TRUE(Blocked(client));
  OnNetwork([&] { client.output->CloseAfterLastByte(10s); });

  const std::optional<std::string> all = client.peer->ReadToEnd();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, Pattern(size, 0));
  EXPECT_EQ(client.peer->end(), boost::asio::error::eof);
  EXPECT_TRUE(ClosedSoon(client));
}

// Bytes queued in the same call, with no hand-off yet, are still the
// output's last bytes.
TEST_F(ClientOutputTest, BytesQueuedJustBeforeCloseAfterLastByteAllArrive) {
  Client& client = Connect();
  const std::string last = Pattern(3 * kPiece, 0);
  OnNetwork([&] {
    auto bytes = std::make_shared<const std::string>(last);
    client.output->Queue(bytes, bytes->data(), bytes->size());
    client.output->CloseAfterLastByte(1h);
  });
  const std::optional<std::string> all = client.peer->ReadToEnd();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(*all, last);
  EXPECT_EQ(client.peer->end(), boost::asio::error::eof);
}

// With nothing left to send there is nothing to be patient for: an output
// that waited out its patience here would stay open for an hour.
TEST_F(ClientOutputTest, IdleOutputClosedAfterItsLastByteEndsAtOnce) {
  Client& client = Connect();
  Queue(client, kPiece);
  EXPECT_EQ(client.peer->Read(kPiece), Pattern(kPiece, 0));
  ASSERT_TRUE(AllWrittenSoon(client));
  OnNetwork([&] { client.output->CloseAfterLastByte(1h); });
  EXPECT_TRUE(ClosedSoon(client));
  const std::optional<std::string> rest = client.peer->ReadToEnd();
  ASSERT_TRUE(rest.has_value());
  EXPECT_TRUE(rest->empty());
}

TEST_F(ClientOutputTest, CloseAfterLastByteGivesUpOnAPeerThatNeverReads) {
  Client& client = Connect();
  Queue(client, 256 * 1024);
  ASSERT_TRUE(Blocked(client));
  OnNetwork([&] { client.output->CloseAfterLastByte(200ms); });
  EXPECT_TRUE(ClosedSoon(client));
  EXPECT_TRUE(failed().empty());
}

TEST_F(ClientOutputTest, CloseEndsAtOnceAndDropsWhatWaits) {
  Client& client = Connect();
  Queue(client, 256 * 1024);
  ASSERT_TRUE(Blocked(client));
  OnNetwork([&] { client.output->Close(); });
  EXPECT_TRUE(ClosedSoon(client));
  const std::optional<std::string> rest = client.peer->ReadToEnd();
  ASSERT_TRUE(rest.has_value());
  EXPECT_LT(rest->size(), 256u * 1024);
  EXPECT_EQ(*rest, Pattern(rest->size(), 0));
}

TEST_F(ClientOutputTest, PeerThatResetsIsReportedToTheOwner) {
  Client& client = Connect();
  Client& other = Connect();
  Queue(client, 64 * 1024);
  ASSERT_TRUE(Blocked(client));
  client.peer->Reset();
  // The reset shows once the socket takes bytes again: the writer is told
  // it is writable and meets the error.
  EXPECT_TRUE(Eventually([&] { return !failed().empty(); }));
  EXPECT_EQ(failed(), std::vector<int>{1});
  Queue(other, kPiece);
  EXPECT_EQ(other.peer->Read(kPiece), Pattern(kPiece, 0));
}

TEST_F(ClientOutputTest, ManyHandOffsToSeveralClientsKeepEachInOrder) {
  std::vector<Client*> many;
  for (int i = 0; i < 5; ++i) many.push_back(&Connect(0));
  constexpr int kRounds = 64;
  OnNetwork([&] {
    for (int round = 0; round < kRounds; ++round) {
      for (Client* client : many) {
        auto bytes =
            std::make_shared<const std::string>(Pattern(1000, client->queued));
        client->output->Queue(bytes, bytes->data(), bytes->size());
        client->queued += bytes->size();
        client->output->HandOff();
      }
      if (round % 3 == 0) writers_.Flush();
    }
    writers_.Flush();
  });
  for (Client* client : many) {
    EXPECT_EQ(client->peer->Read(client->queued), Pattern(client->queued, 0));
  }
}

TEST_F(ClientOutputTest, QueuingOffTheNetworkThreadStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Client& client = Connect();
  auto bytes = std::make_shared<const std::string>("x");
  EXPECT_DEATH(client.output->Queue(bytes, bytes->data(), 1),
               "called off its thread");
}

}  // namespace
}  // namespace oxli::testing
