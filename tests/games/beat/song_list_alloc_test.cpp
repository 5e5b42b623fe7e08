// The song list opened again (after a round, a download, the timing page)
// makes no heap allocation on the game thread: its rows are made with the
// scene and the folder is checked on the background thread into kept
// storage.
#include "beat_fixture.h"
#include "engine/render/video.h"
#include "games/play_allocs.h"

namespace beat_test {
namespace {

TEST_F(Beat, ReopeningTheListAllocatesNothing) {
  VELLORA_SKIP_UNLESS_COUNTING();
  PutSong(2);
  PutSong(6);
  PutBytes(4, 100);  // a leftover, removed by the first check
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_EQ(lib->_ListItems.size(), 22u);
  auto reopen = [&] {
    ctrl->ClickShowCollection();
    ASSERT_TRUE(Until([&] { return !lib->scanning(); }));
  };
  reopen();
  const auto c = vellora::play_allocs::During(*app, [&] {
    for (int i = 0; i < 3; ++i) reopen();
  });
  EXPECT_EQ(c.game(), 0) << c;
  for (int i = 0; i < 22; ++i) EXPECT_EQ(RowShowsPlay(i), i == 2 || i == 6) << i;
  EXPECT_FALSE(fs::exists(SongPath(4)));
}

// The first song of the scene: the download question (its alert drawn,
// then cancelled) and a song that is there, picked and played in, allocate
// nothing on the game thread: their texts and the play field's storage have
// room from the scene's load.
TEST_F(Beat, TheFirstSongAndTheDownloadQuestionAllocateNothing) {
  VELLORA_SKIP_UNLESS_COUNTING();
  PutSong(2);
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(Until([&] { return !lib->scanning(); }));
  auto draw = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      app->Frames(1);
      app->app().video().DrawFrame();
    }
  };
  const auto c = vellora::play_allocs::During(*app, [&] {
    lib->PickASong(5);
    draw(10);
    ASSERT_TRUE(app->alerts().IsShowing());
    ASSERT_TRUE(app->alerts().Press(1));  // "cancel"
    draw(2);
    lib->PickASong(2);
    ASSERT_TRUE(Until([&] { return play->wePlaying; }));
    draw(30);
  });
  EXPECT_EQ(c.game(), 0) << c;
  EXPECT_EQ(play->thePlayingSongID, 2);
  EXPECT_EQ(play->theNameOfTheSong, lib->_SongsNames[2]);
}

}  // namespace
}  // namespace beat_test
