// Buttons click when tapped, quietly, across scenes; the play field and
// buttons with their own sound do not.
#include <gtest/gtest.h>

#include "app/headless/test_app.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "engine/ui/widgets.h"
#include "games/arcade/razi/razi.h"
#include "widgets/button_click.h"

namespace {
using vellora::ButtonClick;
using vellora::TestApp;

int ClicksPlaying(TestApp& app, const ve::AudioClip* click) {
  int n = 0;
  for (const auto& v : app.app().audio().Voices()) n += v.clip == click ? 1 : 0;
  return n;
}

TEST(ButtonClick, ATappedButtonClicksQuietlyAndThePlayFieldStaysSilent) {
  TestApp::Options o;
  o.software_video = false;
  TestApp app(o);
  auto* sound = dynamic_cast<ButtonClick*>(app.engine().Get<ve::ButtonSound>());
  ASSERT_NE(sound, nullptr);
  ASSERT_NE(sound->clip(), nullptr) << "the packaged click is missing";
  const ve::AudioClip* click = sound->clip().get();
  EXPECT_LE(sound->volume, 0.5f);

  ASSERT_TRUE(app.Load("GM0"));
  auto* ctrl = app.engine().FindComponent<vellora::DownControl>();
  for (int i = 0; i < 20 && ctrl->currentState != vellora::DownState::Ready; ++i) app.Frames(1);
  // Holding on the play field turns the blocks, without a click.
  app.PointerDown({100, 900});
  app.Frames(3);
  app.PointerUp({100, 900});
  app.Frames(1);
  EXPECT_EQ(ctrl->currentState, vellora::DownState::Playing);
  EXPECT_EQ(ClicksPlaying(app, click), 0);

  // A button with its own sound stays silent: here Quit, which leaves.
  ve::GameObject* quit = app.engine().FindAny("BtnQuit");
  ASSERT_NE(quit, nullptr);
  quit->GetComponent<ve::Button>()->tapSound = false;
  ASSERT_TRUE(app.Tap("BtnQuit"));
  app.Frames(2);
  EXPECT_EQ(ClicksPlaying(app, click), 0);

  // The hub's buttons click too; the click is short.
  ASSERT_TRUE(app.Tap("Accept"));
  app.Frames(2);
  EXPECT_EQ(ClicksPlaying(app, click), 1);
  app.Advance(0.5);
  EXPECT_EQ(ClicksPlaying(app, click), 0);
}

}  // namespace
