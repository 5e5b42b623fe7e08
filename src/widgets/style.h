// The one palette: the games' colours, and beside them the roles of the hub,
// the desktop's overlays and the widget showcase, which keep looks of their own.
#pragma once
#include "engine/core/math.h"

namespace vellora {

namespace style {
inline constexpr ve::Color kNight = ve::Color::Hex(0x140B2E);    // deepest background
inline constexpr ve::Color kIndigo = ve::Color::Hex(0x24164F);   // background
inline constexpr ve::Color kCard = ve::Color::Hex(0x2F2066);     // cards
inline constexpr ve::Color kCardHi = ve::Color::Hex(0x3C2A7D);   // raised card parts
inline constexpr ve::Color kInk = ve::Color::Hex(0xFFF4FA);      // main text
inline constexpr ve::Color kMuted = ve::Color::Hex(0xB9A8E8);    // secondary text
inline constexpr ve::Color kPink = ve::Color::Hex(0xFF4F8B);     // primary accent
inline constexpr ve::Color kCoral = ve::Color::Hex(0xFF7A66);    // second accent
inline constexpr ve::Color kGold = ve::Color::Hex(0xFFC94A);
inline constexpr ve::Color kTeal = ve::Color::Hex(0x2ED3A8);
inline constexpr ve::Color kRight = ve::Color::Hex(0x2BC48A);
inline constexpr ve::Color kWrong = ve::Color::Hex(0xF0445E);
inline constexpr ve::Color kStarOff = ve::Color{0.62f, 0.55f, 1.0f, 0.28f};  // a faint ghost of the star
inline constexpr ve::Color kScrim = ve::Color::Hex(0x07041A);   // under a dialog, at the dialog's alpha
inline constexpr ve::Color kOnTeal = ve::Color::Hex(0x0B2B24);  // text on a teal badge
// The end panel: an unearned star, the record's bars and the latest of them.
inline constexpr ve::Color kPanelStarOff = ve::Color{0.3f, 0.26f, 0.48f, 1};
inline constexpr ve::Color kRecentBar = ve::Color{0.72f, 0.66f, 0.91f, 1};
inline constexpr ve::Color kRecentLatest = ve::Color{1, 0.31f, 0.55f, 1};
inline constexpr ve::Color kHeartEmpty = ve::Color{1, 1, 1, 0.22f};

// Home and its dialogs: a brighter night than the games', with white ink.
namespace hub {
inline constexpr ve::Color kBgTop = ve::Color::Hex(0x2B1A63);
inline constexpr ve::Color kBgBottom = ve::Color::Hex(0x120B2E);
inline constexpr ve::Color kCard = ve::Color::Hex(0x2A1D5E);
inline constexpr ve::Color kCardHi = ve::Color::Hex(0x3A2B78);
inline constexpr ve::Color kChip = ve::Color::Hex(0x1E1442);  // pills and chips on cards
inline constexpr ve::Color kInk = ve::Color::Hex(0xFFFFFF);
inline constexpr ve::Color kBody = ve::Color::Hex(0xE6E1FF);   // long text on a card
inline constexpr ve::Color kMuted = ve::Color::Hex(0xC3BCEB);
inline constexpr ve::Color kPink = ve::Color::Hex(0xFF5C8A);
inline constexpr ve::Color kPinkSoft = ve::Color::Hex(0xFF9DBA);
inline constexpr ve::Color kCoral = ve::Color::Hex(0xFF8A4C);
inline constexpr ve::Color kGold = ve::Color::Hex(0xFFC94A);
inline constexpr ve::Color kTeal = ve::Color::Hex(0x27C29A);
inline constexpr ve::Color kIndigo = ve::Color::Hex(0x6C7BFF);
inline constexpr ve::Color kViolet = ve::Color::Hex(0x9B6BFF);
inline constexpr ve::Color kLavender = ve::Color::Hex(0x8C6BE0);  // the bokeh's tint, the news thumbnail
inline constexpr ve::Color kPlum = ve::Color::Hex(0x4B2F8F);      // the missions button's blend
inline constexpr ve::Color kMint = ve::Color::Hex(0x34D1B0);      // the puzzle and rhythm group
inline constexpr ve::Color kOcean = ve::Color::Hex(0x2A7FD4);
inline constexpr ve::Color kOrchid = ve::Color::Hex(0xC04BD8);    // the duel group's blend
inline constexpr ve::Color kIndicatorOff = ve::Color::Hex(0x5E5690);
inline constexpr ve::Color kStarOff = ve::Color::Hex(0x5A5385);   // a tile's unearned star
inline constexpr ve::Color kStarShape = ve::Color::Hex(0x4A4272); // the same, drawn as a plain shape
inline constexpr ve::Color kAnswer = ve::Color::Hex(0x3D2E86);    // an entrance-quiz answer not yet judged
inline constexpr ve::Color kFrame = ve::Color::Hex(0x170F33);     // behind the reward photo
inline constexpr ve::Color kShadow = ve::Color::Hex(0x000000);
}  // namespace hub

// The screens the desktop draws over the game (leaderboards, adverts): light cards.
namespace overlay {
inline constexpr ve::Color kScrim = ve::Color::Hex(0x0B0820CC, true);
inline constexpr ve::Color kCard = ve::Color::Hex(0xFFFFFF);
inline constexpr ve::Color kAccent = ve::Color::Hex(0xFF4F8B);
inline constexpr ve::Color kAccentDim = ve::Color::Hex(0xC9C3D9);
inline constexpr ve::Color kInk = ve::Color::Hex(0x2A2140);
inline constexpr ve::Color kInkSoft = ve::Color::Hex(0x6B6284);
inline constexpr ve::Color kVideoBg = ve::Color::Hex(0x1B1433);
inline constexpr ve::Color kRow = ve::Color::Hex(0xEDE6FF);     // list rows, tabs, buttons
inline constexpr ve::Color kRowAlt = ve::Color::Hex(0xF6F2FF);  // every other row
}  // namespace overlay

// The widget showcase: a cool blue sheet, apart from the game's look.
namespace showcase {
inline constexpr ve::Color kBgTop = ve::Color::Hex(0x1B2150);
inline constexpr ve::Color kBgBottom = ve::Color::Hex(0x0E1126);
inline constexpr ve::Color kCard = ve::Color::Hex(0x232A52);
inline constexpr ve::Color kCardLine = ve::Color::Hex(0x2E3768);
inline constexpr ve::Color kInk = ve::Color::Hex(0xF4F6FF);
inline constexpr ve::Color kMuted = ve::Color::Hex(0xA3AAD6);
inline constexpr ve::Color kIndigo = ve::Color::Hex(0x6C7BFF);
inline constexpr ve::Color kPink = ve::Color::Hex(0xFF5C8A);
inline constexpr ve::Color kGold = ve::Color::Hex(0xFFC94A);
inline constexpr ve::Color kTeal = ve::Color::Hex(0x34D1B0);
inline constexpr ve::Color kViolet = ve::Color::Hex(0x9B6BFF);
inline constexpr ve::Color kOrange = ve::Color::Hex(0xFF8A4C);
}  // namespace showcase
}  // namespace style

}  // namespace vellora
