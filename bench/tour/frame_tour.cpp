// frame_tour [--frames N] [--software] [--scene NAME]...
// Loads each scene headless (null renderer unless --software), lets it
// settle, then times N frames of 1/120 s and counts heap allocations.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../common/alloc_counter.h"
#include "app/app.h"
#include "engine/core/engine.h"
#include "engine/platform/clock.h"
#include "engine/store/store.h"

int main(int argc, char** argv) {
  int frames = 2000;
  bool software = false;
  std::vector<std::string> only;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--software")) software = true;
    else if (!std::strcmp(argv[i], "--scene") && i + 1 < argc) only.push_back(argv[++i]);
  }
  namespace fs = std::filesystem;
  const fs::path data = fs::temp_directory_path() / "vellora-tour";
  fs::remove_all(data);

  std::printf("%-12s %10s %10s %10s %14s\n", "scene", "p50 us", "p99 us", "max us", "allocs/frame");
  ve::FakeClock clock;
  vellora::AppConfig cfg;
  cfg.settings.data_dir = data.string();
  cfg.settings.pictures_dir = (data / "Pictures").string();
  cfg.video = software ? ve::VideoMode::Software : ve::VideoMode::Null;
  cfg.audio_device = false;
  cfg.test_doubles = true;
  cfg.clock = &clock;
  vellora::App probe(cfg);
  std::vector<std::string> scenes = only.empty() ? probe.engine().SceneNames() : only;

  for (const std::string& name : scenes) {
    vellora::App app(cfg);
    app.engine().log().SetQuiet(true);
    // The hub asks for consent first; a tour wants the games open.
    app.store().SetInt("PolicyAccept", 1000);
    app.store().SetInt("GameIsUnlocked", 1);
    if (!app.Start(name)) continue;
    for (int i = 0; i < 240; ++i) app.Frame(1.0 / 120);  // settle: loads, first tweens
    std::vector<double> us;
    us.reserve(frames);
    const long long a0 = bench::Allocations();
    for (int i = 0; i < frames; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      app.Frame(1.0 / 120);
      us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    const double allocs = static_cast<double>(bench::Allocations() - a0) / frames;
    std::sort(us.begin(), us.end());
    std::printf("%-12s %10.1f %10.1f %10.1f %14.2f\n", name.c_str(), us[us.size() / 2], us[us.size() * 99 / 100],
                us.back(), allocs);
  }
  fs::remove_all(data);
  return 0;
}
