#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/settings.h"

namespace {
using vellora::ParseSettings;

std::map<std::string, std::string> g_env;
const char* FakeEnv(const char* k) {
  auto it = g_env.find(k);
  return it == g_env.end() ? nullptr : it->second.c_str();
}

TEST(Settings, FlagsOverrideEnvironmentAndKeepThePhoneShape) {
  g_env = {{"VELLORA_DATA_DIR", "/env/data"}, {"VELLORA_DEV", "1"}, {"VELLORA_CONTENT_URL", "http://h:1/"}};
  auto r = ParseSettings({"--data-dir", "/flag/data", "--width=540", "--headless", "--scene", "GM5"}, FakeEnv);
  ASSERT_TRUE(r.settings) << r.message;
  EXPECT_EQ(r.settings->data_dir, "/flag/data");
  EXPECT_TRUE(r.settings->dev);
  EXPECT_TRUE(r.settings->headless);
  EXPECT_EQ(r.settings->scene, "GM5");
  EXPECT_EQ(r.settings->width, 540);
  EXPECT_EQ(r.settings->height, 960);
  EXPECT_EQ(r.settings->game.content_base, "http://h:1") << "trailing slash dropped";
  g_env.clear();
}

TEST(Settings, HelpAndErrors) {
  g_env.clear();
  auto help = ParseSettings({"--help"}, FakeEnv);
  EXPECT_FALSE(help.settings);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.message.find("--data-dir"), std::string::npos);
  EXPECT_NE(help.message.find("VELLORA_DATA_DIR"), std::string::npos);
  for (auto args : std::vector<std::vector<std::string>>{{"--bogus"}, {"--advance"}, {"--advance", "x"}, {"--width", "3"}}) {
    auto r = ParseSettings(args, FakeEnv);
    EXPECT_FALSE(r.settings) << args[0];
    EXPECT_EQ(r.exit_code, 2);
  }
}

}  // namespace
