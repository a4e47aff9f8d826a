// Ctrl-C during long local work: the command ends promptly with its
// context's error instead of finishing the work first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "testing/process.h"
#include "testing/temp_dir.h"

namespace {

using cvxtest::TempDir;

// The bytes the process `pid` has read so far ("rchar" of /proc/PID/io).
std::uint64_t BytesRead(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// The text padded so that having read this much means having read the file.
std::string Padded(std::string text) {
  const std::string pad = "# " + std::string(1000, 'x') + "\n";
  while (text.size() < (8u << 20)) text += pad;
  return text;
}

struct Interrupted {
  cvxtest::ProcessResult result;
  std::chrono::steady_clock::duration after_signal;
};

// Runs `apply --file` of the provider text, sends SIGINT once the file has
// been read (the command is expanding it then), and waits for the end.
void ApplyAndInterrupt(const std::string& text, Interrupted* out) {
  TempDir work;
  ASSERT_TRUE(work.Write("huge.yaml", text));
  auto program = cvxtest::Cvxctl();
  ASSERT_TRUE(program);
  std::promise<pid_t> started;
  auto pid_future = started.get_future();
  auto run = std::async(std::launch::async, [&] {
    return cvxtest::Run(*program,
                        {"apply", "--file", work / "huge.yaml", "--socket", work / "none.sock"},
                        {.env = {"CORVANIX_HOME=" + (work / "home")},
                         .timeout = std::chrono::seconds(60),
                         .started = [&](pid_t p) { started.set_value(p); }});
  });
  ASSERT_EQ(pid_future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const pid_t pid = pid_future.get();
  // Bounded wait until the file was read: the command is expanding it now.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (BytesRead(pid) < text.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling, bounded above
  }
  ASSERT_GE(BytesRead(pid), text.size());
  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  auto got = run.get();
  ASSERT_TRUE(got) << got.error().message();
  out->result = *got;
  out->after_signal = std::chrono::steady_clock::now() - signalled;
}

TEST(InterruptProcessTest, ApplyOfAHugeProviderFileEndsOnSigint) {
  // A provider template whose expansion would run for hours.
  std::string text = Padded("{{range until 1000000}}{{range until 1000000}}{{end}}{{end}}\n");
  Interrupted got;
  ASSERT_NO_FATAL_FAILURE(ApplyAndInterrupt(text, &got));
  // Far below the command's own 30 seconds.
  EXPECT_LT(got.after_signal, std::chrono::seconds(10));
  EXPECT_EQ(got.result.status, 1) << got.result.err;
  EXPECT_EQ(got.result.err, "cvxctl encountered an error: command apply error: context canceled\n");
}

// Work inside one template function (a long list, key generation) stops at
// the first SIGINT too.
TEST(InterruptProcessTest, SlowTemplateFunctionsEndOnSigint) {
  const char* texts[] = {
      "{{ $l := uniq (until 1048576) }}\n",
      "{{ range until 16 }}{{ genPrivateKey \"rsa\" }}{{ end }}\n",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    Interrupted got;
    ASSERT_NO_FATAL_FAILURE(ApplyAndInterrupt(Padded(text), &got));
    EXPECT_LT(got.after_signal, std::chrono::seconds(10));
    EXPECT_EQ(got.result.status, 1) << got.result.err;
    EXPECT_TRUE(got.result.err.ends_with("context canceled\n")) << got.result.err;
  }
}

}  // namespace
