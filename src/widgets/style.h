// The palette every screen shares (hub, dialogs, games), so they match.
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
}  // namespace style

}  // namespace vellora
