// Shuffles that move every element (a single cycle through all positions):
// the index drawn for position i lies in 0 .. i-1, never i.
#pragma once
#include <string>
#include <vector>

namespace vellora {

struct RandomizeGlobal {
  static std::vector<int> CreatAnSimpleIntArray(int theLength);
  // In place; returns the same array.
  static std::vector<int>& ShuffleInt(std::vector<int>& oriArray);
  static std::vector<std::string>& shuffleStringArray(std::vector<std::string>& oriArray);
  // Copies; the list given is unchanged.
  static std::vector<int> ShuffleListInt(const std::vector<int>& theList);
  static std::vector<std::string> shuffleListString(const std::vector<std::string>& theList);
};

}  // namespace vellora
