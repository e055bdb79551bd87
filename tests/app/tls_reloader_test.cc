// The reloader on its own thread: a look that finds the pair's files
// changed loads them and says so, one that finds them as before says
// nothing, and SIGHUP loads them at once.
#include "app/tls_reloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <vector>

#include "host/tls/self_signed.h"
#include "tests/support/scratch_directory.h"

namespace oxli::app {
namespace {

namespace tls = host::tls;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Clock = TlsReloader::Clock;

// What the reloader said and how often it looked, waited for with a
// deadline.
class Recorder {
 public:
  static constexpr std::chrono::seconds kPatience{10};

  void Say(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  // Each look is a minute after the one before, so none is too early.
  Clock::time_point Look(Clock::time_point start) {
    std::unique_lock lock(mutex_);
    ++looks_;
    held_ = paused_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !paused_; });
    held_ = false;
    return start + looks_ * tls::ReloadableTls::kLookEvery;
  }

  // Returns once the reloader waits at the start of a look, so that files
  // changed before Resume are seen by one look, whole.
  void Pause() {
    std::unique_lock lock(mutex_);
    paused_ = true;
    EXPECT_TRUE(changed_.wait_for(lock, kPatience, [&] { return held_; }));
  }
  void Resume() {
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
  }

  // The lines once there are count of them.
  std::vector<std::string> LinesOnce(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return lines_.size() >= count; });
    return lines_;
  }
  // The lines after more looks, each having found what the one before did.
  std::vector<std::string> LinesAfterLooks(int more) {
    std::unique_lock lock(mutex_);
    const int until = looks_ + more;
    EXPECT_TRUE(
        changed_.wait_for(lock, kPatience, [&] { return looks_ >= until; }));
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  int looks_ = 0;
  bool paused_ = false;
  bool held_ = false;
};

struct Pair {
  testing::ScratchDirectory directory;
  tls::PairPaths paths{directory.path() / "cert.pem",
                       directory.path() / "key.pem"};

  void Write(const std::string& name) {
    const tls::PemPair pair =
        tls::MakeSelfSigned({name}, {}, std::chrono::days(30));
    directory.Write("cert.pem", pair.certificate);
    directory.Write("key.pem", pair.key);
  }
};

std::shared_ptr<tls::ReloadableTls> Open(const Pair& pair,
                                         Clock::time_point now) {
  tls::ReloadableTls::Opened opened = tls::ReloadableTls::Open(pair.paths, now);
  EXPECT_NE(opened.holder, nullptr) << opened.error;
  return std::move(opened.holder);
}

TEST(TlsReloaderTest, LooksLoadAChangedPairAndSayNothingOfAnUnchangedOne) {
  Pair pair;
  pair.Write("first.test");
  const Clock::time_point start = Clock::now();
  const std::shared_ptr<tls::ReloadableTls> held = Open(pair, start);
  ASSERT_TRUE(held);
  Recorder recorder;
  TlsReloader reloader(
      held, [&recorder](std::string line) { recorder.Say(std::move(line)); },
      {std::chrono::milliseconds(1),
       [&recorder, start] { return recorder.Look(start); }});

  EXPECT_THAT(recorder.LinesAfterLooks(3), ::testing::IsEmpty());

  recorder.Pause();
  pair.Write("second.test");
  recorder.Resume();
  EXPECT_THAT(recorder.LinesOnce(1),
              ElementsAre(StartsWith(
                  "TLS: reloaded, certificate for second.test, SHA-256 ")));
  EXPECT_EQ(held->Current()->summary().name, "second.test");
  EXPECT_EQ(recorder.LinesAfterLooks(3).size(), 1U);

  recorder.Pause();
  pair.directory.Write("key.pem", "no key");
  recorder.Resume();
  const std::vector<std::string> lines = recorder.LinesOnce(2);
  ASSERT_EQ(lines.size(), 2U);
  EXPECT_THAT(lines[1], StartsWith("TLS: kept the certificate in use: " +
                                   pair.paths.key.string() + " holds no"));
  EXPECT_EQ(held->Current()->summary().name, "second.test");
  // A pair that stays broken is said once.
  EXPECT_EQ(recorder.LinesAfterLooks(3).size(), 2U);
}

TEST(TlsReloaderTest, SighupLoadsAtOnceAndIsIgnoredOnceTheReloaderIsGone) {
  Pair pair;
  pair.Write("first.test");
  const std::shared_ptr<tls::ReloadableTls> held = Open(pair, Clock::now());
  ASSERT_TRUE(held);
  Recorder recorder;
  {
    TlsReloader reloader(
        held, [&recorder](std::string line) { recorder.Say(std::move(line)); });
    pair.Write("second.test");
    std::raise(SIGHUP);
    EXPECT_THAT(recorder.LinesOnce(1),
                ElementsAre(StartsWith(
                    "TLS: reloaded, certificate for second.test, SHA-256 ")));
  }
  // Its default action would end this process.
  std::raise(SIGHUP);
  EXPECT_EQ(held->Current()->summary().name, "second.test");
}

}  // namespace
}  // namespace oxli::app
