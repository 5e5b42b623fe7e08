// Command-line flags with environment fallbacks.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/game_settings.h"

namespace vellora {

struct AppSettings {
  std::string data_dir;        // empty: the platform's private data folder
  std::string pictures_dir;    // empty: the user's pictures folder
  bool dev = false;            // desktop development editor identity
  bool headless = false;
  bool mute = false;
  std::string scene = "Home";
  double advance_sec = -1;     // headless: run this long, then stop
  std::string screenshot;      // headless: write what the screen shows
  bool exit_after_first_frame = false;
  int width = 450, height = 800;
  // The house adverts' frequency capping: the least time between two
  // interstitials (from the close of the last) and the most in an hour.
  double ad_gap_sec = 60;
  int ad_cap_per_hour = 6;  // 0: no cap
  GameSettings game;
};

struct ParseResult {
  std::optional<AppSettings> settings;  // empty: exit with `exit_code`
  int exit_code = 0;
  std::string message;                  // help or error text
};

// getenv is injectable so tests do not depend on the environment.
using EnvLookup = const char* (*)(const char*);
ParseResult ParseSettings(const std::vector<std::string>& args, EnvLookup env);
std::string HelpText();

}  // namespace vellora
