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
  std::string data_dir;      // the private data folder, resolved by the app
  std::string pictures_dir;  // where saved photos go; empty: the platform default

  // Points every address of the content server (the connection check, the
  // promotion list, the news feed and the policy) at `base`, as the files.
  void UseContentServer(const std::string& base) {
    content_base = base;
    while (!content_base.empty() && content_base.back() == '/') content_base.pop_back();
    check_url = content_base + "/ping";
    promo_url = content_base + "/promo/api?action=GetMyAd&self=dazarezavod";
    news_url = content_base + "/feed";
    policy_url = content_base + "/policy.html";
  }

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
