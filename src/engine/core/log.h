// Logging: errors and info always go to stderr; the development log only
// speaks when the app runs with the editor identity (--dev).
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace ve {

class Log {
 public:
  enum class Level { Dev, Info, Warn, Error };
  using Sink = std::function<void(Level, std::string_view)>;

  void SetDevEnabled(bool on) { dev_ = on; }
  bool DevEnabled() const { return dev_; }
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  // Tests capture lines through a sink; the sink sees every level.
  void SetSink(Sink s) { sink_ = std::move(s); }

  void Dev(std::string_view msg) { if (dev_) Write(Level::Dev, msg); }
  void Info(std::string_view msg) { Write(Level::Info, msg); }
  void Warn(std::string_view msg) { Write(Level::Warn, msg); }
  void Error(std::string_view msg) { Write(Level::Error, msg); }

 private:
  void Write(Level lv, std::string_view msg) {
    if (sink_) sink_(lv, msg);
    if (quiet_ && lv != Level::Error) return;
    static constexpr const char* kTags[] = {"dev", "info", "warn", "error"};
    std::fprintf(stderr, "[%s] %.*s\n", kTags[static_cast<int>(lv)], static_cast<int>(msg.size()), msg.data());
  }
  bool dev_ = false;
  bool quiet_ = false;
  Sink sink_;
};

}  // namespace ve
