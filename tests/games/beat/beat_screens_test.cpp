// Feel The Beat on the software renderer: the list, the download dialog,
// play under way and the result, written to build/screenshots/.
#include <cmath>

#include "beat_fixture.h"
#include "engine/ui/widgets.h"

namespace beat_test {
namespace {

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
  play->_EndTime = app->engine().time().time();
  app->Advance(0.8);
  ASSERT_TRUE(app->Shown("_Over"));
  EXPECT_TRUE(app->Screenshot("beat_result.png"));
}

}  // namespace
}  // namespace beat_test
