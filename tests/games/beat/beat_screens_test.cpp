// Feel The Beat on the software renderer: the list, the download dialog,
// play under way and the result, written to build/screenshots/.
#include <cmath>

#include "beat_fixture.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace beat_test {
namespace {

// Drives the real scene on the software renderer and saves a picture at each stage, while its
// checks read widget state and layout rather than the pictures' contents. Songs go into the folder
// before the scene opens, so their rows can be played at once. Each step relies on the screen the
// previous one left.
class BeatScreens : public Beat {
 protected:
  bool WantPixels() const override { return true; }
};

TEST_F(BeatScreens, ListDownloadPlayAndResult) {
  PutSong(21);
  PutSong(19);
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_TRUE(app->Screenshot("beat_list.png"));

  ASSERT_TRUE(server.Control("rate=300000"));
  lib->PickASong(20);
  app->alerts().Press(0);
  ASSERT_TRUE(Until([&] { return lib->_DProgress->value() > 3; }, 200000));
  // How far the bar got depends on how fast loopback ran meanwhile; the
  // picture is of the dialog, so the bar is pinned where it first passed.
  lib->_DProgress->SetValue(3, false);
  EXPECT_TRUE(app->Screenshot("beat_download.png"));
  ASSERT_TRUE(app->Tap("Cancel"));

  ASSERT_TRUE(app->Tap("Item 21"));
  ASSERT_TRUE(Until([&] { return play->wePlaying; }));
  app->Advance(0.5);
  EXPECT_TRUE(app->Screenshot("beat_banner.png"));
  // Play on with a few taps so a judgement and the combo show.
  const int frames = static_cast<int>((2.5 + play->theTimingNode[3] + 0.05) / app->frameSeconds());
  for (int f = 0; f < frames; ++f) {
    for (int lane = 0; lane < 4; ++lane) {
      auto* c = play->_TheCatchers[lane];
      if (c->IHaveFriend && std::fabs(c->currentORB->transform().position().y - c->transform().position().y) < 0.05f)
        app->Tap("Pad" + std::to_string(lane));
    }
    app->Frames(1);
  }
  EXPECT_EQ(app->Text("tapQuality"), "PERFECT");
  EXPECT_TRUE(app->Screenshot("beat_play.png"));
  ASSERT_TRUE(app->Tap("Pause"));
  EXPECT_TRUE(app->Screenshot("beat_paused.png"));
  ASSERT_TRUE(app->Tap("Resume"));
  app->Advance(1.6);  // the count to go on
  ASSERT_FALSE(play->paused());
  play->_EndTime = play->SongTime();
  app->Advance(0.8);
  ASSERT_TRUE(app->Shown("_Over"));
  EXPECT_EQ(app->Text("Accuracy").rfind("ACCURACY ", 0), 0u) << app->Text("Accuracy");
  EXPECT_TRUE(app->Screenshot("beat_result.png"));
  ASSERT_TRUE(app->Tap("Songs"));
  ASSERT_TRUE(app->Tap("Timing"));
  EXPECT_TRUE(app->Screenshot("beat_timing.png"));
}

// The title banner's two lines never cover each other while they slide in.
TEST_F(BeatScreens, BannerTitleAndSingerNeverOverlap) {
  PutSong(21);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(app->Tap("Item 21"));
  ASSERT_TRUE(Until([&] { return play->wePlaying; }));
  auto label_rect = [&](const char* name) {
    return app->Find(name)->GetComponentInChildren<ve::Text>(true)->gameObject().GetComponent<ve::RectTransform>()
        ->ScreenRect();
  };
  bool shot = false;
  for (int f = 0; f < 200 && app->Shown("_PrePlay"); ++f) {
    app->Frames(1);
    const ve::Rect a = label_rect("_PPSong"), b = label_rect("_PPSinger");
    // Vertical gap, negative on overlap: tops 100 and 130 with heights 40 and 30 give 130 - 140 =
    // -10.
    const float gap = std::max(a.y, b.y) - std::min(a.y + a.h, b.y + b.h);
    EXPECT_GE(gap, 0) << "frame " << f;
    if (!shot && f > 150) shot = app->Screenshot("beat_banner_settled.png");
  }
}

}  // namespace
}  // namespace beat_test
