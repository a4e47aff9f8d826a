/*
 * Writes one entry as a level name and the message quoted with %q, flushing after every line.
 */
#include "meshdns/logger.h"

namespace meshdns {

void Logger::Write(Level level, const std::string& message) {
  static constexpr const char* kNames[] = {"debug", "info", "warning", "error"};
  *out_ << "level=" << kNames[static_cast<int>(level)] << " msg=" << gofmt::Sprintf("%q", message)
        << "\n";
  out_->flush();
}

}  // namespace meshdns
