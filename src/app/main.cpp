// vellora: the game in a window, or headless for a timed run and a screenshot.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/settings.h"
#include "engine/core/engine.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  vellora::ParseResult parsed = vellora::ParseSettings(args, [](const char* k) -> const char* { return std::getenv(k); });
  if (!parsed.settings) {
    std::fputs(parsed.message.c_str(), parsed.exit_code ? stderr : stdout);
    if (parsed.exit_code) std::fputc('\n', stderr);
    return parsed.exit_code;
  }
  const vellora::AppSettings& s = *parsed.settings;

  vellora::AppConfig cfg;
  cfg.settings = s;
  if (s.headless) {
    cfg.video = s.screenshot.empty() ? ve::VideoMode::Null : ve::VideoMode::Software;
    cfg.audio_device = false;
  } else {
    cfg.video = ve::VideoMode::Window;
  }
  vellora::App app(cfg);
  if (!app.Start(s.scene)) {
    std::fprintf(stderr, "unknown scene '%s'; scenes:", s.scene.c_str());
    for (auto& n : app.engine().SceneNames()) std::fprintf(stderr, " %s", n.c_str());
    std::fputc('\n', stderr);
    return 2;
  }
  if (s.headless && s.exit_after_first_frame) return app.RunHeadless(1.0 / 120, s.screenshot);
  // Headless with no run length keeps going in real time until stopped.
  if (s.headless && s.advance_sec >= 0) return app.RunHeadless(s.advance_sec, s.screenshot);
  return app.RunWindowLoop();
}
