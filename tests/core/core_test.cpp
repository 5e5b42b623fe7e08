// The shared vocabulary: star rating, advert pacing, the single-cycle
// shuffles, saved values, the day stamp, packaged songs (and songs fetched
// on demand) and navigation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <set>
#include <vector>

#include "app/headless/test_app.h"
#include "core/game_settings.h"
#include "core/my_common.h"
#include "core/my_utils.h"
#include "core/randomize_global.h"
#include "engine/audio/audio_clip.h"
#include "engine/core/engine.h"
#include "engine/audio/audio.h"
#include "engine/res/resources.h"
#include "engine/seq/seq.h"
#include "engine/store/store.h"
#include "games/quiz/song_guess/song_guess.h"
#include "games/round_control.h"
#define VELLORA_ALLOC_COUNT_ONLY
#include "common/alloc_counter.h"

namespace {

using vellora::MyCommon;
using vellora::MyUtils;
using vellora::RandomizeGlobal;
using vellora::SongsOnDemand;
using vellora::TestApp;

TEST(Stars, ThresholdsByGame) {
  struct Case {
    int game, score, stars;
  };
  // Rows sit on both sides of a limit where they can: game 4 gets no star at 34999 and its first
  // at 35000. A score below zero, as for game 3, gives no star.
  const Case cases[] = {
      {0, 4, 0},      {0, 5, 1},      {0, 14, 1},     {0, 15, 2},     {0, 44, 2},     {0, 45, 3},
      {0, 1000, 3},   {3, -7, 0},     {4, 34999, 0},  {4, 35000, 1},  {4, 39999, 1},  {4, 40000, 2},
      {4, 55999, 2},  {4, 56000, 3},  {5, 9, 0},      {5, 10, 1},     {5, 25, 2},     {6, 59, 2},
      {6, 60, 3},     {7, 2, 0},      {7, 3, 1},      {8, 7, 2},      {9, 13, 2},     {9, 14, 3},
      {10, 5, 1},     {10, 45, 3},    {11, 15, 2},    {11, 44, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MyUtils::CalculateBestStar(c.game, c.score), c.stars) << "game " << c.game << " score " << c.score;
}

TEST(Stars, BestStarsAreSavedPerGame) {
  TestApp app;
  EXPECT_EQ(MyUtils::GetBestStarOfAGame(5), 0);
  MyUtils::SaveBestStar(5, 2);
  EXPECT_EQ(MyUtils::GetBestStarOfAGame(5), 2);
  // Each game has its own key, the name with the game's number at the end, so saving for game 5
  // leaves game 6 at 0.
  EXPECT_EQ(MyUtils::GetBestStarOfAGame(6), 0);
  app.Restart();  // flushed at once
  EXPECT_EQ(app.store().GetInt("BestStarOfTheGame5", -1), 2);
}

TEST(AdPacing, EveryThirdRequestOfARunPasses) {
  TestApp app;  // a new run starts the count again
  std::vector<bool> got;
  for (int i = 0; i < 9; ++i) got.push_back(MyUtils::ShoudShowTheAd());
  // Requests 3, 6 and 9 pass and the others are refused.
  EXPECT_EQ(got, (std::vector<bool>{false, false, true, false, false, true, false, false, true}));
  app.Restart();
  EXPECT_FALSE(MyUtils::ShoudShowTheAd());
}

// Every element moves, and the moves form one cycle through all positions.
bool SingleCycle(const std::vector<int>& perm) {
  // Nothing can move in a list of none or one, so those count as a cycle.
  if (perm.size() < 2) return true;
  size_t at = 0, steps = 0;
  // Follows the positions from 0 until it is back at 0. {1, 2, 0} goes 0, 1, 2, 0 in three steps,
  // which equals the size; {1, 0, 2} is back after two, so position 2 was left out. The values
  // must be valid indexes. The limit on steps ends a walk that never returns to 0, such as {1, 1},
  // which stops at three steps and fails.
  do {
    at = static_cast<size_t>(perm[at]);
    ++steps;
  } while (at != 0 && steps <= perm.size());
  return steps == perm.size();
}

TEST(Shuffle, AlwaysOneCycleThroughAllPositions) {
  TestApp app;
  // Starts at 2, since a single element has nowhere to go; 93 is the length of the song list.
  for (int n : {2, 3, 4, 7, 10, 93}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<int> a = RandomizeGlobal::CreatAnSimpleIntArray(n);
      std::vector<int>& same = RandomizeGlobal::ShuffleInt(a);
      ASSERT_EQ(&same, &a);  // in place
      ASSERT_TRUE(SingleCycle(a)) << "n " << n;
      for (int i = 0; i < n; ++i) ASSERT_NE(a[i], i);
    }
  }
}

// Three elements have six orders, but the unchanged one and the three plain swaps leave something
// in place. That leaves the two rotations, and 200 rounds make missing one of them practically
// impossible.
TEST(Shuffle, ThreeElementsGiveOnlyTheTwoRotations) {
  TestApp app;
  std::set<std::vector<int>> seen;
  for (int round = 0; round < 200; ++round) {
    std::vector<int> a{0, 1, 2};
    seen.insert(RandomizeGlobal::ShuffleInt(a));
  }
  EXPECT_EQ(seen, (std::set<std::vector<int>>{{1, 2, 0}, {2, 0, 1}}));
}

TEST(Shuffle, SmallAndCopyingForms) {
  TestApp app;
  EXPECT_TRUE(RandomizeGlobal::CreatAnSimpleIntArray(0).empty());
  std::vector<int> empty, one{7};
  EXPECT_TRUE(RandomizeGlobal::ShuffleInt(empty).empty());
  EXPECT_EQ(RandomizeGlobal::ShuffleInt(one), std::vector<int>{7});

  const std::vector<int> pair{4, 9};
  // Two elements have just one order in which both move, so the exact result can be expected
  // whatever the random source gives.
  EXPECT_EQ(RandomizeGlobal::ShuffleListInt(pair), (std::vector<int>{9, 4}));
  std::vector<std::string> names{"a", "b"};
  EXPECT_EQ(RandomizeGlobal::shuffleStringArray(names), (std::vector<std::string>{"b", "a"}));

  const std::vector<std::string> list{"w", "x", "y", "z"};
  const std::vector<std::string> before = list;
  std::vector<std::string> out = RandomizeGlobal::shuffleListString(list);
  EXPECT_EQ(list, before);  // the list given keeps its order
  for (size_t i = 0; i < list.size(); ++i) EXPECT_NE(out[i], list[i]);
  // The list given is in alphabetical order, so sorting the result must bring it back; this shows
  // that no element was lost or doubled.
  std::sort(out.begin(), out.end());
  EXPECT_EQ(out, before);
}

// The quizzes build each question over reused lists. Those forms must give
// the answers the copying forms give for the same seed, and once warm make
// no allocation: titles longer than the short-string size, one title held
// by two songs, and lists shorter than the options asked for.
TEST(Shuffle, ReusingFormsMatchTheCopyingOnesAndStopAllocating) {
  const std::vector<std::string> titles = {
      "A long title well past the short-string size", "Rain", "Rain", "Another quite long song title here",
      "Night drive", "Z", "The last of the long titles in the list"};
  // The slice of shuffled wrong titles to use: the first one taken and the most to take.
  struct Case {
    size_t from, count;
  };
  // {0, 0} leaves the right title alone in the list; a count of 20 asks for more than the seven
  // titles can supply, so the slice ends with the list.
  const Case cases[] = {{0, 4}, {1, 3}, {0, 0}, {0, 20}, {1, 20}};
  // The reference: drop the right title, shuffle the rest, take the slice, add the right title and
  // shuffle again. The filter compares text, so with "Rain" both copies go and five titles remain,
  // not six.
  auto copying = [&](const std::string& right, Case c) {
    std::vector<std::string> others;
    for (const std::string& t : titles)
      if (t != right) others.push_back(t);
    const std::vector<std::string> wrong = RandomizeGlobal::shuffleListString(others);
    std::vector<std::string> list{right};
    for (size_t i = c.from; i < wrong.size() && i < c.from + c.count; ++i) list.push_back(wrong[i]);
    return RandomizeGlobal::shuffleListString(list);
  };
  // Declared outside the lambda so that their storage lives on from one question to the next; as
  // locals they would allocate again each time.
  std::vector<std::string> others, list;
  // Follows the copying form step by step. Both shuffles must draw in the same order and over
  // lists of the same length, or equal seeds would give different answers.
  auto reusing = [&](const std::string& right, Case c) {
    RandomizeGlobal::OthersInto(titles, right, others);
    RandomizeGlobal::shuffleStringArray(others);
    RandomizeGlobal::ListInto(list, right, others, c.from, c.count);
    RandomizeGlobal::shuffleStringArray(list);
  };
  {
    TestApp app;
    for (const Case& c : cases)
      for (size_t q = 0; q < titles.size(); ++q) {
        // The source is seeded again before each form, so both see the same run of random numbers.
        app.engine().random().Seed(40 + q);
        const std::vector<std::string> want = copying(titles[q], c);
        app.engine().random().Seed(40 + q);
        reusing(titles[q], c);
        ASSERT_EQ(list, want) << "from " << c.from << " count " << c.count << " right " << titles[q];
      }
    std::vector<int> ints{5, 6, 7, 8}, out;
    app.engine().random().Seed(3);
    const std::vector<int> want = RandomizeGlobal::ShuffleListInt(ints);
    app.engine().random().Seed(3);
    RandomizeGlobal::ShuffleListIntInto(ints, out);
    EXPECT_EQ(out, want);
    std::vector<std::string> sout;
    app.engine().random().Seed(4);
    const std::vector<std::string> swant = RandomizeGlobal::shuffleListString(titles);
    app.engine().random().Seed(4);
    RandomizeGlobal::shuffleListStringInto(titles, sout);
    EXPECT_EQ(sout, swant);
  }
  // No engine (and none of its threads) from here: the fallback source.
  const Case quiz{0, 3};
  // Lets the lists and their strings grow to the sizes they need before the count is taken.
  for (int warm = 0; warm < 2; ++warm)
    for (const std::string& t : titles) reusing(t, quiz);
  // Thirty-five questions follow, five rounds of seven titles, and the count must not move by even
  // one.
  const long long before = bench::Allocations();
  for (int round = 0; round < 5; ++round)
    for (const std::string& t : titles) reusing(t, quiz);
  EXPECT_EQ(bench::Allocations(), before);
}

TEST(Shuffle, DrawsFromTheEngineRandomSource) {
  // Builds a new app for each call, so nothing but the seed can carry over between runs.
  auto run = [](uint64_t seed) {
    TestApp::Options o;
    o.seed = seed;
    TestApp app(o);
    std::vector<int> a = RandomizeGlobal::CreatAnSimpleIntArray(10);
    return RandomizeGlobal::ShuffleInt(a);
  };
  EXPECT_EQ(run(5), run(5));
  // Seeds 5 and 6 are fixed, so this is repeatable and not a matter of luck, but a change to the
  // generator or the shuffle could make the two orders agree.
  EXPECT_NE(run(5), run(6));
}

TEST(SavedValues, ReadsNeverWriteAndBooleansAreOneAndZero) {
  TestApp app;
  EXPECT_EQ(MyUtils::GetSaveInt("Nope", 42), 42);
  EXPECT_FALSE(app.store().HasKey("Nope"));
  MyUtils::UpdateSaveInt("Zero", 0);
  // A stored 0 is a value like any other and must not be mistaken for a missing key, which would
  // give 99.
  EXPECT_EQ(MyUtils::GetSaveInt("Zero", 99), 0);
  EXPECT_EQ(MyUtils::GetSaveString("NoText", "def"), "def");
  EXPECT_FALSE(app.store().HasKey("NoText"));

  app.store().SetInt("Two", 2);
  // Only a stored 1 reads as true; 2 does not, although it is not zero.
  EXPECT_FALSE(MyUtils::GetBool("Two"));
  EXPECT_FALSE(MyUtils::GetBool("Absent"));
  EXPECT_TRUE(MyUtils::GetBool("Absent", true));
  EXPECT_FALSE(app.store().HasKey("Absent"));

  // A boolean is there at once, but only reaches the disk with a flush.
  EXPECT_TRUE(MyUtils::SetBool("Flag", true));
  EXPECT_TRUE(MyUtils::GetBool("Flag"));
  EXPECT_EQ(app.store().GetInt("Flag", -1), 1);
  // The result is true here as well, so it is not the value that was stored.
  EXPECT_TRUE(MyUtils::SetBool("Flag", false));
  // A stored false wins over a default of true.
  EXPECT_FALSE(MyUtils::GetBool("Flag", true));

  MyUtils::UpdateSaveString("Text", "hello");
  app.Restart();
  EXPECT_EQ(MyUtils::GetSaveString("Text", ""), "hello");
  EXPECT_EQ(MyUtils::GetSaveInt("Zero", 99), 0);
}

TEST(DayStamp, LocalDateWithLeadingZeros) {
  TestApp::Options o;
  // One minute before midnight on 5 March 2027, with months counted from 1.
  o.now = {2027, 3, 5, 23, 59, 0, 0};
  TestApp app(o);
  EXPECT_EQ(MyUtils::CheckDate(), "20270305");
  EXPECT_EQ(MyUtils::CheckDate(), MyUtils::CheckDate());
  // 23:59:00 plus 61 seconds is 00:00:01 on the next day, so the stamp must follow the app's clock
  // rather than the machine's.
  app.clock().AdvanceSeconds(61);
  EXPECT_EQ(MyUtils::CheckDate(), "20270306");
}

TEST(Paths, CacheFolderIsThePrivateFolderPlusSavedCache) {
  TestApp app;
  const std::string folder = MyUtils::NameOfCacheFolder();
  // The path ends in a slash, so a file name can be added to it directly.
  EXPECT_EQ(folder, app.app().gameSettings().data_dir + "/SavedCache/");
}

TEST(Songs, PackagedClipsByNumberAndNoneOutsideTheTable) {
  TestApp app;
  EXPECT_EQ(MyCommon::SongList().size(), 93u);
  // Songs are numbered 0 to 92, so 93 is the first number past the end; both sides of the range
  // give nullptr.
  EXPECT_EQ(MyUtils::ASongFromResource(93), nullptr);
  EXPECT_EQ(MyUtils::ASongFromResource(-1), nullptr);
  // The checks above need no clips and have run by now; only the one below depends on them.
  if (!MyUtils::ASongFromResource(0)) GTEST_SKIP() << "song clips are not in this build's res/";
  EXPECT_NE(MyUtils::ASongFromResource(92), nullptr);
}

TEST(Tables, GameNamesAndMembers) {
  const auto& g = MyCommon::_ListGameNames();
  // The position in this table is the game's number, so a new name in the middle would shift those
  // after it.
  ASSERT_EQ(g.size(), 12u);
  EXPECT_EQ(g[0], "Razi zivu dad oraru");
  EXPECT_EQ(g[5], "Song Guess");
  EXPECT_EQ(g[10], "Eyes, Noses, Lips");
  EXPECT_EQ(g[11], "Feel The Beat");
  ASSERT_EQ(MyCommon::_Members().size(), 7u);
  EXPECT_EQ(MyCommon::SongList()[8], MyCommon::SongList()[48]);  // one title, two songs
}

TEST(Navigation, ReplayHomeAndQuitKeepThePlayedGame) {
  TestApp app;
  int builds = 0;
  // Small scenes are enough here; the counter is shared by both, so it shows each time either one
  // is built.
  app.engine().RegisterScene("Home", 0, [&](ve::Engine& e) { ++builds; e.CreateObject("H"); });
  // Home holds index 0, so game 3 sits at scene index 4.
  app.engine().RegisterScene("GM3", 4, [&](ve::Engine& e) {
    ++builds;
    e.CreateObject("Quit").AddComponent<vellora::GameScreens>();
  });
  ASSERT_TRUE(app.Load("GM3"));
  // A handle is kept instead of the pointer because the object goes away with its scene, and a
  // handle can still be asked whether it is alive.
  const ve::ObjectHandle first = app.engine().Find("Quit")->handle();
  MyUtils::replayScene();
  // The scene change is read only after a frame has run, here and after each request below.
  app.Frames(1);
  EXPECT_EQ(app.engine().activeSceneName(), "GM3");
  // One build from the load and one from the replay.
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(MyCommon::Get().playingGame, 3);
  ve::GameObject* fresh = app.engine().Find("Quit");
  ASSERT_NE(fresh, nullptr);
  EXPECT_FALSE(first.Alive());  // fresh objects, not the old ones
  fresh->GetComponent<vellora::GameScreens>()->ClickQuit();
  app.Frames(1);
  EXPECT_EQ(app.engine().activeSceneIndex(), 0);
  MyUtils::toAScene("GM3");
  app.Frames(1);
  EXPECT_EQ(app.engine().activeSceneName(), "GM3");
}

// Songs fetched one clip at a time (the browser build): the quiz asks for
// the clip it will play while its start card is up, its question waits for
// the clip instead of running silent, and a clip that cannot come counts as
// missing (the question goes on without it) and is not asked for again.
std::vector<int> g_asked;
// Stands in for the fetcher but delivers nothing: a clip lands only when the test reports it
// through Arrived.
void RecordAsk(int song) { g_asked.push_back(song); }

TEST(SongsOnDemand, AQuizAsksForItsClipAndPlaysItWhenItLands) {
  namespace fs = std::filesystem;
  TestApp::Options o;
  o.software_video = false;
  TestApp app(o);
  // Everything packaged but the songs, whose folder is empty.
  const fs::path packaged = fs::path(VELLORA_BUILD_DIR) / "res";
  // The process id keeps test runs going on at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("vellora-songs-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "Song");
  for (const auto& entry : fs::directory_iterator(packaged))
    if (entry.path().filename() != "Song") fs::create_symlink(entry.path(), root / entry.path().filename());
  ve::Resources res(root.string());
  ve::Resources* was = app.engine().Get<ve::Resources>();
  app.engine().Set<ve::Resources>(&res);
  g_asked.clear();
  SongsOnDemand::Set(&RecordAsk);
  // The engine holds only a pointer to res, so the earlier one must be back before res goes. The
  // guard is declared after res and therefore runs first, also when an ASSERT leaves the test
  // early.
  ve::ScopeGuard restore([&] {
    SongsOnDemand::Set(nullptr);
    app.engine().Set<ve::Resources>(was);
    fs::remove_all(root);
  });
  // Puts the real clip into the empty song folder, as a finished download would.
  auto place = [&](int song) {
    const std::string name = "m" + std::to_string(song) + ".mp3";
    fs::copy_file(packaged / "Song" / name, root / "Song" / name, fs::copy_options::overwrite_existing);
  };

  ASSERT_TRUE(app.Load("GM5"));
  app.Frames(2);
  auto* quiz = app.engine().FindComponent<vellora::SongQuiz>();
  ASSERT_NE(quiz, nullptr);
  // Asked for behind the start card, once.
  ASSERT_EQ(g_asked.size(), 1u);
  const int first = g_asked[0];
  ASSERT_TRUE(app.Tap("Play"));
  app.Frames(2);
  EXPECT_EQ(quiz->currentSong(), first);
  // Waiting for the clip does not block the player: an answer can be picked already.
  EXPECT_TRUE(quiz->canPick);
  EXPECT_TRUE(quiz->waitingForClip()) << "the question must wait for its clip, not run silent";
  EXPECT_FALSE(quiz->mPlayer->isPlaying());
  // The next question's clip is asked for ahead, each song only once.
  EXPECT_EQ(std::set<int>(g_asked.begin(), g_asked.end()).size(), g_asked.size());
  EXPECT_GE(g_asked.size(), 2u);

  // The file has to be in place before Arrived reports success, since the clip is to play one
  // frame later.
  place(first);
  SongsOnDemand::Arrived(first, true);
  app.Frames(1);
  EXPECT_FALSE(quiz->waitingForClip());
  ASSERT_TRUE(quiz->mPlayer->isPlaying());
  // Playing is not enough; the name shows that it is the clip of the song asked for.
  EXPECT_NE(quiz->mPlayer->clip()->name().find("/Song/m" + std::to_string(first) + ".mp3"), std::string::npos);

  // The next one cannot come: its question goes on without it.
  const int next = g_asked[1];
  SongsOnDemand::Arrived(next, false);
  // The options are shuffled, so the button to tap is found by comparing its text with the right
  // title.
  const int r = [&] {
    for (size_t i = 0; i < quiz->_OptionsText.size(); ++i)
      if (quiz->_OptionsText[i] == quiz->_CorrectName) return static_cast<int>(i);
    return 0;
  }();
  app.Tap("Answer" + std::to_string(r));
  // Long enough after the answer for the next question to be up, which the following check
  // confirms.
  app.Advance(0.45);
  ASSERT_EQ(quiz->currentSong(), next);
  EXPECT_FALSE(quiz->waitingForClip());
  EXPECT_FALSE(quiz->mPlayer->isPlaying());
  // Exactly one request, made ahead of the question; the failure did not lead to a second.
  EXPECT_EQ(std::count(g_asked.begin(), g_asked.end(), next), 1);
}

TEST(SongsOnDemand, WithoutAFetcherEveryPackagedClipIsThere) {
  TestApp app;
  SongsOnDemand::Set(nullptr);
  // The first song, one from the middle and the last, whose number is the size less one.
  for (int song : {0, 5, static_cast<int>(MyCommon::SongList().size()) - 1}) {
    EXPECT_TRUE(SongsOnDemand::Have(song));
    EXPECT_NE(MyUtils::ASongFromResource(song), nullptr) << song;
  }
}

TEST(Links, RewardLinksRebaseOntoTheConfiguredServer) {
  vellora::GameSettings s;
  s.content_base = "http://127.0.0.1:9999";
  // Only the default server's part of the address is replaced; the path stays as it was, and a
  // link to another host comes back unchanged.
  EXPECT_EQ(s.Rebase("http://127.0.0.1:8642/vellora/rewards/rw3.jpg"), "http://127.0.0.1:9999/vellora/rewards/rw3.jpg");
  EXPECT_EQ(s.Rebase("https://elsewhere.example/a.jpg"), "https://elsewhere.example/a.jpg");
}

}  // namespace
