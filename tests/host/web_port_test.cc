// Browsers on the room's own port: the page, the errors, the WebSocket and
// how a new connection is told apart, over loopback with Beast's client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/platform.h"
#include "host/chat_host.h"
#include "host/room/room_view.h"
#include "tests/host/room_fixture.h"
#include "tests/host/waiting_room_view.h"
#include "tests/support/browser_client.h"
#include "tests/support/loopback_client.h"
#include "tests/support/loopback_expectations.h"
#include "tests/support/wire_notation.h"

namespace oxli::testing {
namespace {

namespace http = boost::beast::http;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

std::uint16_t StartOnUnusedPort(host::ChatHost& host) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::uint16_t port = UnusedPort();
    if (!host.StartListening(port, "host")) return port;
  }
  ADD_FAILURE() << "found no port to listen on";
  return 0;
}

std::string FileContent(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The page's files as they are in the source tree.
std::map<std::string, std::string> PageFilesOnDisk() {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(OXLI_WEB_DIR)) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".html" || extension == ".js" || extension == ".css" ||
        extension == ".svg" || extension == ".webmanifest") {
      files[entry.path().filename().string()] = FileContent(entry.path());
    }
  }
  return files;
}

std::string ExpectedContentType(const std::string& name) {
  const std::string extension = std::filesystem::path(name).extension();
  if (extension == ".html") return "text/html; charset=utf-8";
  if (extension == ".js") return "text/javascript; charset=utf-8";
  if (extension == ".css") return "text/css; charset=utf-8";
  if (extension == ".webmanifest") return "application/manifest+json";
  return "image/svg+xml";
}

// The headers every answer must carry, in a response or in raw text.
constexpr std::pair<const char*, const char*> kSafetyHeaders[] = {
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    {"Referrer-Policy", "no-referrer"},
    {"X-Frame-Options", "DENY"},
    {"X-Content-Type-Options", "nosniff"},
};

::testing::AssertionResult HasSafetyHeaders(const http::fields& fields) {
  for (const auto& [name, value] : kSafetyHeaders) {
    if (fields[name] != value) {
      return ::testing::AssertionFailure() << name << ": " << fields[name];
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult HasSafetyHeaders(std::string_view answer) {
  for (const auto& [name, value] : kSafetyHeaders) {
    if (answer.find(std::string(name) + ": " + value + "\r\n") ==
        std::string_view::npos) {
      return ::testing::AssertionFailure() << "no " << name << " in " << answer;
    }
  }
  return ::testing::AssertionSuccess();
}

// The answers in bytes read from one connection, one after the other.
std::vector<http::response<http::string_body>> Answers(std::string_view bytes) {
  std::vector<http::response<http::string_body>> answers;
  while (!bytes.empty()) {
    http::response_parser<http::string_body> parser;
    parser.eager(true);
    boost::system::error_code error;
    while (!error && !parser.is_done()) {
      bytes.remove_prefix(
          parser.put(boost::asio::buffer(bytes.data(), bytes.size()), error));
    }
    if (error) {
      ADD_FAILURE() << error.message() << " in " << bytes;
      break;
    }
    answers.push_back(parser.release());
  }
  return answers;
}

// The request of a page's WebSocket with this Host and, unless empty, this
// Origin.
std::string UpgradeRequestWith(const std::string& host,
                               const std::string& origin) {
  return "GET /ws HTTP/1.1\r\nHost: " + host + "\r\n" +
         (origin.empty() ? "" : "Origin: " + origin + "\r\n") +
         "Connection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
}

// One keep-alive HTTP connection on Beast's client.
class PageClient {
 public:
  explicit PageClient(std::uint16_t port) : socket_(io_) {
    socket_.connect(boost::asio::ip::tcp::endpoint(
        boost::asio::ip::address_v4::loopback(), port));
  }

  http::response<http::string_body> Request(
      http::verb method, const std::string& target,
      const std::string& if_none_match = "") {
    http::request<http::empty_body> request(method, target, 11);
    request.set(http::field::host, "127.0.0.1");
    if (!if_none_match.empty()) {
      request.set(http::field::if_none_match, if_none_match);
    }
    http::write(socket_, request);
    http::response_parser<http::string_body> parser;
    // A HEAD answer has a length but no body.
    parser.skip(method == http::verb::head);
    http::read(socket_, buffer_, parser);
    return parser.release();
  }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

class WebPortTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(port_ = StartOnUnusedPort(host_), 0); }

  WaitingRoomView view_;
  host::ChatHost host_{view_};
  std::uint16_t port_ = 0;
};

TEST_F(WebPortTest, ServesEveryFileOfThePageWithItsHeaders) {
  const std::map<std::string, std::string> files = PageFilesOnDisk();
  ASSERT_TRUE(files.contains("index.html"));
  PageClient client(port_);
  for (const auto& [name, content] : files) {
    SCOPED_TRACE(name);
    for (const std::string& target :
         name == "index.html" ? std::vector<std::string>{"/", "/index.html"}
                              : std::vector<std::string>{"/" + name}) {
      const auto page = client.Request(http::verb::get, target);
      EXPECT_EQ(page.result(), http::status::ok);
      EXPECT_EQ(page.body(), content);
      EXPECT_EQ(page[http::field::content_type], ExpectedContentType(name));
      EXPECT_EQ(page[http::field::cache_control], "no-cache");
      EXPECT_TRUE(HasSafetyHeaders(page));
      const std::string etag(page[http::field::etag]);
      EXPECT_THAT(etag, StartsWith("\""));
      // A query (a page's cache-buster) names the same file.
      EXPECT_EQ(client.Request(http::verb::get, target + "?v=2").body(),
                content);

      const auto head = client.Request(http::verb::head, target);
      EXPECT_EQ(head.result(), http::status::ok);
      EXPECT_EQ(head[http::field::content_length],
                std::to_string(content.size()));
      EXPECT_EQ(head[http::field::etag], etag);

      const auto unchanged = client.Request(http::verb::get, target, etag);
      EXPECT_EQ(unchanged.result(), http::status::not_modified);
      EXPECT_THAT(unchanged.body(), IsEmpty());
      EXPECT_EQ(client.Request(http::verb::get, target, "\"other\"").result(),
                http::status::ok);
      // A weak validator of the same content matches too, also in a list.
      for (const std::string& validator :
           {"W/" + etag, "\"other\", W/" + etag}) {
        EXPECT_EQ(client.Request(http::verb::get, target, validator).result(),
                  http::status::not_modified)
            << validator;
      }
    }
  }
  // Files that differ have ETags that differ.
  std::set<std::string> etags;
  for (const auto& [name, content] : files) {
    etags.insert(std::string(
        client.Request(http::verb::head, "/" + name)[http::field::etag]));
  }
  EXPECT_EQ(etags.size(), files.size());
  EXPECT_THAT(view_.events(), IsEmpty());
}

TEST_F(WebPortTest, BadRequestsGetTheirStatusAndTheConnectionCloses) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string upgrade =
      "Connection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* status;
  } kCases[] = {
      {"unknown path", "GET /nowhere HTTP/1.1\r\n" + host + "\r\n", "404"},
      {"upgrade elsewhere", "GET /chat HTTP/1.1\r\n" + host + upgrade + "\r\n",
       "404"},
      {"post", "POST / HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc",
       "405"},
      {"delete the socket", "DELETE /ws HTTP/1.1\r\n" + host + "\r\n", "405"},
      {"options", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", "405"},
      {"header without colon", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
       "400"},
      {"bad version", "GET / HTTP/9\r\n" + host + "\r\n", "400"},
      {"get with a body",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", "413"},
      {"head with a body",
       "HEAD / HTTP/1.1\r\n" + host + "Content-Length: 1\r\n\r\nx", "413"},
      {"get with a chunked body",
       "GET / HTTP/1.1\r\n" + host +
           "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       "413"},
      {"post of a huge body",
       "POST / HTTP/1.1\r\n" + host + "Content-Length: 99999999999\r\n\r\n",
       "405"},
      // 8 KiB with "GET " and " HTTP/1.1" is still a request line; a byte
      // more is not.
      {"request line of 8 KiB",
       "GET /" + std::string(8192 - 14, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       "404"},
      {"request line over 8 KiB",
       "GET /" + std::string(8192 - 13, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       "414"},
      {"a 17,000-character path",
       "GET /" + std::string(17000, 'a') + " HTTP/1.1\r\n" + host + "\r\n",
       "414"},
      {"a request line that never ends", "GET /" + std::string(9000, 'a'),
       "414"},
      {"headers that never end",
       "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(9000, 'a'),
       "431"},
      {"two origins",
       "GET / HTTP/1.1\r\n" + host +
           "Origin: http://127.0.0.1\r\nOrigin: http://127.0.0.1\r\n\r\n",
       "400"},
      {"two hosts", "GET / HTTP/1.1\r\n" + host + host + "\r\n", "400"},
      {"socket without upgrade", "GET /ws HTTP/1.1\r\n" + host + "\r\n", "400"},
      {"headers over 8 KiB",
       "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(8300, 'a') +
           "\r\n\r\n",
       "431"},
      {"foreign origin",
       "GET /ws HTTP/1.1\r\n" + host + upgrade +
           "Origin: http://elsewhere.example\r\n\r\n",
       "403"},
      {"same host, other port",
       "GET /ws HTTP/1.1\r\n" + host + upgrade +
           "Origin: http://127.0.0.1:" + std::to_string(port_ + 1) + "\r\n\r\n",
       "403"},
      {"secure origin",
       "GET /ws HTTP/1.1\r\n" + host + upgrade +
           "Origin: https://127.0.0.1:" + std::to_string(port_) + "\r\n\r\n",
       "403"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoopbackClient client(port_);
    client.Send(c.request);
    const std::optional<std::string> answer = client.ReadToEnd();
    ASSERT_TRUE(answer.has_value()) << "still open";
    EXPECT_THAT(*answer, StartsWith(std::string("HTTP/1.1 ") + c.status + " "));
    EXPECT_TRUE(HasSafetyHeaders(*answer));
  }
  // None of it reached the room, which still works.
  EXPECT_THAT(view_.events(), IsEmpty());
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
}

TEST(WebPortDeadlineTest, RequestNotCompleteInTimeIsAnswered408) {
  WaitingRoomView view;
  host::ChatHost host(view, {}, std::chrono::milliseconds(300));
  const std::uint16_t port = StartOnUnusedPort(host);
  ASSERT_NE(port, 0);
  for (const std::string partial :
       {"GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"}) {
    LoopbackClient slow(port);
    slow.Send(partial);
    const std::optional<std::string> answer = slow.ReadToEnd();
    ASSERT_TRUE(answer.has_value()) << "still open";
    EXPECT_THAT(*answer, StartsWith("HTTP/1.1 408 "));
  }
  // A request in time on a connection that then idles is served first.
  LoopbackClient prompt(port);
  prompt.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_THAT(prompt.ReadUntil("\r\n"), StartsWith("HTTP/1.1 200 "));
  EXPECT_THAT(view.events(), IsEmpty());
}

TEST_F(WebPortTest, BrowserAndRawClientsChatInOneRoom) {
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));

  BrowserClient web(port_);
  // In the room from its upgrade on, before it says anything.
  ASSERT_TRUE(view_.WaitFor(RoomEvent::Connected("127.0.0.1"), 2));
  // A join cut over two messages, then two lines in one message, as text.
  web.Send(Wire("CON|w"));
  web.Send(Wire("eb#"));
  EXPECT_EQ(web.Read(Wire("ENT|web#LST|host\r\nalice\r\nweb#").size()),
            Wire("ENT|web#LST|host\r\nalice\r\nweb#"));
  EXPECT_TRUE(Receives(alice, Wire("ENT|web#")));
  // Each sender waits for the one before, so the room's order is known.
  web.Send(Wire("MSG|web|one#MSG|web|two#"), /*text=*/true);
  EXPECT_TRUE(Receives(alice, Wire("MSG|web|one#MSG|web|two#")));
  alice.Send(Wire("MSG|alice|three#"));
  EXPECT_TRUE(Receives(alice, Wire("MSG|alice|three#")));
  host_.SendHostLine("four");
  EXPECT_TRUE(Receives(alice, Wire("MSG|host|four#")));
  const std::string lines =
      Wire("MSG|web|one#MSG|web|two#MSG|alice|three#MSG|host|four#");
  EXPECT_EQ(web.Read(lines.size()), lines);
  EXPECT_TRUE(web.OnlyBinary());

  web.Close();
  EXPECT_TRUE(Receives(alice, Wire("LEA|web#")));
  ASSERT_TRUE(view_.WaitFor(RoomEvent::UserListRemove("web")));
  EXPECT_THAT(
      view_.events(),
      ElementsAre(RoomEvent::Connected("127.0.0.1"), RoomEvent::Joined("alice"),
                  RoomEvent::UserListAdd("alice"),
                  RoomEvent::Connected("127.0.0.1"), RoomEvent::Joined("web"),
                  RoomEvent::UserListAdd("web"),
                  RoomEvent::Message("web", "one", false),
                  RoomEvent::Message("web", "two", false),
                  RoomEvent::Message("alice", "three", false),
                  RoomEvent::Message("host", "four", true),
                  RoomEvent::Left("web"), RoomEvent::UserListRemove("web")));
}

// Shared frames need every browser to read the same bytes: no extension is
// taken up, whatever the browser offers.
TEST_F(WebPortTest, UpgradeTakesUpNoExtension) {
  LoopbackClient browser(port_);
  browser.Send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
               "\r\nOrigin: http://127.0.0.1:" + std::to_string(port_) +
               "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
               "Sec-WebSocket-Version: 13\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
               "Sec-WebSocket-Extensions: permessage-deflate; "
               "client_max_window_bits\r\n\r\n");
  const std::string answer = browser.ReadUntil("\r\n\r\n");
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 101 "));
  EXPECT_EQ(answer.find("Sec-WebSocket-Extensions"), std::string::npos)
      << answer;
  EXPECT_TRUE(view_.WaitFor(RoomEvent::Connected("127.0.0.1")));
}

TEST_F(WebPortTest, ManyBrowsersGetEveryBroadcastInOrder) {
  std::vector<std::unique_ptr<BrowserClient>> browsers;
  for (int i = 0; i < 5; ++i) {
    browsers.push_back(std::make_unique<BrowserClient>(port_));
    browsers.back()->Send(Wire("CON|web") + std::to_string(i) + Wire("#"));
    ASSERT_TRUE(view_.WaitFor(RoomEvent::Joined("web" + std::to_string(i))));
  }
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice",
                Wire("ENT|alice#LST|host\r\nweb0\r\nweb1\r\nweb2\r\nweb3\r\n"
                     "web4\r\nalice#"));
  // Lines at each edge of the frame's length forms: 7-bit up to 125 bytes,
  // 16-bit up to 65,535, 64-bit above.
  std::string expected;
  for (const std::size_t size : {12, 125, 126, 65535, 65536}) {
    const std::string line =
        Wire("MSG|alice|") +
        std::string(size - Wire("MSG|alice|#").size(), 'x') + Wire("#");
    alice.Send(line);
    expected += line;
  }
  EXPECT_TRUE(Receives(alice, expected));
  for (std::size_t i = 0; i < browsers.size(); ++i) {
    SCOPED_TRACE(i);
    // Its own join's answer, the joins after it, then alice's lines.
    std::string seen = Wire("ENT|web") + std::to_string(i) + Wire("#LST|host");
    for (std::size_t j = 0; j <= i; ++j) seen += "\r\nweb" + std::to_string(j);
    seen += Wire("#");
    for (std::size_t j = i + 1; j < browsers.size(); ++j) {
      seen += Wire("ENT|web") + std::to_string(j) + Wire("#");
    }
    seen += Wire("ENT|alice#") + expected;
    EXPECT_EQ(browsers[i]->Read(seen.size()), seen);
    EXPECT_TRUE(browsers[i]->OnlyBinary());
  }
}

TEST_F(WebPortTest, OversizedWebSocketMessageClosesLikeAnOversizedRawOne) {
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  BrowserClient web(port_);
  web.Send(Wire("CON|web#"));
  EXPECT_TRUE(Receives(alice, Wire("ENT|web#")));

  web.Send(Wire("MSG|web|") + std::string(70000, 'x'));
  EXPECT_TRUE(Receives(alice, Wire("LEA|web#")));
  EXPECT_TRUE(web.EndsWithin());
  alice.Send(Wire("MSG|alice|still here#"));
  EXPECT_TRUE(Receives(alice, Wire("MSG|alice|still here#")));
  const auto events = view_.events();
  EXPECT_EQ(std::count(events.begin(), events.end(), RoomEvent::Left("web")),
            1);
}

TEST_F(WebPortTest, BrowserThatStopsReadingIsDroppedAndTheOthersGoOn) {
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  BrowserClient slow(port_, /*receive_buffer=*/4096);
  slow.Send(Wire("CON|slow#"));
  EXPECT_TRUE(Receives(alice, Wire("ENT|slow#")));

  ASSERT_TRUE(HostLinesUntilLeave(
      [this](const std::string& text) { host_.SendHostLine(text); }, alice,
      Wire("LEA|slow#")));
  host_.SendHostLine("after");
  EXPECT_EQ(alice.ReadUntil(Wire("#")), Wire("MSG|host|after#"));
}

TEST(WebPortLimitsTest, BrowsersMeetTheRoomsLimits) {
  WaitingRoomView view;
  host::RoomLimits limits = host::RoomLimits::None();
  limits.max_per_address = 2;
  limits.flood_lines = 10;
  host::ChatHost host(view, limits);
  const std::uint16_t port = StartOnUnusedPort(host);
  ASSERT_NE(port, 0);
  LoopbackClient alice(port);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  BrowserClient web(port);
  web.Send(Wire("CON|web#"));
  EXPECT_TRUE(Receives(alice, Wire("ENT|web#")));

  // Past its budget (the rate's burst is used up after 100 lines) a browser
  // is read later, not dropped: all of it comes, in order.
  std::string lines;
  for (int i = 0; i < 120; ++i) {
    lines += Wire("MSG|web|") + std::to_string(i) + Wire("#");
  }
  web.Send(lines);
  EXPECT_TRUE(Receives(alice, lines));

  // A third connection from the address, whatever it would have been, is
  // turned away at once.
  LoopbackClient third(port);
  EXPECT_EQ(third.ReadToEnd(), std::string());
  EXPECT_TRUE(view.WaitFor(RoomEvent::Notice(
      "Refused a connection from 127.0.0.1: 2 connections from there "
      "already.")));
}

// Past the total of HTTP connections a newcomer is served, and the oldest
// idle one (answered, waiting for another request) makes room for it rather
// than an older one whose request is under way.
TEST(WebPortLimitsTest, PastTheTotalTheOldestIdleRequestMakesRoom) {
  WaitingRoomView view;
  host::RoomLimits limits = host::RoomLimits::None();
  limits.max_http = 2;
  host::ChatHost host(view, limits);
  const std::uint16_t port = StartOnUnusedPort(host);
  ASSERT_NE(port, 0);
  const std::string head = "HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto answered = [](LoopbackClient& client) {
    return client.ReadUntil("\r\n\r\n").starts_with("HTTP/1.1 200 ");
  };
  // Answered once, the oldest has begun its next request.
  LoopbackClient busy(port);
  busy.Send(head + "HEAD / HTTP/1.1\r\n");
  ASSERT_TRUE(answered(busy));
  LoopbackClient idle(port);
  idle.Send(head);
  ASSERT_TRUE(answered(idle));

  LoopbackClient newcomer(port);
  newcomer.Send(head);
  EXPECT_TRUE(answered(newcomer));
  EXPECT_EQ(idle.ReadToEnd(), std::string());
  busy.Send("Host: 127.0.0.1\r\n\r\n");
  EXPECT_TRUE(answered(busy));
}

TEST_F(WebPortTest, FirstBytesTellRoomClientsFromRequests) {
  // "GE" could still become a request; what follows settles it, and every
  // byte reaches the room, where "GE" is a piece too short to act on.
  LoopbackClient almost(port_);
  almost.Send("GE");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  almost.Send(Wire("#CON|bob#"));
  EXPECT_TRUE(Receives(almost, Wire("ENT|bob#LST|host\r\nbob#")));

  // A request line that comes a byte at a time is still a request.
  LoopbackClient page(port_);
  for (const char byte : std::string("GET / HTTP/1.1\r\n\r\n")) {
    page.Send(std::string(1, byte));
    if (byte == 'G' || byte == 'E') {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_THAT(page.ReadUntil("\r\n"), StartsWith("HTTP/1.1 200 "));

  // Only the room client was ever in the room.
  const auto events = view_.events();
  EXPECT_EQ(std::count(events.begin(), events.end(),
                       RoomEvent::Connected("127.0.0.1")),
            1);
}

// Without a join timeout a silent connection is a room client once its wait
// is over; each waits its own time, counted from its own accept.
TEST(WebPortUndecidedTest, EachConnectionWaitsItsOwnTimeToBeToldApart) {
  using std::chrono::milliseconds;
  WaitingRoomView view;
  host::RoomLimits limits = host::RoomLimits::None();
  limits.undecided_timeout_ms = 2000;
  host::ChatHost host(view, limits);
  const std::uint16_t port = StartOnUnusedPort(host);
  ASSERT_NE(port, 0);
  LoopbackClient quiet(port);
  // A prompt one is decided at once and takes nothing from the others.
  LoopbackClient prompt(port);
  prompt.Send(Wire("CON|dave#"));
  EXPECT_TRUE(Receives(prompt, Wire("ENT|dave#LST|host\r\ndave#")));
  std::this_thread::sleep_for(milliseconds(1000));
  LoopbackClient page(port);
  page.Send("G");
  // The quiet one's wait ends, and it is in the room: the page's, a second
  // later, is not cut short by it.
  ASSERT_TRUE(view.WaitFor(RoomEvent::Connected("127.0.0.1"), 2));
  page.Send("ET / HTTP/1.1\r\n\r\n");
  EXPECT_THAT(page.ReadUntil("\r\n"), StartsWith("HTTP/1.1 200 "));
  quiet.Send(Wire("CON|erin#"));
  // It was connected before dave joined, so it was owed his ENT too.
  EXPECT_TRUE(
      Receives(quiet, Wire("ENT|dave#ENT|erin#LST|host\r\ndave\r\nerin#")));
}

TEST_F(WebPortTest, PipelinedRequestsAreAnsweredInOrderFourAtMost) {
  const std::map<std::string, std::string> files = PageFilesOnDisk();
  ASSERT_GE(files.size(), 2u);
  std::vector<std::string> names;
  std::string requests;
  while (names.size() < 6) {
    for (const auto& [name, content] : files) {
      if (names.size() == 6) break;
      names.push_back(name);
      requests += "GET /" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
  }
  LoopbackClient client(port_);
  client.Send(requests);
  const std::optional<std::string> bytes = client.ReadToEnd();
  ASSERT_TRUE(bytes.has_value()) << "still open";
  const auto answers = Answers(*bytes);
  ASSERT_EQ(answers.size(), 4u);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].body(), files.at(names[i])) << i;
  }
  EXPECT_FALSE(answers.back().keep_alive());
}

TEST_F(WebPortTest, AfterAnErrorAnswerTheHostReadsABoundedAmountMore) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::address_v4::loopback(), port_});
  boost::asio::write(
      socket, boost::asio::buffer(std::string(
                  "POST / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n")));
  // Read on for good, the peer could stream any amount into the host; once
  // the host stops, what it leaves unread resets the connection.
  constexpr std::size_t kPlenty = std::size_t{512} << 20;
  const std::string chunk(64 * 1024, 'x');
  std::size_t sent = 0;
  boost::system::error_code error;
  while (!error && sent < kPlenty) {
    sent += boost::asio::write(socket, boost::asio::buffer(chunk), error);
  }
  EXPECT_TRUE(error) << "the host took " << sent << " bytes";
}

TEST(WebPortHostTest, AnUpgradesHostMustNameThisHost) {
  WaitingRoomView view;
  // The browsers it lets in stay a while: no limit may turn one away.
  host::ChatHost host(view, host::RoomLimits::None());
  host.SetWebNames({"Chat.Example"});
  const std::uint16_t port_number = StartOnUnusedPort(host);
  ASSERT_NE(port_number, 0);
  const std::string port = ":" + std::to_string(port_number);
  const std::string machine = base::platform::MachineName();
  ASSERT_FALSE(machine.empty());
  const struct {
    std::string host;
    std::string origin;
    const char* status;
  } kCases[] = {
      {"127.0.0.1" + port, "http://127.0.0.1" + port, "101"},
      {"127.0.0.1" + port, "", "101"},
      {"localhost" + port, "http://localhost" + port, "101"},
      // Names do not heed letter case, in Host or against the Origin.
      {"LocalHost" + port, "http://localhost" + port, "101"},
      {"localhost" + port, "http://LOCALHOST" + port, "101"},
      {machine + port, "http://" + machine + port, "101"},
      {"chat.example" + port, "http://chat.example" + port, "101"},
      {"CHAT.example." + port, "", "101"},
      // A page of another site whose name was made to point here.
      {"rebound.example" + port, "http://rebound.example" + port, "403"},
      {"rebound.example", "", "403"},
      {"127.0.0.1.rebound.example" + port, "", "403"},
      {"", "", "403"},
      {"", "http://", "403"},
      {port, "http://" + port, "403"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("Host: " + c.host + ", Origin: " + c.origin);
    LoopbackClient browser(port_number);
    browser.Send(UpgradeRequestWith(c.host, c.origin));
    const std::string answer = browser.ReadUntil("\r\n\r\n");
    EXPECT_THAT(answer, StartsWith(std::string("HTTP/1.1 ") + c.status + " "));
    EXPECT_TRUE(HasSafetyHeaders(answer));
  }
}

TEST_F(WebPortTest, ABrowsersCloseIsAnsweredBeforeTheConnectionEnds) {
  LoopbackClient alice(port_);
  JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));
  BrowserClient web(port_);
  web.Send(Wire("CON|web#"));
  EXPECT_TRUE(Receives(alice, Wire("ENT|web#")));
  EXPECT_TRUE(web.CloseCleanly());
  EXPECT_TRUE(Receives(alice, Wire("LEA|web#")));
}

// Passes events on, and throws on the one it is armed for, once, as a fault
// in the room's own code would.
class ThrowingOnceView final : public host::RoomView {
 public:
  explicit ThrowingOnceView(host::RoomView& next) : next_(next) {}

  void ThrowOn(host::RoomEvent event) {
    const std::lock_guard lock(mutex_);
    armed_ = std::move(event);
  }

  void Deliver(host::RoomEvent event) override {
    {
      const std::lock_guard lock(mutex_);
      if (armed_ == event) {
        armed_.reset();
        throw std::runtime_error("planted");
      }
    }
    next_.Deliver(std::move(event));
  }

 private:
  host::RoomView& next_;
  std::mutex mutex_;
  std::optional<host::RoomEvent> armed_;
};

TEST(WebPortFaultTest, AHandlerThatThrowsEndsOnlyItsOwnConnection) {
  const struct {
    const char* name;
    RoomEvent trigger;
  } kCases[] = {
      // While the handshake's end hands the browser to the room.
      {"taken into the room", RoomEvent::Connected("127.0.0.1")},
      // While a read hands its message to the room.
      {"joining", RoomEvent::Joined("boom")},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WaitingRoomView recorded;
    ThrowingOnceView view(recorded);
    host::ChatHost host(view);
    const std::uint16_t port = StartOnUnusedPort(host);
    ASSERT_NE(port, 0);
    LoopbackClient alice(port);
    JoinAndExpect(alice, "alice", Wire("ENT|alice#LST|host\r\nalice#"));

    view.ThrowOn(c.trigger);
    BrowserClient boom(port);
    boom.Send(Wire("CON|boom#"));
    EXPECT_TRUE(boom.EndsWithin());
    EXPECT_TRUE(recorded.WaitFor(RoomEvent::Notice(
        "A connection from 127.0.0.1 was closed after an internal error.")));

    // The room goes on, without the browser that failed.
    LoopbackClient carol(port);
    JoinAndExpect(carol, "carol",
                  Wire("ENT|carol#LST|host\r\nalice\r\ncarol#"));
    BrowserClient web(port);
    web.Send(Wire("CON|web#"));
    EXPECT_TRUE(Receives(carol, Wire("ENT|web#")));
    carol.Send(Wire("MSG|carol|still here#"));
    EXPECT_TRUE(Receives(carol, Wire("MSG|carol|still here#")));
    EXPECT_THAT(alice.ReadUntil(Wire("MSG|carol|still here#")),
                ::testing::EndsWith(Wire("MSG|carol|still here#")));
    const std::string seen = Wire(
        "ENT|web#LST|host\r\nalice\r\ncarol\r\nweb#"
        "MSG|carol|still here#");
    EXPECT_EQ(web.Read(seen.size()), seen);
  }
}

}  // namespace
}  // namespace oxli::testing
