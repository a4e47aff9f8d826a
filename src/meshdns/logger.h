// A leveled text logger: one line per entry, "level=info msg=\"...\"".
//
// Entries below the logger's level are dropped; a logger without a stream
// discards everything. Not thread-safe.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "gofmt/format.h"

namespace meshdns {

enum class Level { kDebug, kInfo, kWarn, kError };

class Logger {
 public:
  // Discards everything.
  Logger() = default;
  Logger(std::ostream& out, Level level) : out_(&out), level_(level) {}

  template <class... A>
  void Debug(std::string_view format, const A&... args) {
    Log(Level::kDebug, format, args...);
  }
  template <class... A>
  void Info(std::string_view format, const A&... args) {
    Log(Level::kInfo, format, args...);
  }

  void Write(Level level, const std::string& message);

 private:
  template <class... A>
  void Log(Level level, std::string_view format, const A&... args) {
    if (!out_ || level < level_) return;
    Write(level, gofmt::Sprintf(format, args...));
  }

  std::ostream* out_ = nullptr;
  Level level_ = Level::kInfo;
};

}  // namespace meshdns
