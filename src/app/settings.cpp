/*
 * Turns environment variables and command-line arguments into an AppSettings, or into a message
 * and exit code when the program should stop instead. One table of flags drives the environment
 * pass, the argument pass and the help text. Both passes hand their values to Apply, which checks
 * and stores them; the environment goes first, so an argument for the same flag overwrites it.
 * Addresses and window size that depend on other settings are worked out last, once it is known
 * what was given.
 */
#include "app/settings.h"

#include <cstdlib>
#include <sstream>

namespace vellora {

namespace {

struct Flag {
  const char* name;
  // nullptr: command line only, since the environment pass skips such a row.
  const char* env;
  const char* arg;  // nullptr: a switch
  const char* help;
};

// A new option needs a row here and a branch in Apply: a name with no branch there is accepted and
// stores nothing.
constexpr Flag kFlags[] = {
    {"--data-dir", "VELLORA_DATA_DIR", "DIR", "private data folder (default $XDG_DATA_HOME/vellora)"},
    {"--pictures-dir", "VELLORA_PICTURES_DIR", "DIR", "where saved photos go (default ~/Pictures/Vellora)"},
    {"--dev", "VELLORA_DEV", nullptr, "development editor identity: development log and editor shortcuts"},
    {"--headless", "VELLORA_HEADLESS", nullptr, "no window: virtual clock, offscreen renderer, virtual mixer"},
    {"--mute", "VELLORA_MUTE", nullptr, "no sound"},
    {"--scene", "VELLORA_SCENE", "NAME", "start scene (default Home)"},
    {"--advance", nullptr, "SECONDS", "headless: run the scene this long on the virtual clock, then quit"},
    {"--screenshot", nullptr, "FILE.png", "headless: write what the screen shows at the end"},
    {"--exit-after-first-frame", nullptr, nullptr, "quit once the first frame is on screen (for timing the start)"},
    {"--width", "VELLORA_WIDTH", "PIXELS", "window width (default 450; height follows 9:16 unless given)"},
    {"--height", "VELLORA_HEIGHT", "PIXELS", "window height (default 800)"},
    {"--ad-gap", "VELLORA_AD_GAP", "SECONDS", "house adverts: least time between two interstitials (default 60)"},
    {"--ad-cap", "VELLORA_AD_CAP", "COUNT", "house adverts: most interstitials in an hour (default 6; 0: no cap)"},
    {"--content-url", "VELLORA_CONTENT_URL", "URL", "content server (default http://127.0.0.1:8642)"},
    {"--promo-url", "VELLORA_PROMO_URL", "URL", "promotion service"},
    {"--news-url", "VELLORA_NEWS_URL", "URL", "news feed (RSS)"},
    {"--check-url", "VELLORA_CHECK_URL", "URL", "connection-check address"},
    {"--policy-url", "VELLORA_POLICY_URL", "URL", "privacy policy page"},
    {"--social-url", "VELLORA_SOCIAL_URL", "URL", "the maker's social page"},
    {"--leaderboard-url", "VELLORA_LEADERBOARD_URL", "URL", "shared leaderboards (default http://127.0.0.1:8643/lb; empty: this device only)"},
    {"--help", nullptr, nullptr, "this text"},
};

// The match is exact and case-sensitive, so "off" or "False" counts as true.
bool Truthy(const std::string& v) { return !(v.empty() || v == "0" || v == "false" || v == "no"); }

// Applies one flag's value; false when the value is malformed.
bool Apply(AppSettings& s, const std::string& name, const std::string& v, std::string& err) {
  // strtod leaves `end` at the first character it could not use, so "12x" fails on the 'x'. Empty
  // text needs its own test: there `end` already points at the terminator and the result would
  // pass as 0.
  auto number = [&](double& out) {
    char* end = nullptr;
    out = std::strtod(v.c_str(), &end);
    if (v.empty() || *end) {
      err = name + " needs a number, got '" + v + "'";
      return false;
    }
    return true;
  };
  double d = 0;
  // When a number fails to parse, `number` has already set err; the err.empty() tests add the
  // range message only when parsing worked. So "--width abc" reports that a number is needed and
  // "--width 50" that it is too small.
  if (name == "--data-dir") s.data_dir = v;
  else if (name == "--pictures-dir") s.pictures_dir = v;
  else if (name == "--dev") s.dev = Truthy(v);
  else if (name == "--headless") s.headless = Truthy(v);
  else if (name == "--mute") s.mute = Truthy(v);
  else if (name == "--scene") s.scene = v;
  else if (name == "--advance") { if (!number(d) || d < 0) return err.empty() ? (err = "--advance must be >= 0", false) : false; s.advance_sec = d; }
  else if (name == "--screenshot") s.screenshot = v;
  else if (name == "--exit-after-first-frame") s.exit_after_first_frame = Truthy(v);
  else if (name == "--width") { if (!number(d) || d < 90) return err.empty() ? (err = "--width too small", false) : false; s.width = static_cast<int>(d); }
  else if (name == "--height") { if (!number(d) || d < 160) return err.empty() ? (err = "--height too small", false) : false; s.height = static_cast<int>(d); }
  else if (name == "--ad-gap") { if (!number(d) || d < 0) return err.empty() ? (err = "--ad-gap must be >= 0", false) : false; s.ad_gap_sec = d; }
  else if (name == "--ad-cap") { if (!number(d) || d < 0 || d > 1000 || d != static_cast<int>(d)) return err.empty() ? (err = "--ad-cap must be a whole number from 0 to 1000", false) : false; s.ad_cap_per_hour = static_cast<int>(d); }
  else if (name == "--content-url") s.game.content_base = v;
  else if (name == "--promo-url") s.game.promo_url = v;
  else if (name == "--news-url") s.game.news_url = v;
  else if (name == "--check-url") s.game.check_url = v;
  else if (name == "--policy-url") s.game.policy_url = v;
  else if (name == "--social-url") s.game.social_url = v;
  else if (name == "--leaderboard-url") s.game.leaderboard_url = v;
  while (!s.game.content_base.empty() && s.game.content_base.back() == '/') s.game.content_base.pop_back();
  return true;
}

}  // namespace

std::string HelpText() {
  std::ostringstream o;
  o << "Vellora - the game hub for fans of Vellora\n\nusage: vellora [options]\n\n";
  for (const Flag& f : kFlags) {
    std::string left = std::string("  ") + f.name + (f.arg ? std::string(" ") + f.arg : "");
    o << left;
    // Pads to column 28. The longest entry, --exit-after-first-frame, takes 26 with its indent and
    // so gets two spaces; one of 28 or more would run into its help text.
    for (size_t i = left.size(); i < 28; ++i) o << ' ';
    o << f.help;
    if (f.env) o << " [" << f.env << "]";
    o << "\n";
  }
  return o.str();
}

// `settings` is filled only at the very end, so each early return leaves it empty: exit code 2 for
// bad input, 0 for --help.
ParseResult ParseSettings(const std::vector<std::string>& args, EnvLookup env) {
  ParseResult r;
  AppSettings s;
  std::string err;
  // Set by either pass, so a width from the environment and a height from an argument count as
  // both given, and neither is derived.
  bool height_given = false, width_given = false;
  // Environment first, flags override.
  for (const Flag& f : kFlags) {
    if (!f.env) continue;
    const char* v = env ? env(f.env) : nullptr;
    if (!v) continue;
    // A switch's text is reduced to "1" or "0" first; a valued flag passes its text on as it is,
    // even when empty.
    if (!Apply(s, f.name, f.arg ? v : (Truthy(v) ? "1" : "0"), err)) {
      r.exit_code = 2;
      r.message = err + " (from " + f.env + ")";
      return r;
    }
    height_given |= std::string(f.name) == "--height";
    width_given |= std::string(f.name) == "--width";
  }
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i], value;
    const size_t eq = a.find('=');
    bool inline_value = false;
    // Splits at the first '=', so a value may itself contain '='.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      inline_value = true;
    }
    const Flag* flag = nullptr;
    for (const Flag& f : kFlags)
      if (a == f.name) flag = &f;
    if (!flag) {
      r.exit_code = 2;
      r.message = "unknown option '" + args[i] + "'\n\n" + HelpText();
      return r;
    }
    if (a == "--help") {
      r.message = HelpText();
      return r;
    }
    // The next argument is taken as the value whatever it looks like, even with leading dashes. A
    // switch takes a value only through '=', which lets "--dev=0" undo VELLORA_DEV=1.
    if (flag->arg && !inline_value) {
      if (i + 1 >= args.size()) {
        r.exit_code = 2;
        r.message = a + " needs " + flag->arg;
        return r;
      }
      value = args[++i];
    } else if (!flag->arg && !inline_value) {
      value = "1";
    }
    if (!Apply(s, a, value, err)) {
      r.exit_code = 2;
      r.message = err;
      return r;
    }
    height_given |= a == "--height";
    width_given |= a == "--width";
  }
  // The check, promotion, news and policy addresses follow the content
  // server unless given on their own.
  {
    // Works on a copy, so that addresses given explicitly are not overwritten; just the four below
    // are copied back.
    GameSettings derived = s.game;
    derived.UseContentServer(s.game.content_base);
    // Asks whether the flag was supplied, not whether its value differs from a default, so an
    // address deliberately set to empty stays empty.
    auto given = [&](const char* flag) {
      for (const Flag& f : kFlags)
        if (std::string(f.name) == flag && f.env && env && env(f.env)) return true;
      for (const std::string& a : args)
        if (a == flag || a.rfind(std::string(flag) + "=", 0) == 0) return true;
      return false;
    };
    if (!given("--check-url")) s.game.check_url = derived.check_url;
    if (!given("--promo-url")) s.game.promo_url = derived.promo_url;
    if (!given("--news-url")) s.game.news_url = derived.news_url;
    if (!given("--policy-url")) s.game.policy_url = derived.policy_url;
  }
  // Keep the phone shape when only one side is given.
  if (width_given && !height_given) s.height = s.width * 16 / 9;
  // Multiplying first matters in integer arithmetic: a height of 1280 gives 1280 * 9 / 16 = 720,
  // while 9 / 16 alone would be 0.
  if (height_given && !width_given) s.width = s.height * 9 / 16;
  r.settings = s;
  return r;
}

}  // namespace vellora
