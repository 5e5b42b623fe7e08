// Cross-promotion and news banners on the hub, end to end against the local
// content server, plus the list and feed readers on hand-made input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../engine/platform/picture_fixtures.h"
#include "app/app.h"
#include "app/headless/test_app.h"
#include "engine/ui/rect_transform.h"
#include "core/my_common.h"
#include "engine/ui/ui.h"
#include "engine/core/engine.h"
#include "engine/platform/recording_services.h"
#include "engine/platform/url.h"
#include "engine/scene/game_object.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"
#include "engine/ui/graphics.h"

#include <SDL.h>
#include "promo/my_promotion.h"
#include "../hub/thread_allocs.h"

namespace fs = std::filesystem;
using vellora::LocalContentServer;
using vellora::MyAd;
using vellora::MyPromotion;
using vellora::TestApp;

namespace {

const char* kPages[3] = {"_CTNCasual", "_CTNGoodies", "_CTNOnline"};

class PromoHub : public ::testing::Test {
 protected:
  LocalContentServer server;
  std::unique_ptr<TestApp> app;

  void SetUp() override {
    ASSERT_TRUE(server.ok());
    if (!fs::exists(std::string(VELLORA_BUILD_DIR) + "/served/promo/list.json"))
      GTEST_SKIP() << "promotion content is not in this build's served/";
  }
  void Open(int saved_show_count = -1) {
    TestApp::Options o;
    o.content_url = server.url();
    app = std::make_unique<TestApp>(o);
    app->store().SetInt("PolicyAccept", 1000);
    app->store().SetInt("GameIsUnlocked", 1);
    if (saved_show_count >= 0) app->store().SetInt(MyPromotion::_CRKeyShow, saved_show_count);
    app->store().Flush();
    ASSERT_TRUE(app->Load("Home"));
    app->Frames(2);
    if (app->Shown("DailyDialog")) app->Tap("BtnCloseDaily");
    ASSERT_NE(Promo(), nullptr);
    // Loopback transfers run in real time: give each frame a moment.
    ASSERT_TRUE(Until([&] { return Promo()->crossDone() && Promo()->newsDone() && Promo()->photoLoadsRunning() == 0; }));
  }
  MyPromotion* Promo() {
    ve::GameObject* o = app->engine().FindAny(vellora::MyCommon::_PromoObjectName);
    return o ? o->GetComponent<MyPromotion>() : nullptr;
  }
  bool Until(const std::function<bool()>& done, int max_frames = 4000) {
    for (int i = 0; i < max_frames; ++i) {
      if (done()) return true;
      app->Frames(1);
      usleep(500);
    }
    return done();
  }
  // Opens a tile page (its banner asks for an item) and returns its banner.
  MyAd* ShowPage(int g) {
    if (!app->Tap("BtnGroup" + std::to_string(g))) return nullptr;
    app->Frames(1);
    ve::GameObject* page = app->Find(kPages[g]);
    return page ? page->GetComponentInChildren<MyAd>() : nullptr;
  }
  void Back() {
    app->PressKey(SDLK_ESCAPE);
    app->Frames(1);
  }
  std::string Note(MyAd* ad) {
    return ad->_BannerNote->gameObject().activeSelf() ? ad->_BannerNote->text : std::string();
  }
};

TEST_F(PromoHub, BannersRotateNewsNewsNewsGameAndTapsOpenTheLink) {
  Open();
  MyPromotion* p = Promo();
  ASSERT_TRUE(p->_initedCross);
  ASSERT_TRUE(p->_initedNews);
  EXPECT_EQ(p->_CRAdCode.size(), 4u);
  EXPECT_EQ(p->_NewsTitles.size(), 6u);
  EXPECT_EQ(p->_NewsTitles[2], "\"Seven Doors to Summer\" returns with a second season");
  EXPECT_EQ(p->_NewsThumbs[0], "http://127.0.0.1:8642/news/n0.jpg");
  // The article opens on the server the game talks to, as its picture loads from it.
  EXPECT_EQ(p->_NewsLinks[0], server.url() + "/news/n0.html");
  // The first game's picture is loaded at start; no news picture yet.
  EXPECT_NE(p->_CRPhotos[0], nullptr);
  EXPECT_EQ(p->_NewsPhotos[0], nullptr);

  const std::vector<std::string> want = {"MELOPA NEWS", "MELOPA NEWS", "MELOPA NEWS", "FREE MELOPA GAME",
                                         "MELOPA NEWS", "MELOPA NEWS", "FREE MELOPA GAME"};
  for (size_t i = 0; i < want.size(); ++i) {
    // The next article's picture loads in the background; a shot taken while
    // it is still on the way would depend on the machine's speed.
    ASSERT_TRUE(Until([&] { return p->photoLoadsRunning() == 0; }));
    MyAd* ad = ShowPage(int(i % 3));
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(Note(ad), want[i]) << "request " << i;
    const bool game = want[i] == "FREE MELOPA GAME";
    EXPECT_EQ(ad->_BannerGame->activeSelf(), game);
    EXPECT_EQ(ad->_BannerNews->activeSelf(), !game);
    if (i == 0) {
      // The first article has no picture yet: its frame shows a sign, not a blank image.
      EXPECT_TRUE(ad->_NewsThumb->texture == nullptr);
      EXPECT_FALSE(ad->_NewsThumb->gameObject().activeSelf());
      EXPECT_EQ(ad->_NewsTitls->text, p->_NewsTitles[0]);
      const size_t before = app->links().opened.size();
      ASSERT_TRUE(app->Tap("BannerView"));
      app->Frames(1);
      ASSERT_GT(app->links().opened.size(), before);
      EXPECT_EQ(app->links().opened.back().url, p->_NewsLinks[0]);
      EXPECT_FALSE(app->links().opened.back().in_app);  // not a device build
    }
    if (i == 3) {
      EXPECT_EQ(ad->myURL, "https://apps.example.com/app/starbakery/id1000001");
      EXPECT_NE(ad->_GamePicture->texture, nullptr);
      EXPECT_TRUE(ad->_GamePicture->gameObject().activeSelf());
      // Shown in its own colours, not tinted by the frame's colour.
      EXPECT_EQ(ad->_GamePicture->color.r, 1.0f);
      EXPECT_EQ(ad->_GamePicture->color.g, 1.0f);
      EXPECT_EQ(ad->_GamePicture->color.b, 1.0f);
      // Big enough to read: a 16:5 game picture gets most of the screen's width.
      auto* rt = ad->gameObject().GetComponent<ve::RectTransform>();
      ASSERT_NE(rt, nullptr);
      const ve::Vec2 box{rt->size().x - 12, rt->size().y - 42};
      const float tw = static_cast<float>(ad->_GamePicture->texture->width());
      const float th = static_cast<float>(ad->_GamePicture->texture->height());
      EXPECT_GE(std::min(box.x, box.y * tw / th), 560.0f) << box.x << " x " << box.y;
      EXPECT_EQ(app->store().GetInt(MyPromotion::_CRKeyShow, -1), 1);
    }
    app->Screenshot("promo_banner_" + std::to_string(i) + ".png");
    Back();
  }
  EXPECT_EQ(p->allShowCount, 7);
  EXPECT_EQ(app->store().GetInt(MyPromotion::_CRKeyShow, -1), 2);

  // Coming back to the hub keeps the one promotion object: nothing is fetched again.
  ASSERT_TRUE(app->Load("Home"));
  app->Frames(2);
  EXPECT_EQ(Promo(), p);
  EXPECT_EQ(p->allShowCount, 7);
}

TEST_F(PromoHub, PictureBombsLeaveTheBannersWithoutPictures) {
  // A game's picture and every news picture promise 30000 x 30000 pixels.
  vellora::ServedCopy served;
  ASSERT_TRUE(served.ok());
  ASSERT_TRUE(served.Put("promo/banner0.png", fixtures::PngDeclaring(30000, 30000)));
  for (int i = 0; i < 6; ++i)
    ASSERT_TRUE(served.Put("news/n" + std::to_string(i) + ".jpg", fixtures::JpegDeclaring(30000, 30000)));
  LocalContentServer bombs(served.root());
  ASSERT_TRUE(bombs.ok());
  TestApp::Options o;
  o.content_url = bombs.url();
  app = std::make_unique<TestApp>(o);
  app->store().SetInt("PolicyAccept", 1000);
  app->store().SetInt("GameIsUnlocked", 1);
  ASSERT_TRUE(app->Load("Home"));
  // The hub itself, all of its text made, is not what is measured; the
  // pictures are only asked for and decode in the frames that follow.
  app->app().ui().FinishPreparing();
  const long before = fixtures::PeakRssKb();
  app->Frames(2);
  if (app->Shown("DailyDialog")) app->Tap("BtnCloseDaily");
  ASSERT_TRUE(Until([&] { return Promo()->crossDone() && Promo()->newsDone() && Promo()->photoLoadsRunning() == 0; }));
  MyPromotion* p = Promo();
  ASSERT_TRUE(p->_initedNews);
  EXPECT_EQ(p->_CRPhotos[0], nullptr);
  MyAd* ad = ShowPage(0);
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(Note(ad), "MELOPA NEWS");
  ASSERT_TRUE(Until([&] { return p->photoLoadsRunning() == 0; }));
  for (const auto& photo : p->_NewsPhotos) EXPECT_EQ(photo, nullptr);
  EXPECT_LT(fixtures::PeakRssKb() - before, fixtures::kBombGrowthKb);
  app.reset();  // its connections close before the server goes
}

TEST_F(PromoHub, SavedIndexPastTheListStartsOverAndTheLastGameWraps) {
  Open(5);  // 5 with 4 games
  MyPromotion* p = Promo();
  EXPECT_EQ(p->_ShowCRCount, 0);
  p->_ShowCRCount = 3;  // the last game next
  p->allShowCount = 3;
  MyAd* ad = ShowPage(0);
  ASSERT_NE(ad, nullptr);
  EXPECT_EQ(Note(ad), "FREE MELOPA GAME");
  EXPECT_EQ(p->_ShowCRCount, 0);
  EXPECT_EQ(app->store().GetInt(MyPromotion::_CRKeyShow, -1), 0);
}

TEST_F(PromoHub, UnreachableFeedLeavesNewsEmptyButGamesStillShow) {
  ASSERT_TRUE(server.Control("fail=/feed&status=500"));
  Open();
  MyPromotion* p = Promo();
  EXPECT_FALSE(p->_initedNews);
  EXPECT_TRUE(p->_initedCross);
  for (int i = 0; i < 4; ++i) {
    MyAd* ad = ShowPage(i % 3);
    ASSERT_NE(ad, nullptr);
    if (i < 3) {
      EXPECT_EQ(Note(ad), "");
      EXPECT_FALSE(ad->_BannerNews->activeSelf());
      const size_t before = app->links().opened.size();
      ad->pickMe();  // an empty banner does nothing
      EXPECT_EQ(app->links().opened.size(), before);
    } else {
      EXPECT_EQ(Note(ad), "FREE MELOPA GAME");
    }
    Back();
  }
}

TEST_F(PromoHub, FailingServerLeavesEveryBannerEmpty) {
  ASSERT_TRUE(server.Control("fail=/&status=503"));
  Open();
  EXPECT_FALSE(Promo()->_initedNews);
  EXPECT_FALSE(Promo()->_initedCross);
  for (int i = 0; i < 4; ++i) {
    MyAd* ad = ShowPage(i % 3);
    ASSERT_NE(ad, nullptr);
    EXPECT_EQ(Note(ad), "");
    EXPECT_FALSE(ad->iHaveLink);
    Back();
  }
  EXPECT_TRUE(app->links().opened.empty());
  EXPECT_FALSE(app->alerts().Current());  // failures are silent
}

TEST(PromoReaders, PictureAddressFromDescription) {
  struct Case {
    const char* desc;
    const char* want;
  } cases[] = {
      {"<img src=\"http://a.example/p.jpg?resize=150,150\" />", "http://a.example/p.jpg"},
      {"<img src='https://a.example/q.png?resize=150' />", "https://a.example/q.png"},
      {"<img src=\"http://a.example/p.jpg\" />", ""},       // no ?resize=150
      {"?resize=150 then <img src=\"x\">", ""},             // the cut ends before it starts
      {"<img src=\"?resize=150\">", ""},                    // empty span
      {"no picture", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vellora::ThumbFromDescription(c.desc), c.want) << c.desc;
}

TEST(PromoReaders, BadListsAndFeedsAreRefused) {
  std::vector<vellora::CrossEntry> games;
  EXPECT_TRUE(vellora::ParsePromoList(R"([{"AdCode":"a","ImageLink":"b","Android":"c","iOS":"d"}])", games));
  EXPECT_EQ(games.size(), 1u);
  for (const char* bad : {"", "[]", "{}", "not json", R"([{"AdCode":"a","ImageLink":"b","Android":"c"}])",
                          R"([{"AdCode":1,"ImageLink":"b","Android":"c","iOS":"d"}])", R"([1])"}) {
    EXPECT_FALSE(vellora::ParsePromoList(bad, games)) << bad;
    EXPECT_TRUE(games.empty());
  }

  std::vector<vellora::NewsArticle> news;
  EXPECT_TRUE(vellora::ParseNewsFeed(
      "<?xml version=\"1.0\"?><rss><channel><title>x</title><item><title>A &amp; B</title><link>http://l.example/1</link>"
      "<description><![CDATA[<img src=\"http://p.example/1.jpg?resize=150\">]]></description></item></channel></rss>",
      news));
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].title, "A & B");
  EXPECT_EQ(news[0].thumb, "http://p.example/1.jpg");
  for (const char* bad : {"", "<html></html>", "<rss><channel></channel></rss>",
                          "<rss><channel><item><title>t</title><link>l</link></item></channel></rss>",
                          "<rss><channel><item><title>t</title>", "<!DOCTYPE rss [<!ENTITY x \"y\">]><rss/>",
                          "<rss><channel><item><title>&bogus;</title><link>l</link><description>d</description></item>"
                          "</channel></rss>"}) {
    EXPECT_FALSE(vellora::ParseNewsFeed(bad, news)) << bad;
    EXPECT_TRUE(news.empty());
  }
  EXPECT_EQ(MyPromotion::ReCheckTheShowCount(2, 3), 2);
  EXPECT_EQ(MyPromotion::ReCheckTheShowCount(3, 3), 0);
}

TEST(PromoReaders, FeedEntitiesDocumentTypesAndDepthAreBounded) {
  auto feed = [](const std::string& title, const std::string& before = "") {
    return before + "<rss><channel><item><title>" + title +
           "</title><link>http://l.example/1</link><description>d</description></item></channel></rss>";
  };
  std::vector<vellora::NewsArticle> news;
  ASSERT_TRUE(vellora::ParseNewsFeed(feed("&#x41;&#66;&lt;<![CDATA[&bogus; <b>]]>"), news));
  EXPECT_EQ(news[0].title, "AB<&bogus; <b>") << "character references decoded, CDATA as it stands";

  std::string deep = "<rss><channel><item><title>t</title><link>l</link><description>d</description>";
  for (int i = 0; i < 70; ++i) deep += "<x>";
  for (int i = 0; i < 70; ++i) deep += "</x>";
  deep += "</item></channel></rss>";
  const std::string laughs =
      "<!DOCTYPE rss [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
  for (const std::string& bad : {feed("&c;", laughs), feed("&x;", "<!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"),
                                 feed("t", "<!DOCTYPE rss SYSTEM \"http://evil.example/rss.dtd\">"), feed("&#0;"),
                                 feed("&#x110000;"), feed("&#;"), feed("&amp"), deep,
                                 feed("t") + "<rss><channel></channel></rss>"}) {
    EXPECT_FALSE(vellora::ParseNewsFeed(bad, news)) << bad.substr(0, 80);
    EXPECT_TRUE(news.empty());
  }
}

TEST(PromoLinks, TheMakersSiteIsKnownByItsHostNotByItsFirstCharacters) {
  const std::string& site = vellora::MyAd::kMakerSite;
  EXPECT_TRUE(ve::IsOnSite(site + "/news/1", site));
  for (const std::string& other : {site + ".evil.com/x", site + "@evil.com/x", site + ":8443/x",
                                   "https://evil.com/" + site})
    EXPECT_FALSE(ve::IsOnSite(other, site)) << other;
}

TEST_F(PromoHub, ShortOrUnsafeLinksAreNotOpened) {
  Open();
  MyAd* ad = ShowPage(0);
  ASSERT_NE(ad, nullptr);
  const size_t opened = app->links().opened.size();
  ad->iHaveLink = true;
  ad->myURL = "http://a.b";  // 10 characters: ignored
  ad->pickMe();
  EXPECT_TRUE(app->links().refused.empty());
  // Other schemes from the feed are refused by the link service.
  for (const char* link : {"javascript:alert(1)//xxxxxxxx", "file:///etc/passwd"}) {
    ad->myURL = link;
    ad->pickMe();
  }
  EXPECT_EQ(app->links().opened.size(), opened);
  EXPECT_EQ(app->links().refused.size(), 2u);
}


// The device's links decide where a banner goes: a game's banner links to
// the device's own store, and the maker's pages open inside the game only
// where it has a browser of its own.
TEST_F(PromoHub, BannerLinksFollowTheDevicesStoreAndBrowser) {
  struct Device {
    const char* name;
    bool in_app_browser;
    ve::AppStore store;
  };
  for (const Device& d : {Device{"desktop", false, ve::AppStore::Apple}, Device{"android", true, ve::AppStore::Google},
                          Device{"iphone", true, ve::AppStore::Apple}}) {
    SCOPED_TRACE(d.name);
    app.reset();
    Open();
    app->links().in_app_browser = d.in_app_browser;
    app->links().device_store = d.store;
    MyPromotion* p = Promo();
    ASSERT_NE(p->_CRAndroid[0], p->_CRiOS[0]);
    MyAd* ad = nullptr;
    for (int i = 0; i < 4; ++i) {  // news, news, news, then the first game
      ASSERT_TRUE(Until([&] { return p->photoLoadsRunning() == 0; }));
      if (ad) Back();
      ad = ShowPage(i % 3);
      ASSERT_NE(ad, nullptr);
    }
    ASSERT_TRUE(ad->_BannerGame->activeSelf());
    EXPECT_EQ(ad->myURL, d.store == ve::AppStore::Google ? p->_CRAndroid[0] : p->_CRiOS[0]);

    for (const std::string& url : {MyAd::kMakerSite + "/news/1", std::string("https://news.example.com/a/1")}) {
      ad->myURL = url;
      ad->iHaveLink = true;
      ad->pickMe();
      ASSERT_FALSE(app->links().opened.empty());
      EXPECT_EQ(app->links().opened.back().url, url);
      EXPECT_EQ(app->links().opened.back().in_app, d.in_app_browser && url.starts_with(MyAd::kMakerSite)) << url;
    }
  }
}

// A picture comes once per run: after a round of every article and game the
// banners show them from memory, with no request, and showing an article
// allocates nothing on the game thread.
TEST_F(PromoHub, PicturesComeOnceAndShowingAnArticleAllocatesNothing) {
  Open();
  MyPromotion* p = Promo();
  const int rounds = int(p->_NewsTitles.size() + p->_CRAdCode.size()) + 3;
  for (int i = 0; i < rounds; ++i) {
    ASSERT_TRUE(Until([&] { return p->photoLoadsRunning() == 0; }));
    ASSERT_NE(ShowPage(i % 3), nullptr);
    Back();
  }
  ASSERT_TRUE(Until([&] { return p->photoLoadsRunning() == 0; }));
  for (size_t k = 0; k < p->_NewsPhotos.size(); ++k) EXPECT_NE(p->_NewsPhotos[k], nullptr) << "article " << k;
  for (size_t k = 0; k < p->_CRPhotos.size(); ++k) EXPECT_NE(p->_CRPhotos[k], nullptr) << "game " << k;
  const std::vector<ve::TexturePtr> news = p->_NewsPhotos;

  MyAd* ad = ShowPage(0);
  ASSERT_NE(ad, nullptr);
  SKIP_WITHOUT_ALLOC_COUNT();
  for (int i = 0; i < 8; ++i) {
    p->allShowCount = 1;  // an article's turn
    const int k = p->_ShowNewsCount;
    const long long before = hubtest::ThreadAllocs();
    p->CallToShowPromotion(*ad);
    EXPECT_EQ(hubtest::ThreadAllocs() - before, 0) << "article " << k;
    EXPECT_EQ(p->photoLoadsRunning(), 0) << "a picture already here is fetched again";
    EXPECT_EQ(ad->_NewsThumb->texture, news[k]);
    EXPECT_EQ(ad->_NewsTitls->text, p->_NewsTitles[k]);
    EXPECT_EQ(ad->myURL, p->_NewsLinks[k]);
  }
  EXPECT_EQ(p->_NewsPhotos, news);
}

// An article's picture arriving is drawn into a texture made with the hub
// and shown by the part holding it: fetching, decoding and handing one over
// allocates nothing on the game thread.
TEST_F(PromoHub, APictureArrivingAllocatesNothing) {
  Open();
  MyPromotion* p = Promo();
  MyAd* ad = ShowPage(0);
  ASSERT_NE(ad, nullptr);
  app->app().ui().FinishPreparing();  // the hub's hidden pages are otherwise made over its first frames
  app->Frames(2);
  SKIP_WITHOUT_ALLOC_COUNT();
  int arrived = 0;
  for (size_t round = 0; round <= p->_NewsTitles.size(); ++round) {
    ASSERT_TRUE(Until([&] { return p->photoLoadsRunning() == 0; }));
    p->allShowCount = 1;  // an article's turn; the next article's picture is fetched
    const long long before = hubtest::ThreadAllocs();
    p->CallToShowPromotion(*ad);
    const bool fetching = p->photoLoadsRunning() > 0;
    ASSERT_TRUE(Until([&] { return p->photoLoadsRunning() == 0; }));
    EXPECT_EQ(hubtest::ThreadAllocs() - before, 0) << "round " << round;
    arrived += fetching;
  }
  EXPECT_GT(arrived, 0) << "every picture was here before the stretch";
  for (size_t k = 0; k < p->_NewsPhotos.size(); ++k) {
    ASSERT_NE(p->_NewsPhotos[k], nullptr) << "article " << k;
    EXPECT_EQ(p->_NewsPhotos[k]->width(), MyPromotion::kNewsPictureSide);
    const ve::Rect part = p->NewsPictureRect(int(k));
    EXPECT_GT(part.w, 0) << "article " << k;
    EXPECT_LE(part.w, MyPromotion::kNewsPictureSide);
  }
  // The banner draws the part of the texture with the picture.
  p->allShowCount = 1;
  const int k = p->_ShowNewsCount;
  p->CallToShowPromotion(*ad);
  EXPECT_EQ(ad->_NewsThumb->texture, p->_NewsPhotos[k]);
  EXPECT_EQ(ad->_NewsThumb->src_px, p->NewsPictureRect(k));
}

}  // namespace
