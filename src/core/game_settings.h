// Addresses the game talks to. Values come from the app's flags; the
// defaults point at the local content server started by the play command.
#pragma once
#include <string>

#include "engine/platform/url.h"

namespace vellora {

struct GameSettings {
  std::string content_base = "http://127.0.0.1:8642";
  std::string promo_url = "http://127.0.0.1:8642/promo/api?action=GetMyAd&self=dazarezavod";
  std::string news_url = "http://127.0.0.1:8642/feed";
  std::string check_url = "http://127.0.0.1:8642/ping";
  std::string policy_url = "http://127.0.0.1:8642/policy.html";
  std::string social_url = "https://social.example.org/vellora.games";
  // The shared leaderboard service (tools/leaderboard); empty: boards on this device only.
  std::string leaderboard_url = "http://127.0.0.1:8643/lb";
  std::string data_dir;      // the private data folder, resolved by the app
  std::string pictures_dir;  // where saved photos go; empty: the platform default

  // Reward links are packaged with the default server's address; a run
  // against another server (tests, a mirror) rebases them.
  static constexpr const char* kPackagedBase = "http://127.0.0.1:8642";
  // Only an address on that very server (scheme, host and port) moves.
  std::string Rebase(const std::string& url) const {
    const auto u = ve::ParseWebUrl(url);
    const auto base = ve::ParseWebUrl(kPackagedBase);
    if (u && base && ve::SameOrigin(*u, *base)) return content_base + u->rest;
    return url;
  }
};

}  // namespace vellora
