// Certificate pairs from files: what fails to load and why, reloading, the
// self-signed pair kept in the state directory, and what the start line
// says of a certificate.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "host/tls/certificate_summary.h"
#include "host/tls/openssl_handles.h"
#include "host/tls/reloadable_tls.h"
#include "host/tls/self_signed.h"
#include "host/tls/server_tls.h"
#include "tests/support/scratch_directory.h"

namespace oxli::host::tls {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// A self-signed pair that also covers both loopback addresses. Two calls give two different keys,
// which the tests of mismatched pairs rely on.
PemPair NewPair(const std::string& name) {
  return MakeSelfSigned({name}, {"127.0.0.1", "::1"}, std::chrono::days(30));
}

// Reads the key and writes it out again as PEM encrypted with AES-256-CBC, so that loading it
// would need the passphrase.
std::string ProtectedKey(const std::string& key_pem) {
  BioHandle in = ReadingBio(key_pem);
  KeyHandle key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  BioHandle out(BIO_new(BIO_s_mem()));
  // The length of 10 passed below counts the letters without the closing null.
  char passphrase[] = "passphrase";
  PEM_write_bio_PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(),
                           reinterpret_cast<unsigned char*>(passphrase), 10,
                           nullptr, nullptr);
  return BioText(out.get());
}

TEST(CertificateFilesTest, LoadsSoundPairsAndSaysWhyOthersFail) {
  const PemPair first = NewPair("first.test");
  const PemPair second = NewPair("second.test");
  struct Case {
    const char* name;
    // nullopt: no such file.
    std::optional<std::string> certificate;
    std::optional<std::string> key;
    // Empty when the pair loads.
    std::string error;
  };
  // Each failing row differs from the sound pair in one file, so the expected text shows which
  // check refused it. The chain row puts an unrelated certificate second: the name must still be
  // first.test, taken from the first one.
  const Case cases[] = {
      {"a pair", first.certificate, first.key, ""},
      {"a chain after the certificate", first.certificate + second.certificate,
       first.key, ""},
      {"no certificate file", std::nullopt, first.key, "cannot read"},
      {"no key file", first.certificate, std::nullopt, "cannot read"},
      {"an empty certificate file", "", first.key, "holds no PEM certificate"},
      {"garbage for a certificate", "not a certificate\n", first.key,
       "holds no PEM certificate"},
      {"a key for a certificate", first.key, first.key,
       "holds no PEM certificate"},
      {"a certificate for a key", first.certificate, first.certificate,
       "holds no PEM private key"},
      {"a key behind a passphrase", first.certificate, ProtectedKey(first.key),
       "without a passphrase"},
      {"another pair's key", first.certificate, second.key,
       "does not match the certificate"},
  };
  for (const Case& c : cases) {
    // A new directory for each case, so that a file left by the case before cannot stand in for
    // one that this case leaves out.
    const testing::ScratchDirectory directory;
    const PairPaths paths{directory.path() / "certificate.pem",
                          directory.path() / "key.pem"};
    if (c.certificate) directory.Write("certificate.pem", *c.certificate);
    if (c.key) directory.Write("key.pem", *c.key);
    const LoadedTls loaded = LoadServerTls(paths);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, because the next line dereferences loaded.tls.
      ASSERT_NE(loaded.tls, nullptr) << c.name << ": " << loaded.error;
      EXPECT_EQ(loaded.tls->summary().name, "first.test") << c.name;
    } else {
      EXPECT_EQ(loaded.tls, nullptr) << c.name;
      EXPECT_THAT(loaded.error, HasSubstr(c.error)) << c.name;
    }
  }
}

// Gives each test its own directory and two times that move by hand: stamp_ for the dates of the
// files and now_ for the time told to the holder. This way no test has to sleep for a change to
// show or an interval to pass.
class ReloadTest : public ::testing::Test {
 protected:
  ReloadTest()
      : paths_{directory_.path() / "certificate.pem",
               directory_.path() / "key.pem"} {}

  // Writes the pair, its files dated a step later than the last ones, as
  // an edit would leave them.
  void Install(const PemPair& pair) {
    directory_.Write("certificate.pem", pair.certificate);
    directory_.Write("key.pem", pair.key);
    // An explicit step keeps two installs apart even when both happen within one tick of the file
    // system's clock.
    stamp_ += std::chrono::seconds(10);
    // Set after the writes, which would otherwise date the files themselves.
    fs::last_write_time(paths_.certificate, stamp_);
    fs::last_write_time(paths_.key, stamp_);
  }

  // Must stay declared before paths_, whose initialiser calls directory_.path(): members are
  // initialised in the order of declaration.
  const testing::ScratchDirectory directory_;
  const PairPaths paths_;
  fs::file_time_type stamp_ = fs::file_time_type::clock::now();
  ReloadableTls::Clock::time_point now_{};
};

TEST_F(ReloadTest, NewPairServesNewConnectionsAndBrokenOneKeepsTheOld) {
  Install(NewPair("old.test"));
  ReloadableTls::Opened opened = ReloadableTls::Open(paths_, now_);
  ASSERT_NE(opened.holder, nullptr) << opened.error;
  ReloadableTls& holder = *opened.holder;
  // Held across both reloads, as a session would that began before them.
  const std::shared_ptr<ServerTls> old = holder.Current();
  EXPECT_EQ(old->summary().name, "old.test");

  const PemPair broken = NewPair("broken.test");
  // The certificate and the key come from different pairs, so each file is readable by itself and
  // just the match between them fails.
  Install({broken.certificate, NewPair("other.test").key});
  ReloadOutcome outcome = holder.Reload();
  EXPECT_EQ(outcome.kind, ReloadOutcome::Kind::kKeptOld);
  EXPECT_THAT(outcome.message, HasSubstr("does not match"));
  // Compares pointers, not names: a refused reload must leave the very same object in place.
  EXPECT_EQ(holder.Current(), old);

  Install(NewPair("new.test"));
  outcome = holder.Reload();
  EXPECT_EQ(outcome.kind, ReloadOutcome::Kind::kReloaded) << outcome.message;
  EXPECT_THAT(outcome.message, HasSubstr("new.test"));
  EXPECT_EQ(holder.Current()->summary().name, "new.test");
  // What an open session holds stays whole.
  EXPECT_EQ(old->summary().name, "old.test");
}

// Each call below moves now_ on and passes the new value. Counted in intervals of kLookEvery from
// opening at 0, the looks come at 1, 1.5, 2, 3, 4 and 5.
TEST_F(ReloadTest, LooksForChangedFilesAtMostOnceAMinuteAndTellsABreakOnce) {
  Install(NewPair("old.test"));
  ReloadableTls::Opened opened = ReloadableTls::Open(paths_, now_);
  ASSERT_NE(opened.holder, nullptr) << opened.error;
  ReloadableTls& holder = *opened.holder;
  using Kind = ReloadOutcome::Kind;
  const auto minute = ReloadableTls::kLookEvery;

  EXPECT_EQ(holder.ReloadIfChanged(now_ += minute).kind, Kind::kUnchanged);

  Install(NewPair("new.test"));
  // At 1.5, half an interval after the look at 1, the new files must go unnoticed. The call at 2
  // then reloads, which shows that the early call did not restart the interval.
  EXPECT_EQ(holder.ReloadIfChanged(now_ += minute / 2).kind, Kind::kUnchanged);
  EXPECT_EQ(holder.Current()->summary().name, "old.test");
  EXPECT_EQ(holder.ReloadIfChanged(now_ += minute / 2).kind, Kind::kReloaded);
  EXPECT_EQ(holder.Current()->summary().name, "new.test");

  directory_.Write("key.pem", "half written");
  // Dates the key alone, so a change to one of the two files has to be enough. Moving stamp_
  // itself keeps the next Install later than this edit.
  fs::last_write_time(paths_.key, stamp_ += std::chrono::seconds(10));
  EXPECT_EQ(holder.ReloadIfChanged(now_ += minute).kind, Kind::kKeptOld);
  // The files still do not load, but they are the same ones that were reported at 3, so the look
  // at 4 stays quiet.
  EXPECT_EQ(holder.ReloadIfChanged(now_ += minute).kind, Kind::kUnchanged);
  EXPECT_EQ(holder.Current()->summary().name, "new.test");

  Install(NewPair("fixed.test"));
  EXPECT_EQ(holder.ReloadIfChanged(now_ += minute).kind, Kind::kReloaded);
  EXPECT_EQ(holder.Current()->summary().name, "fixed.test");
}

TEST(SelfSignedTest, IsMadeOnceOwnerOnlyAndThenReused) {
  const testing::ScratchDirectory scratch;
  // Neither level exists yet, so KeepSelfSigned has to create both.
  const fs::path state = scratch.path() / "state" / "oxli";
  const KeptPair made =
      KeepSelfSigned(state, {"machine.test", "localhost"}, {"127.0.0.1"});
  ASSERT_TRUE(made.error.empty()) << made.error;
  EXPECT_TRUE(made.made);
  // Compared for equality, so a permission for group or others fails the test, as does a missing
  // one for the owner.
  EXPECT_EQ(fs::status(made.paths.key).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_all);
  const LoadedTls first = LoadServerTls(made.paths);
  ASSERT_NE(first.tls, nullptr) << first.error;
  EXPECT_EQ(first.tls->summary().name, "machine.test");

  // Asks for another name on purpose: the pair already there wins, and the equal fingerprints
  // below show that it was not made anew.
  const KeptPair again = KeepSelfSigned(state, {"renamed.test"}, {"127.0.0.1"});
  ASSERT_TRUE(again.error.empty()) << again.error;
  EXPECT_FALSE(again.made);
  const LoadedTls reused = LoadServerTls(again.paths);
  ASSERT_NE(reused.tls, nullptr) << reused.error;
  EXPECT_EQ(reused.tls->summary().sha256, first.tls->summary().sha256);
}

TEST(SelfSignedTest, ThisMachinesPairNamesLocalhostAndLoopback) {
  const testing::ScratchDirectory scratch;
  const KeptPair made = KeepSelfSignedForThisMachine(scratch.path() / "oxli");
  ASSERT_TRUE(made.error.empty()) << made.error;
  const LoadedTls loaded = LoadServerTls(made.paths);
  ASSERT_NE(loaded.tls, nullptr) << loaded.error;
  // Reads the certificate itself, to put the names a client would connect to through OpenSSL's own
  // matching instead of relying on the summary.
  const std::string pem = scratch.Read("oxli/certificate.pem");
  BioHandle text = ReadingBio(pem);
  X509Handle certificate(
      PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(certificate, nullptr);
  // Compared with 1 because these checks answer 0 for no match and a negative number for an error,
  // which would pass as true.
  EXPECT_EQ(X509_check_host(certificate.get(), "localhost", 0, 0, nullptr), 1);
  EXPECT_EQ(X509_check_ip_asc(certificate.get(), "127.0.0.1", 0), 1);

  // A default-constructed path names no directory to keep the pair in, so an error has to come
  // back.
  EXPECT_FALSE(KeepSelfSignedForThisMachine({}).error.empty());
}

TEST(SelfSignedTest, NamesTheAddressesWhenThereIsNoName) {
  const PemPair pair =
      MakeSelfSigned({}, {"not an address", "::1"}, std::chrono::days(1));
  const LoadedTls loaded =
      LoadServerTlsFromPem(pair.certificate, pair.key, "certificate", "key");
  ASSERT_NE(loaded.tls, nullptr) << loaded.error;
  // The entry that is no address leaves no trace in the name, and ::1 is written out as its eight
  // groups.
  EXPECT_EQ(loaded.tls->summary().name, "0:0:0:0:0:0:0:1");
}

TEST(SelfSignedTest, StateDirectoryFollowsTheEnvironment) {
  struct Case {
    const char* service;
    const char* xdg;
    const char* home;
    fs::path expected;
  };
  // The rows follow the order of precedence. STATE_DIRECTORY wins and is used as it stands, cut at
  // the first colon; XDG_STATE_HOME gets oxli appended; HOME gets .local/state/oxli.
  const Case cases[] = {
      {"/var/lib/oxli:/var/lib/other", "/x", "/h", "/var/lib/oxli"},
      {nullptr, "/x", "/h", "/x/oxli"},
      {nullptr, "", "/h", "/h/.local/state/oxli"},
      {nullptr, nullptr, nullptr, ""},
  };
  // nullptr removes the variable, as setenv needs a real string; the 1 makes it replace a value
  // already there.
  const auto set = [](const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  };
  const char* home = std::getenv("HOME");
  // Copied into a string before the loop, since the pointer from getenv may not outlive the
  // changes to HOME.
  const std::optional<std::string> saved_home =
      home ? std::optional<std::string>(home) : std::nullopt;
  for (const Case& c : cases) {
    set("STATE_DIRECTORY", c.service);
    set("XDG_STATE_HOME", c.xdg);
    set("HOME", c.home);
    // EXPECT lets a failing row go on to the end, where HOME is put back.
    EXPECT_EQ(StateDirectory(), c.expected) << c.expected;
  }
  unsetenv("STATE_DIRECTORY");
  unsetenv("XDG_STATE_HOME");
  set("HOME", saved_home ? saved_home->c_str() : nullptr);
}

TEST(CertificateSummaryTest, FingerprintIsColonSeparatedUpperCaseSha256) {
  // The function takes the bytes to hash, so the well-known SHA-256 test value for abc can check
  // both digest and format without a certificate.
  EXPECT_EQ(Sha256Fingerprint("abc"),
            "BA:78:16:BF:8F:01:CF:EA:41:41:40:DE:5D:AE:22:23:"
            "B0:03:61:A3:96:17:7A:9C:B4:10:FF:61:F2:00:15:AD");
}

TEST(CertificateSummaryTest, StartLineNamesTheCertificateItsDerHashAndEnd) {
  // Taken before and after the making, so that the unknown moment in between is bounded on both
  // sides.
  const auto before = std::chrono::system_clock::now();
  const PemPair pair = MakeSelfSigned({"room.test"}, {}, std::chrono::days(10));
  const auto after = std::chrono::system_clock::now();
  BioHandle text = ReadingBio(pair.certificate);
  X509Handle certificate(
      PEM_read_bio_X509(text.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(certificate, nullptr);
  unsigned char* der = nullptr;
  // With der null, i2d_X509 allocates the buffer and returns its length; the bytes are copied into
  // der_text before OPENSSL_free releases it.
  const int length = i2d_X509(certificate.get(), &der);
  const std::string der_text(reinterpret_cast<char*>(der),
                             static_cast<std::size_t>(length));
  OPENSSL_free(der);

  const CertificateSummary summary = Summarise(certificate.get());
  // The fingerprint covers the DER bytes, not the PEM text around them.
  EXPECT_EQ(summary.sha256, Sha256Fingerprint(der_text));
  const auto day = [](std::chrono::system_clock::time_point at) {
    // Rounds down to a whole day in UTC, the zone system_clock counts in, so the test machine's
    // time zone does not matter.
    const std::chrono::year_month_day date(
        std::chrono::floor<std::chrono::days>(at + std::chrono::days(10)));
    char date_text[16];
    std::snprintf(date_text, sizeof date_text, "%04d-%02u-%02u",
                  static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()));
    return std::string(date_text);
  };
  // Midnight may pass while the pair is made: with before on 1 March and after on 2 March, the end
  // is 11 or 12 March, and either is right.
  EXPECT_THAT(summary.valid_until, ::testing::AnyOf(day(before), day(after)));
  EXPECT_EQ(StartLine(summary), "TLS: certificate for room.test, SHA-256 " +
                                    summary.sha256 + ", valid until " +
                                    summary.valid_until + ".");
  // 31 pairs with a colon and one without make the 32 bytes of a SHA-256. MatchesRegex has to
  // match the whole string, so nothing may follow.
  EXPECT_THAT(summary.sha256,
              MatchesRegex("([0-9A-F][0-9A-F]:){31}[0-9A-F][0-9A-F]"));
}

}  // namespace
}  // namespace oxli::host::tls
