// After warm-up a new question allocates nothing on the game thread, in
// every song quiz and the duel. Counted at the malloc level (operator new,
// C libraries, SDL) and per thread: opening and decoding clips belong on
// the clip and decode workers, which the count leaves out on purpose.
// Questions are asked by calling the games directly, so the sequences that
// pace them in play (their coroutine frames and names, made by the
// scheduler) stay out of the count; the frames that follow each question,
// with its clip playing, are counted whole.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "app/headless/test_app.h"
#include "engine/ui/ui.h"
#include "common/malloc_counter.h"
#include "core/my_common.h"
#include "engine/audio/audio.h"
#include "engine/core/engine.h"
#include "games/game_test.h"
#include "games/quiz/duel/duel.h"
#include "games/quiz/music_cocktail/music_cocktail.h"
#include "games/quiz/reverse_song/reverse_song.h"
#include "games/quiz/song_guess/song_guess.h"
#include "games/quiz/wheel_of_song/wheel_of_song.h"

namespace {
using vellora::TestApp;

// Whether the clip is song `song` from the songs folder.
bool IsSong(const ve::AudioClip* clip, int song) {
  return clip && clip->name().find("/Song/m" + std::to_string(song) + ".mp3") != std::string::npos;
}

// Asks `ask` for a question, then plays `frames` frames; warm-up rounds
// first, then the counted ones. Returns the counted allocations.
template <class Ask, class Check>
long long CountQuestions(TestApp& app, Ask ask, Check check, int frames) {
  constexpr int kWarm = 3, kCounted = 8;
  long long counted = 0;
  for (int q = 0; q < kWarm + kCounted; ++q) {
    const long long before = bench::ThreadAllocations();
    ask();
    app.Frames(frames);
    const long long made = bench::ThreadAllocations() - before;
    check(q);
    if (q >= kWarm) counted += made;
  }
  return counted;
}

TEST(QuizAllocations, SongGuessQuestion) {
  TestApp app(TestApp::Options::WithoutPixels());
  auto* quiz = vellora::OpenGame<vellora::SongQuiz>(app, "GM5");
  ASSERT_TRUE(quiz && app.Tap("Play"));
  auto ask = [&] {
    quiz->StopClip();
    quiz->qCount = (quiz->qCount + 1) % static_cast<int>(quiz->rdID.size());
    quiz->MakeAQuestion();
  };
  auto check = [&](int q) {
    ASSERT_TRUE(quiz->mPlayer->isPlaying()) << q;
    EXPECT_TRUE(IsSong(quiz->mPlayer->clip().get(), quiz->currentSong()));
  };
  EXPECT_EQ(CountQuestions(app, ask, check, 24), 0);
}

TEST(QuizAllocations, ReverseSongQuestion) {
  TestApp app(TestApp::Options::WithoutPixels());
  auto* rv = vellora::OpenGame<vellora::RVControl>(app, "GM9");
  auto* lib = app.engine().FindComponent<vellora::RVSongLib>();
  ASSERT_TRUE(rv && lib && app.Tap("Play"));
  app.Advance(1.5);  // the round intro
  auto ask = [&] { lib->callAQuestion(static_cast<int>(rv->answer.size())); };
  auto check = [&](int q) {
    ASSERT_NE(rv->mPlayer->clip(), nullptr) << q;
    EXPECT_TRUE(IsSong(rv->mPlayer->clip().get(), lib->currentSong()));
  };
  EXPECT_EQ(CountQuestions(app, ask, check, 24), 0);
}

TEST(QuizAllocations, WheelOfSongRound) {
  TestApp app(TestApp::Options::WithoutPixels());
  auto* lib = vellora::OpenGame<vellora::WHLib>(app, "GM8");
  ASSERT_TRUE(lib && lib->player());
  auto ask = [&] {
    lib->qCount += 1;
    lib->callPrepNext();
  };
  auto check = [&](int q) {
    ASSERT_NE(lib->player()->clip(), nullptr) << q;
    EXPECT_TRUE(IsSong(lib->player()->clip().get(), lib->currentSong()));
  };
  EXPECT_EQ(CountQuestions(app, ask, check, 24), 0);
}

TEST(QuizAllocations, DuelQuestion) {
  TestApp app(TestApp::Options::WithoutPixels());
  auto* ctl = vellora::OpenGame<vellora::MT_Control>(app, "Multi");
  auto* quiz = app.engine().FindComponent<vellora::MT_Question>();
  ASSERT_TRUE(ctl && quiz);
  ctl->ClickPreReady(0);
  ctl->ClickPreReady(1);
  app.Advance(3.5);  // the first countdown and question
  auto ask = [&] {
    quiz->Prefetch();
    app.Frames(1);
    quiz->CallCreate();
  };
  auto check = [&](int q) {
    ASSERT_TRUE(ctl->mPlayer->isPlaying()) << q;
    EXPECT_TRUE(IsSong(ctl->mPlayer->clip().get(), quiz->currentSong()));
  };
  EXPECT_EQ(CountQuestions(app, ask, check, 24), 0);
}

// Music Cocktail deals a round inside a sequence: the frame that starts it
// is left out (the scheduler's), every frame of the deal after it and of
// the three clips playing together is counted.
TEST(QuizAllocations, MusicCocktailDeal) {
  TestApp app(TestApp::Options::WithoutPixels());
  ASSERT_TRUE(app.Load("GM7"));
  app.Frames(2);
  app.app().ui().FinishPreparing();  // the first load's hidden labels are otherwise made over its first frames
  auto* game = app.engine().FindComponent<vellora::Cocktail>();
  ASSERT_TRUE(game);
  game->ClickPlay();
  const long long before = bench::ThreadAllocations();
  app.Advance(1.0);
  EXPECT_EQ(bench::ThreadAllocations() - before, 0);
  ASSERT_EQ(game->correctPicks.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(game->mPlayers[k]->isPlaying()) << k;
    ASSERT_NE(game->mPlayers[k]->clip(), nullptr) << k;
  }
}

}  // namespace
