/*
 * Checks https_post_json against local peers, sorting what can happen into answers and failures.
 * Once a status has arrived the call succeeds, whatever the status, and a body that could not be
 * read is nullopt rather than an error. Refused certificates, other schemes, refused connections
 * and time-outs are failures whose text is compared with libcurl's wording. Where a TestPeer is
 * used, it also records the requests, so the tests can tell what was sent and what never left the
 * client.
 */
#include "socket/https_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "socket/test_peer.h"
#include "support/descriptors.h"
#include "support/temp_home.h"

namespace velmar {
namespace {

using namespace std::chrono_literals;
using testing::TestPeer;
using ::testing::MatchesRegex;

TEST(HttpsPost, SendsTheBodyAsJsonAndReadsEveryStatusAsAnAnswer) {
  testing::TempHome home;
  TestPeer peer;
  struct Case {
    const char* path;
    long status;
    // nullopt means that the body could not be read; an empty string is a body that was read and
    // has no bytes.
    std::optional<std::string> body;
  };
  const Case cases[] = {
      {"/regions-and-players/update-dynamic", 200, R"({"received":true})"},
      {"/answer/array", 200, "[1,2]"},
      {"/answer/empty", 200, ""},
      {"/answer/404-html", 404, "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>"},
      {"/answer/500", 500, ""},
      // Not followed: the answer is the redirect itself.
      {"/answer/redirect", 302, ""},
      // The head arrived, the body did not: an answer without a readable body.
      {"/answer/cut", 200, std::nullopt},
  };
  // The non-ASCII letter shows that the body arrives as the same UTF-8 text, neither escaped nor
  // re-encoded.
  const std::string body = R"({"device":{"device_uid":"ü"},"event_name":"x"})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = https_post_json(peer.url(c.path), body);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status_code, c.status);
    EXPECT_EQ(response->body, c.body);

    // Taking one request per case also empties the peer's queue, so anything left after the loop
    // is a request that no case asked for.
    auto received = peer.next_request();
    ASSERT_TRUE(received);
    EXPECT_EQ((*received)["method"], "POST");
    EXPECT_EQ((*received)["url"], c.path);
    EXPECT_EQ((*received)["contentType"], "application/json");
    EXPECT_EQ((*received)["body"], body);
  }
  // The redirect target was never asked for.
  EXPECT_EQ(peer.requests_before_marker(), std::vector<nlohmann::json>{});
}

TEST(HttpsPost, RefusesAPeerThatCannotProveItIsTheHost) {
  testing::TempHome home;
  struct Case {
    const char* cert;
    std::string error;
  };
  // The expected text is libcurl's general message for the error code, then ": ", then the detail
  // for this connection.
  const std::string refused = "SSL peer certificate or SSH remote key was not OK: ";
  const Case cases[] = {
      {"wrong-host", refused + "SSL: no alternative certificate subject name matches target host name 'localhost'"},
      {"untrusted", refused + "SSL certificate problem: unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cert);
    TestPeer peer(c.cert);
    auto response = https_post_json(peer.url("/x"), "{}");
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error(), c.error);
    // The refusal comes during the TLS handshake, before any HTTP is sent, so the peer records no
    // request.
    EXPECT_EQ(peer.requests_before_marker(), std::vector<nlohmann::json>{});
  }
}

TEST(HttpsPost, RefusesEverythingButHttps) {
  testing::TempHome home;
  for (std::string scheme : {"http", "ftp", "file"}) {
    // A file URL has an empty host, hence three slashes; the other schemes get a host and port.
    auto response = https_post_json(scheme + (scheme == "file" ? ":///etc/passwd" : "://127.0.0.1:9/x"), "{}");
    ASSERT_FALSE(response.ok()) << scheme;
    EXPECT_EQ(response.error(),
              "Unsupported protocol: Protocol \"" + scheme + "\" not supported or disabled in libcurl");
  }
}

TEST(HttpsPost, ConnectionRefusedIsAFailure) {
  testing::TempHome home;
  // Port 1 on loopback: nothing listens there.
  auto response = https_post_json("https://localhost:1/x", "{}");
  ASSERT_FALSE(response.ok());
  // The elapsed milliseconds differ between runs, so just that part of the message is a pattern.
  EXPECT_THAT(response.error(), MatchesRegex("Couldn't connect to server: Failed to connect to localhost "
                                             "port 1 after [0-9]+ ms: Couldn't connect to server"));
}

// A TCP listener that never speaks TLS: the handshake waits until the connect limit.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port stays 0, which lets the kernel pick a free one; getsockname then reads back which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // No accept is needed: the kernel completes TCP connections for a listening socket by itself.
    // The client therefore connects and then waits for a TLS reply that does not come.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("listener failed");
    }
    // The address holds the port in network byte order.
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST(HttpsPost, GivesUpOnAPeerThatNeverAnswers) {
  testing::TempHome home;
  HttpLimits limits;
  // The connect limit covers the TLS handshake as well, so it ends the first request; the second
  // completes its handshake and runs into the total limit.
  limits.connect = 500ms;
  limits.total = 1500ms;

  SilentListener silent;
  auto started = std::chrono::steady_clock::now();
  auto response = https_post_json(fmt::format("https://localhost:{}/x", silent.port()), "{}", limits);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error(), "Timeout was reached: SSL connection timeout");
  // Far above the limits on purpose: it catches a call that ignores them without failing on a slow
  // machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

  TestPeer peer;
  started = std::chrono::steady_clock::now();
  response = https_post_json(peer.url("/answer/hang"), "{}", limits);
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.error(), MatchesRegex("Timeout was reached: Operation timed out after [0-9]+ "
                                             "milliseconds with 0 bytes received"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  // The request did arrive, so it was the missing answer that ran out the time, not the
  // connection.
  EXPECT_TRUE(peer.next_request());
}

// A child started while a report waits for its answer (ffmpeg, sudo) or a restarted program
// must not keep the connection open.
TEST(HttpsPost, ItsConnectionIsNotInheritedByAProgramStartedMeanwhile) {
  testing::TempHome home;
  auto peer = std::make_unique<TestPeer>();
  const std::string url = peer->url("/answer/hang");
  // The url is copied into the thread, which goes on using it while this thread destroys the peer.
  std::thread request([url] {
    HttpLimits limits;
    // Long enough that the request is still open when the descriptors are listed.
    limits.total = 20s;
    (void)https_post_json(url, "{}", limits);
  });
  // The request has arrived, so its connection is open now.
  EXPECT_TRUE(peer->next_request());
  // Must be read before the peer is reset, since that ends the request and there would be no open
  // connection left to examine.
  const auto inheritable = testing::network_sockets(testing::inheritable_descriptors("socket:"));
  peer.reset();  // ends the request
  request.join();
  EXPECT_EQ(inheritable, std::vector<std::string>{});
}

TEST(HttpsPost, AnOversizedBodyIsUnreadableNotAFailure) {
  testing::TempHome home;
  TestPeer peer;
  HttpLimits limits;
  limits.max_body_bytes = 5;
  auto response = https_post_json(peer.url("/anything"), "{}", limits);
  ASSERT_TRUE(response.ok()) << response.error();
  // The status is kept although the body passed the five-byte limit and was dropped.
  EXPECT_EQ(response->status_code, 200);
  EXPECT_EQ(response->body, std::nullopt);
}

}  // namespace
}  // namespace velmar
