// The song list opened again (after a round, a download, the timing page)
// makes no heap allocation on the game thread: its rows are made with the
// scene and the folder is checked on the background thread into kept
// storage.
#include "beat_fixture.h"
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

}  // namespace
}  // namespace beat_test
