/*
 * Holds the table that ties each scene's name and index to the function that builds it. GameScenes
 * only stores the builders and calls none of them; it returns a new vector each time, so a caller
 * may change its own copy freely.
 */
#include "app/scene_builders.h"

#include "games/arcade/angle_jump/angle_jump.h"
#include "games/arcade/hearty/hearty.h"
#include "games/arcade/jump_tap/jump_tap.h"
#include "games/beat/feel_the_beat.h"
#include "games/arcade/razi/razi.h"
#include "games/arcade/up_and_down/up_and_down.h"
#include "games/faces/faces.h"
#include "games/quiz/duel/duel.h"
#include "games/quiz/music_cocktail/music_cocktail.h"
#include "games/quiz/name_check/name_check.h"
#include "games/quiz/reverse_song/reverse_song.h"
#include "games/quiz/song_guess/song_guess.h"
#include "games/quiz/wheel_of_song/wheel_of_song.h"
#include "gallery/gallery_scene.h"
#include "hub/home_scene.h"

namespace vellora {

std::vector<SceneDef> GameScenes() {
  std::vector<SceneDef> list;
  // Indices run from 0 to 14 in list order. For the GM scenes the index is one more than the
  // number in the name: GM0 has 1 and GM11 has 12.
  list.push_back({"Home", 0, BuildHome});
  list.push_back({"GM0", 1, BuildRazi});
  list.push_back({"GM1", 2, BuildHearty});
  list.push_back({"GM2", 3, BuildJumpTap});
  list.push_back({"GM3", 4, BuildUpAndDown});
  list.push_back({"GM4", 5, BuildAngleJump});
  list.push_back({"GM5", 6, BuildSongGuess});
  list.push_back({"GM6", 7, BuildNameCheck});
  list.push_back({"GM7", 8, BuildMusicCocktail});
  list.push_back({"GM8", 9, BuildWheelOfSong});
  list.push_back({"GM9", 10, BuildReverseSong});
  list.push_back({"GM10", 11, BuildEyesNosesLips});
  list.push_back({"GM11", 12, BuildFeelTheBeat});
  list.push_back({"Multi", 13, BuildDuel});
  list.push_back({"Gallery", 14, BuildGallery});
  return list;
}

}  // namespace vellora
