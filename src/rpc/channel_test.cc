// A channel against a server written byte by byte: one that sends its whole
// answer and ends the connection at once, before the client has read any of
// it.
#include "rpc/channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace rpc {
namespace {

using namespace std::chrono_literals;

constexpr std::uint8_t kSettingsType = 4;

std::string Frame(std::uint8_t type, std::uint8_t flags, std::string_view payload) {
  const std::size_t n = payload.size();
  std::string f = {static_cast<char>(n >> 16),
                   static_cast<char>(n >> 8),
                   static_cast<char>(n),
                   static_cast<char>(type),
                   static_cast<char>(flags),
                   0,
                   0,
                   0,
                   static_cast<char>(type == kSettingsType ? 0 : 1)};
  return f + std::string(payload);
}

// A header field as a literal without indexing, with a new name.
std::string Field(std::string_view name, std::string_view value) {
  return std::string{0, static_cast<char>(name.size())} + std::string(name) +
         static_cast<char>(value.size()) + std::string(value);
}

constexpr std::uint8_t kData = 0, kHeaders = 1, kSettings = kSettingsType;
constexpr std::uint8_t kEndStream = 1, kEndHeaders = 4;

const std::string kSettingsFrame = Frame(kSettings, 0, "");
// ":status: 200" (static table entry 8) and the gRPC content type.
const std::string kResponseHeaders =
    Frame(kHeaders, kEndHeaders, "\x88" + Field("content-type", "application/grpc"));

std::string Trailers(std::string_view status, std::string_view message = {}) {
  std::string block = Field("grpc-status", status);
  if (!message.empty()) block += Field("grpc-message", message);
  return Frame(kHeaders, kEndHeaders | kEndStream, block);
}

// Listens on a Unix socket; Answer() accepts one connection, writes `bytes`
// as soon as the client has connected, closes its side and reads until the
// client goes.
class ScriptedServer {
 public:
  ScriptedServer() : path_(dir_ / "api.sock") {
    EXPECT_FALSE(dir_.path().empty());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
  }
  ~ScriptedServer() { ::close(fd_); }

  std::string target() const { return "unix:" + path_; }

  std::thread Answer(std::string bytes) {
    return std::thread([this, bytes = std::move(bytes)] {
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ::shutdown(conn, SHUT_WR);
      char buf[4096];
      while (::read(conn, buf, sizeof buf) > 0) {
      }
      ::close(conn);
    });
  }

 private:
  cvxtest::TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

TEST(ChannelTest, AnAnswerStandsWhenTheServerEndsTheConnectionRightAfterIt) {
  const std::string message = "abc";
  const std::string body = std::string{0, 0, 0, 0, static_cast<char>(message.size())} + message;
  struct Case {
    const char* label;
    std::string answer;
    Code code;
    std::string text;  // the message, or the status's description
  };
  const Case cases[] = {
      {"response and trailers",
       kSettingsFrame + kResponseHeaders + Frame(kData, 0, body) + Trailers("0"), Code::kOk,
       message},
      {"a failed status", kSettingsFrame + kResponseHeaders + Trailers("5", "no such node"),
       Code::kNotFound, "no such node"},
      // The server's text reaches the terminal escaped, whatever it holds.
      {"a status message with escapes",
       kSettingsFrame + kResponseHeaders + Trailers("5", "gone%1B[2J%0Aforged line"),
       Code::kNotFound, R"(gone\x1b[2J\nforged line)"},
      {"trailers never sent", kSettingsFrame + kResponseHeaders + Frame(kData, 0, body),
       Code::kUnavailable, "error reading from server: EOF"},
  };
  ScriptedServer server;
  // The connection ends before the client reads in most rounds; a few
  // rounds make the order all but certain.
  for (int round = 0; round < 5; ++round) {
    for (const Case& c : cases) {
      auto channel = Channel::Open(server.target(), {});
      ASSERT_TRUE(channel) << channel.error().message();
      std::thread answering = server.Answer(c.answer);
      auto got = (*channel)->Call(base::Context::Background().WithTimeout(10s), "/API/GetNodes",
                                  NewRequestBody(0));
      channel->reset();
      answering.join();
      if (c.code == Code::kOk) {
        ASSERT_TRUE(got) << c.label << ": " << got.error().message;
        EXPECT_EQ(std::move(*got).Flatten(), c.text) << c.label;
      } else {
        ASSERT_FALSE(got) << c.label;
        EXPECT_EQ(got.error().code, c.code) << c.label << ": " << got.error().message;
        EXPECT_EQ(got.error().message, c.text) << c.label;
      }
    }
  }
}

}  // namespace
}  // namespace rpc
