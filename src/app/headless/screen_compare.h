// Screens compared with reviewed reference pictures.
//
// A shot is shrunk to 360 x 640 (2 x 2 box average) and compared with
// <test folder>/reference/<name>.png: a pixel differs when one of its
// channels is off by more than `channel_tolerance`; the shot matches while
// at most `max_fraction` of the pixels differ and no `cell` x `cell` square
// holds more than `max_in_cell` of them. The second bound is what sees a
// changed word: one glyph is a few dozen pixels in one place, well under the
// whole screen's budget, while rounding noise is scattered. On a mismatch the reference,
// the shot and the differing pixels (red over a grey copy) are written side
// by side to build/screenshots/diff/<name>.png.
//
// VELLORA_UPDATE_REFERENCES=1 writes the shots that do not match (or have
// no reference yet) as the new references, leaving matching ones untouched
// (scripts/refresh-references.sh, after a person has looked at them).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vellora {

struct ScreenImage {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;  // straight alpha, rows of w * 4 bytes
  bool empty() const { return w <= 0 || h <= 0; }
};

struct ScreenTolerance {
  int channel_tolerance = 40;
  double max_fraction = 0.001;
  int cell = 16;
  int max_in_cell = 6;
};

struct ScreenVerdict {
  bool ok = false;
  bool updated = false;     // written as the new reference
  bool no_reference = false;
  long differing = 0;       // pixels over the channel tolerance
  long total = 0;
  int worst_cell = 0;       // differing pixels in the worst cell
  std::string message;      // what happened, for the test log
};

ScreenImage LoadPng(const std::string& path);
bool SavePng(const ScreenImage& img, const std::string& path);
// Box-average shrink by an integer factor (1 copies).
ScreenImage Shrink(const ScreenImage& img, int factor);
// Counts differing pixels; fills `mask` (one byte per pixel) when given.
long CountDiffering(const ScreenImage& a, const ScreenImage& b, int channel_tolerance,
                    std::vector<uint8_t>* mask = nullptr);
// The most differing pixels in any `cell` x `cell` square of the mask.
int WorstCell(const std::vector<uint8_t>& mask, int w, int h, int cell);
// Reference | shot | difference, side by side.
ScreenImage DiffPicture(const ScreenImage& ref, const ScreenImage& shot, const std::vector<uint8_t>& mask);

bool UpdatingReferences();

// Compares the full-size screenshot at `shot_path` with `reference_path`
// (and, when updating, writes it there if it does not match); `diff_path`
// receives the picture of a mismatch.
ScreenVerdict CompareWithReference(const std::string& shot_path, const std::string& reference_path,
                                   const std::string& diff_path, ScreenTolerance tol = {});

}  // namespace vellora
