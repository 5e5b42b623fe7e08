// Key codes for the code above the engine. The values are SDL's keycodes
// (what Input stores), so nothing translates on the way in; the names are
// the engine's, so no game includes SDL to read a key.
#pragma once
#include <cstdint>

namespace ve::key {

using Code = int32_t;

// Printable keys are their ASCII code in SDL's scheme.
constexpr Code Return = '\r';
constexpr Code Escape = 0x1B;
constexpr Code Space = ' ';
constexpr Code Comma = ',';
constexpr Code Period = '.';
constexpr Code Slash = '/';
constexpr Code Semicolon = ';';
constexpr Code Num0 = '0';
constexpr Code Num1 = '1';
constexpr Code Num7 = '7';
constexpr Code Num8 = '8';
constexpr Code Num9 = '9';
constexpr Code A = 'a';
constexpr Code D = 'd';
constexpr Code F = 'f';
constexpr Code J = 'j';
constexpr Code K = 'k';
constexpr Code N = 'n';
constexpr Code P = 'p';
constexpr Code Y = 'y';
constexpr Code Z = 'z';

// Keys without a character: scancode | (1 << 30), as SDL makes them.
constexpr Code FromScancode(int scancode) { return scancode | (1 << 30); }
constexpr Code Right = FromScancode(79);
constexpr Code Left = FromScancode(80);
constexpr Code Down = FromScancode(81);
constexpr Code Up = FromScancode(82);
constexpr Code KpEnter = FromScancode(88);
constexpr Code Kp1 = FromScancode(89);
constexpr Code LShift = FromScancode(225);
constexpr Code RShift = FromScancode(229);
constexpr Code AcBack = FromScancode(270);

// A digit's key, 0 to 9, and the keypad's 1 to 9.
constexpr Code Digit(int n) { return Num0 + n; }
constexpr Code KpDigit(int n) { return Kp1 + (n - 1); }

}  // namespace ve::key
