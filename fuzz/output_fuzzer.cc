// Drives one client's output over a real loopback connection with a script
// read from the fuzzer's bytes: queue pieces of many sizes, hand them over,
// let the peer read some or stop reading, close at once or after the last
// byte. Checks that the peer receives a prefix of what was queued, in order,
// that nothing past the output bound is ever accepted, and that a close
// after the last byte delivers everything.
//
// Script: operations of one byte (low two bits the operation) with their
// arguments.

#include <algorithm>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/script.h"
#include "host/output/client_output.h"
#include "host/output/output_writers.h"
#include "protocol/limits.h"

namespace oxli::fuzz {
namespace {

using boost::asio::ip::tcp;
using host::ClientOutput;

constexpr int kMaxSteps = 48;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "output fault: %s\n", what);
  std::abort();
}

char PatternByte(std::uint64_t position) {
  return static_cast<char>('a' + position * 7 % 23);
}

class Harness : public ClientOutput::Owner {
 public:
  Harness() {
    // Small buffers, set before connecting so that the window starts small:
    // the host's writes block after a few kilobytes when the peer waits.
    peer_.open(tcp::v4());
    peer_.set_option(boost::asio::socket_base::receive_buffer_size(4096));
    peer_.connect(acceptor_.local_endpoint());
    peer_.non_blocking(true);
    ClientOutput::Socket socket(io_);
    acceptor_.accept(socket);
    socket.set_option(boost::asio::socket_base::send_buffer_size(4096));
    socket.non_blocking(true);
    OnNetwork([&] {
      output_ = std::make_shared<ClientOutput>(std::move(socket), writers_, 1);
    });
  }

  ~Harness() {
    OnNetwork([&] { output_->Close(); });
  }

  void OnOutputFailed(int) override { failed_ = true; }

  void Run(Script& script) {
    for (int step = 0; step < kMaxSteps && !script.done(); ++step) {
      const std::uint8_t operation = script.Byte();
      switch (operation & 3) {
        case 0:
          Queue(script.Number(3) % (limits::kMaxQueuedOutput + 4096),
                (operation & 4) != 0);
          break;
        case 1:
          Read(script.Number(2) * 16);
          break;
        case 2:
          Settle();
          break;
        case 3:
          Finish((operation & 4) != 0);
          return;
      }
    }
    Finish(true);
  }

 private:
  template <typename F>
  void OnNetwork(F f) {
    boost::asio::post(io_, std::move(f));
    Settle();
  }

  // Runs what is ready on the network side, the writers' answers included.
  void Settle() {
    io_.restart();
    io_.poll();
  }

  void Queue(std::size_t size, bool hand_off) {
    OnNetwork([&] {
      const bool fits = output_->Fits(size);
      Require(fits == (output_->waiting() + size <= limits::kMaxQueuedOutput),
              "the bound counts what waits");
      if (!fits || size == 0) return;
      auto bytes = std::make_shared<std::string>(size, '\0');
      for (std::size_t i = 0; i < size; ++i) {
        (*bytes)[i] = PatternByte(queued_ + i);
      }
      output_->Queue(bytes, bytes->data(), bytes->size());
      queued_ += size;
      if (hand_off) {
        output_->HandOff();
        writers_.Flush();
      }
    });
  }

  // Reads up to limit bytes that have arrived; false at the end.
  bool Read(std::size_t limit) {
    char chunk[4096];
    while (limit > 0) {
      boost::system::error_code error;
      const std::size_t got = peer_.read_some(
          boost::asio::buffer(chunk, std::min(limit, sizeof chunk)), error);
      if (error == boost::asio::error::would_block) return true;
      if (error) return false;
      for (std::size_t i = 0; i < got; ++i) {
        Require(chunk[i] == PatternByte(received_ + i),
                "bytes arrive in the order they were queued");
      }
      received_ += got;
      limit -= got;
    }
    return true;
  }

  void Finish(bool after_last_byte) {
    OnNetwork([&] {
      if (after_last_byte) {
        output_->CloseAfterLastByte(std::chrono::seconds(10));
      } else {
        output_->Close();
      }
    });
    // The peer reads until the host ends the connection; the network side
    // keeps running meanwhile, for the writer's answers.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool open = true;
    while (open && std::chrono::steady_clock::now() < deadline) {
      open = Read(1 << 20);
      io_.restart();
      io_.run_for(std::chrono::milliseconds(1));
    }
    Require(!open, "the connection ends after a close");
    Settle();
    Require(received_ <= queued_, "nothing arrives that was not queued");
    Require(!failed_, "a reading peer never fails");
    if (after_last_byte) {
      Require(received_ == queued_, "a close after the last byte sends it");
    }
  }

  boost::asio::io_context io_;
  tcp::acceptor acceptor_{io_, {boost::asio::ip::address_v4::loopback(), 0}};
  tcp::socket peer_{io_};
  host::OutputWriters writers_{io_, 1, *this};
  std::shared_ptr<ClientOutput> output_;
  std::uint64_t queued_ = 0;
  std::uint64_t received_ = 0;
  bool failed_ = false;
};

}  // namespace
}  // namespace oxli::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  oxli::fuzz::Script script(data, size);
  oxli::fuzz::Harness harness;
  harness.Run(script);
  return 0;
}
