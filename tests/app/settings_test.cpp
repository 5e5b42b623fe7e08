/*
 * Checks how ParseSettings merges flags, environment values and defaults into one settings object,
 * and what it gives back when it refuses. Each test fills or clears the map g_env before its first
 * parse and passes FakeEnv as the lookup, so the real environment is not consulted through it. A
 * parse that succeeds has settings to read; one that does not carries an exit code and a message
 * instead. The last test also feeds the help text back into the parser, so the two have to change
 * together.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/settings.h"

namespace {
using vellora::ParseSettings;

std::map<std::string, std::string> g_env;
// Returns nullptr for a name that is not in the map, so an unset variable differs from an empty
// one. The pointer leads into the map's own string and holds only until that entry changes or
// g_env is cleared.
const char* FakeEnv(const char* k) {
  auto it = g_env.find(k);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(Settings, FlagsOverrideEnvironmentAndKeepThePhoneShape) {
  g_env = {{"VELLORA_DATA_DIR", "/env/data"}, {"VELLORA_DEV", "1"}, {"VELLORA_CONTENT_URL", "http://h:1/"}};
  // Both spellings of a value are used here: the next argument, and the part after an equals sign.
  auto r = ParseSettings({"--data-dir", "/flag/data", "--width=540", "--headless", "--scene", "GM5"}, FakeEnv);
  ASSERT_TRUE(r.settings) << r.message;
  EXPECT_EQ(r.settings->data_dir, "/flag/data");
  EXPECT_TRUE(r.settings->dev);
  EXPECT_TRUE(r.settings->headless);
  EXPECT_EQ(r.settings->scene, "GM5");
  EXPECT_EQ(r.settings->width, 540);
  // No height was given: 540 by 960 is a 9 to 16 shape.
  EXPECT_EQ(r.settings->height, 960);
  EXPECT_EQ(r.settings->game.content_base, "http://h:1") << "trailing slash dropped";
  g_env.clear();
}

// One content address carries the rest: the check, promotion, news and
// policy follow it (from the flag or the environment the play command sets),
// unless given on their own.
TEST(Settings, EveryAddressFollowsTheContentServer) {
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> args;
    std::string check, promo, news, policy;
  };
  const std::string p = "/promo/api?action=GetMyAd&self=dazarezavod";
  // The last row mixes sources: news comes from the environment and the check from its own flag,
  // kept with its trailing slash, while promotion and policy still follow port 9003.
  const Case cases[] = {
      {{}, {}, "http://127.0.0.1:8642/ping", "http://127.0.0.1:8642" + p, "http://127.0.0.1:8642/feed",
       "http://127.0.0.1:8642/policy.html"},
      {{}, {"--content-url", "http://127.0.0.1:9001/"}, "http://127.0.0.1:9001/ping", "http://127.0.0.1:9001" + p,
       "http://127.0.0.1:9001/feed", "http://127.0.0.1:9001/policy.html"},
      {{{"VELLORA_CONTENT_URL", "http://127.0.0.1:9002"}}, {}, "http://127.0.0.1:9002/ping",
       "http://127.0.0.1:9002" + p, "http://127.0.0.1:9002/feed", "http://127.0.0.1:9002/policy.html"},
      {{{"VELLORA_NEWS_URL", "http://news.test/rss"}},
       {"--content-url=http://127.0.0.1:9003", "--check-url", "http://check.test/"}, "http://check.test/",
       "http://127.0.0.1:9003" + p, "http://news.test/rss", "http://127.0.0.1:9003/policy.html"},
  };
  for (const Case& k : cases) {
    g_env = k.env;
    auto r = ParseSettings(k.args, FakeEnv);
    ASSERT_TRUE(r.settings) << r.message;
    const auto& g = r.settings->game;
    EXPECT_EQ(g.check_url, k.check);
    EXPECT_EQ(g.promo_url, k.promo);
    EXPECT_EQ(g.news_url, k.news);
    EXPECT_EQ(g.policy_url, k.policy);
    // Links written for the default server (news articles, reward photos) move too.
    EXPECT_EQ(g.Rebase("http://127.0.0.1:8642/news/a1.html"), g.content_base + "/news/a1.html");
  }
  g_env.clear();
}

TEST(Settings, HelpAndErrors) {
  g_env.clear();
  auto help = ParseSettings({"--help"}, FakeEnv);
  EXPECT_FALSE(help.settings);
  // Help yields no settings either, so the exit code is what tells it (0) from an error (2).
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.message.find("--data-dir"), std::string::npos);
  EXPECT_NE(help.message.find("VELLORA_DATA_DIR"), std::string::npos);
  // In order: an unknown flag, a missing value, a value that is not a number, and a number out of
  // range.
  for (auto args : std::vector<std::vector<std::string>>{{"--bogus"}, {"--advance"}, {"--advance", "x"}, {"--width", "3"}}) {
    auto r = ParseSettings(args, FakeEnv);
    EXPECT_FALSE(r.settings) << args[0];
    EXPECT_EQ(r.exit_code, 2);
  }
}

// The house adverts' frequency capping: realistic by default, settable, and
// only sensible values taken.
TEST(Settings, AdvertCapping) {
  g_env.clear();
  auto d = ParseSettings({}, FakeEnv);
  ASSERT_TRUE(d.settings);
  EXPECT_DOUBLE_EQ(d.settings->ad_gap_sec, 60);
  EXPECT_EQ(d.settings->ad_cap_per_hour, 6);
  // Zero has to count as a given value, once from the environment and once from a flag, and not
  // fall back to 60 and 6.
  g_env = {{"VELLORA_AD_GAP", "0"}};
  auto r = ParseSettings({"--ad-cap", "0"}, FakeEnv);
  ASSERT_TRUE(r.settings) << r.message;
  EXPECT_DOUBLE_EQ(r.settings->ad_gap_sec, 0);
  EXPECT_EQ(r.settings->ad_cap_per_hour, 0);
  g_env.clear();
  for (auto args : std::vector<std::vector<std::string>>{
           {"--ad-gap", "-1"}, {"--ad-gap", "soon"}, {"--ad-cap", "2.5"}, {"--ad-cap", "-3"}, {"--ad-cap", "99999"}})
    EXPECT_FALSE(ParseSettings(args, FakeEnv).settings) << args[0] << " " << args[1];
}

TEST(Settings, HelpListsEveryFlagAndEveryListedFlagParses) {
  g_env.clear();
  const std::string help = vellora::HelpText();
  // The flags the game and its tools depend on.
  for (const char* f : {"--data-dir", "--pictures-dir", "--dev", "--headless", "--mute", "--scene", "--advance",
                        "--screenshot", "--width", "--height", "--content-url", "--help"})
    EXPECT_NE(help.find(std::string("  ") + f + " "), std::string::npos) << f;
  // Every flag the help names is one the parser knows.
  size_t n = 0;
  // Matching the line break and the indent skips any "--" inside a description.
  for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
    const size_t b = at + 3, e = help.find_first_of(" \n", b);
    const std::string flag = help.substr(b, e - b);
    // Two spaces straight after the name mean the description starts there, so the flag stands
    // alone; anything else is taken as a value's placeholder.
    const bool takes_value = help.compare(e, 2, "  ") != 0;
    std::vector<std::string> args{flag};
    // A new flag that refuses "x" needs its own case here.
    if (takes_value) args.push_back(flag == "--advance" ? "1" : flag == "--width" ? "540" : flag == "--height" ? "960"
                     : flag == "--ad-gap" || flag == "--ad-cap" ? "3" : "x");
    auto r = ParseSettings(args, FakeEnv);
    EXPECT_TRUE(r.settings || (flag == "--help" && r.exit_code == 0)) << flag << ": " << r.message;
    ++n;
  }
  // Keeps the loop from passing when a changed help layout makes it find nothing.
  EXPECT_GE(n, 12u);
  auto r = ParseSettings({"--mute", "--dev"}, FakeEnv);
  ASSERT_TRUE(r.settings);
  EXPECT_TRUE(r.settings->mute);
  EXPECT_TRUE(r.settings->dev);
  g_env = {{"VELLORA_MUTE", "1"}};
  EXPECT_TRUE(ParseSettings({}, FakeEnv).settings->mute) << "environment fallback";
  // The value counts, not just the presence of the variable.
  g_env = {{"VELLORA_MUTE", "0"}};
  EXPECT_FALSE(ParseSettings({}, FakeEnv).settings->mute);
  g_env.clear();
}

}  // namespace
