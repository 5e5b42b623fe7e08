// A new game, added as the checklist in ARCHITECTURE.md says: one row of the
// games' table and one scene registration, nothing else. The hub gives it a
// tile, the tile opens its scene, its round ends on the shared end panel,
// which rates it on the row's thresholds, and the tile shows the stars.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "content/games.h"
#include "core/my_utils.h"
#include "engine/scene/game_object.h"
#include "engine/seq/seq.h"
#include "engine/ui/builder.h"
#include "engine/ui/graphics.h"
#include "games/scene_kit.h"
#include "hub/end_game.h"
#include "hub/home_item.h"
#include "hub_fixture.h"
#include "widgets/escape_quit.h"

namespace {

using namespace hubtest;

constexpr int kId = 12;
constexpr content::GameRow kTapTheNote{kId,          "GM12",         "Tap The Note", content::HubGroup::Arcade, 5,
                                       {4, 8, 12},   true,           "Leaderboard12", "Music/tap_the_note",
                                       "Images/tile12", 0x5ac8fa};

// The round: Play starts 30 s on the clock, each tap on the note scores one.
class NoteRound : public ve::Component {
 public:
  ve::GameObject* pregame = nullptr;
  ve::GameObject* over = nullptr;
  int score = 0;
  bool playing = false;

  void ClickPlay() {
    if (pregame) pregame->SetActive(false);
    playing = true;
    StartSequence("Round", Round());
  }
  void ClickNote() { score += playing; }

 private:
  ve::Seq Round() {
    co_await ve::Wait(30);
    playing = false;
    over->SetActive(true);
    over->GetComponent<vellora::EndGame>()->showTheOver(score);
  }
};

void BuildTapTheNote(ve::Engine& e) {
  namespace kit = vellora::scene_kit;
  namespace ui = ve::ui;
  ve::GameObject& canvas = ui::NewCanvas(e, "Canvas");
  kit::Backdrop(e, canvas, kit::Glow::Top(0, -40, 520, vellora::style::kPink.WithAlpha(0.1f)),
                kit::Glow::Low(0, 120, 520, vellora::style::kCoral.WithAlpha(0.07f)));
  auto& round = e.CreateObject("NoteRound").AddComponent<NoteRound>();
  ve::GameObject& quit = kit::Header(e, canvas, "Tap The Note", [] { vellora::MyUtils::toHome(); });
  ve::GameObject& note = ui::NewButton(e, "Note", canvas, ui::Center(0, 0, 200, 200), "\xE2\x99\xAA",
                                       vellora::style::kPink, vellora::style::kInk, 100, 80);
  note.GetComponent<ve::Button>()->AddListener([&round] { round.ClickNote(); });
  round.pregame = &kit::PregameCard(e, canvas,
                                    {.title = "Tap The Note",
                                     .subtitle = "Tap every note before it lands",
                                     .rules = {"30 seconds on the clock"},
                                     .bestKey = std::string(content::LeaderboardKey(kId)),
                                     .onPlay = [&round] { round.ClickPlay(); },
                                     .glyph = "\xE2\x99\xAA"});
  const kit::EndScreen end = kit::EndPanel(e, canvas, "Tap The Note");
  round.over = end.over;
  vellora::AddEscapeQuit(e, {&quit, end.home});
}

// What a newcomer adds: the row and the scene's registration; and a player
// past the entrance quiz whose first mission today is the new game.
void AddTheGame(TestApp& app) {
  ASSERT_TRUE(content::AddGameRow(kTapTheNote));
  app.engine().RegisterScene(std::string(kTapTheNote.scene), 40, BuildTapTheNote);
  SeedPlayer(app, true);
  app.store().SetInt("MissionGameID_0", kId);
  app.store().SetInt("MissionGameID_1", 3);
  app.store().SetInt("MissionGameID_2", 7);
  app.store().SetString("LastDayMissionsCreated", vellora::MyUtils::CheckDate());
  app.store().Flush();
}

class NewGame : public ::testing::Test {
 protected:
  void SetUp() override { AddTheGame(app); }
  void TearDown() override { content::DropAddedGameRows(); }

  int EarnedStarsOnTile() {
    auto* item = app.Find("Tile" + std::to_string(kId))->GetComponent<vellora::HomeItem>();
    int earned = 0;
    for (ve::Image* s : item->myStars) earned += s->color == item->cForStar[1];
    return earned;
  }

  TestApp app{TestApp::Options::WithoutPixels()};
};

TEST_F(NewGame, ItsRowGivesItATileASceneStarsAndTheEndPanel) {
  OpenHub(app);
  CloseDaily(app);
  // Its tile sits on its group's page, and the group counts it.
  ve::GameObject* subtitle = app.Find("BtnGroup0")->FindChild("Subtitle");
  ASSERT_NE(subtitle, nullptr);
  EXPECT_EQ(subtitle->GetComponent<ve::Text>()->text, "6 quick games");
  ASSERT_TRUE(app.Tap("BtnGroup0"));
  ASSERT_TRUE(app.Shown("Tile" + std::to_string(kId)));
  EXPECT_EQ(app.Text("TileName" + std::to_string(kId)), "Tap The Note");
  EXPECT_EQ(EarnedStarsOnTile(), 0);

  // The tile opens the scene named in the row.
  ASSERT_TRUE(app.Tap("Tile" + std::to_string(kId)));
  app.Frames(2);
  ASSERT_EQ(app.engine().activeSceneName(), "GM12");
  EXPECT_EQ(vellora::MyCommon::Get().playingGame, kId);
  EXPECT_EQ(app.Text("_TxtPreBest"), "best: 0");

  // Nine notes: two stars on this row's thresholds (4, 8, 12).
  ASSERT_TRUE(app.Tap("Play"));
  for (int i = 0; i < 9; ++i) ASSERT_TRUE(app.Tap("Note"));
  app.Advance(30.5);
  ASSERT_TRUE(app.Shown("_Over"));
  auto* panel = app.Find("_Over")->GetComponentInChildren<vellora::EndGame>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->lastStars(), 2);
  EXPECT_EQ(app.Text("_TxtEndScore"), "score: 9");
  EXPECT_TRUE(app.Shown("_DLCompletion")) << "two stars in a mission game complete it";
  EXPECT_EQ(app.store().GetInt(std::string(kTapTheNote.leaderboard), 0), 9);
  EXPECT_EQ(app.store().GetInt("BestStarOfTheGame12", 0), 2);
  EXPECT_TRUE(Missions(app)->myCompletion[0]);

  // Home again: the tile shows the stars and the play.
  ASSERT_TRUE(app.Tap("BtnHome"));
  app.Frames(3);
  ASSERT_EQ(app.engine().activeSceneName(), "Home");
  CloseDaily(app);
  EXPECT_EQ(EarnedStarsOnTile(), 2);
  EXPECT_EQ(app.Text("TilePlayed" + std::to_string(kId)), "1 play");
}

TEST_F(NewGame, ItsRowMakesItAMissionCandidateAndNamesIt) {
  const auto ids = vellora::DailyMission::MissionGames();
  EXPECT_NE(std::find(ids.begin(), ids.end(), kId), ids.end());
  EXPECT_EQ(content::GameName(kId), "Tap The Note");
  EXPECT_EQ(vellora::MyUtils::CalculateBestStar(kId, 12), 3);
  EXPECT_EQ(vellora::MyUtils::CalculateBestStar(kId, 3), 0);
  // A row whose id is taken is refused: the shipped game keeps its own.
  content::GameRow clash = kTapTheNote;
  clash.id = 4;
  EXPECT_FALSE(content::AddGameRow(clash));
  EXPECT_EQ(content::GameName(4), "Angle Jump");
}

// Its tile takes the next place on its group's page, beside the others.
TEST(NewGameLook, ItsTileTakesTheNextPlaceOnItsPage) {
  TestApp app;
  AddTheGame(app);
  OpenHub(app);
  CloseDaily(app);
  ASSERT_TRUE(app.Tap("BtnGroup0"));
  app.Frames(2);
  EXPECT_TRUE(app.Screenshot("hub_group_arcade_new_game.png"));
  content::DropAddedGameRows();
}

}  // namespace
