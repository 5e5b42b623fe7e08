// Where a link goes is read from its parsed scheme, host and port.
#include <gtest/gtest.h>

#include "core/game_settings.h"
#include "engine/platform/url.h"

namespace {

TEST(Url, SiteIsTheParsedHostNotAPrefix) {
  const char* site = "https://vellora.example.org";
  struct Case {
    const char* url;
    bool on_site;
  } cases[] = {
      {"https://vellora.example.org", true},
      {"https://vellora.example.org/news/1?x=2#top", true},
      {"HTTPS://Vellora.Example.ORG/a", true},
      {"https://vellora.example.org:443/a", true},
      {"https://vellora.example.org./a", true},
      {"https://vellora.example.org.evil.com/x", false},
      {"https://vellora.example.org@evil.com/x", false},
      {"https://evil.com/?https://vellora.example.org", false},
      {"https://evil.com#vellora.example.org", false},
      {"https://evil.com\\@vellora.example.org/", false},
      {"https://vellora.example.org:8443/a", false},
      {"http://vellora.example.org/a", false},
      {"https://vellora.example.organic.com/", false},
      {"https://sub.vellora.example.org/", false},
      {"javascript://vellora.example.org/%0aalert(1)", false},
      {"https:///vellora.example.org", false},
      {"https://vellora.example.org:99999/", false},
      {"https://vellora.example.org /", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ve::IsOnSite(c.url, site), c.on_site) << c.url;
}

TEST(Url, PartsAndRefusals) {
  auto u = ve::ParseWebUrl("http://user:pw@[::1]:8080/p?q");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "http");
  EXPECT_EQ(u->host, "::1");
  EXPECT_EQ(u->port, 8080);
  EXPECT_EQ(u->rest, "/p?q");
  for (const char* bad : {"", "ftp://host/", "http:/host", "http://", "http://:80/", "http://ho st/", "http://[::1/",
                          "http://host:x/", "http://h\xc3\xa9.org/", "file:///etc/passwd"})
    EXPECT_FALSE(ve::ParseWebUrl(bad)) << bad;
}

TEST(Url, OnlyTheContentServersOwnAddressesAreRebased) {
  vellora::GameSettings g;
  g.content_base = "http://127.0.0.1:9000";
  EXPECT_EQ(g.Rebase("http://127.0.0.1:8642/vellora/rewards/rw1.jpg"), "http://127.0.0.1:9000/vellora/rewards/rw1.jpg");
  EXPECT_EQ(g.Rebase("http://127.0.0.1:8642"), "http://127.0.0.1:9000");
  for (const char* other : {"http://127.0.0.1:86420/x", "http://127.0.0.1:8642.evil.com/x", "https://127.0.0.1:8642/x",
                            "http://evil.com/http://127.0.0.1:8642/x", "http://127.0.0.1:8642@evil.com/x"})
    EXPECT_EQ(g.Rebase(other), other) << other;
}

}  // namespace
