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

  // Storage-reusing forms for per-question work: `out` keeps its strings'
  // buffers, so once warm a question allocates nothing. The shuffles make
  // the same draws and results as the copying forms.
  static void shuffleListStringInto(const std::vector<std::string>& theList, std::vector<std::string>& out);
  static void ShuffleListIntInto(const std::vector<int>& theList, std::vector<int>& out);
  // Readies `out` for lists of up to n entries of `titles` (at scene load),
  // so even the first questions allocate nothing.
  static void Reserve(std::vector<std::string>& out, size_t n, const std::vector<std::string>& titles);
  // out = the entries of `titles` that differ from `except`, in order.
  static void OthersInto(const std::vector<std::string>& titles, const std::string& except,
                         std::vector<std::string>& out);
  // out = `first`, then up to `count` entries of `rest` from index `from`.
  static void ListInto(std::vector<std::string>& out, const std::string& first, const std::vector<std::string>& rest,
                       size_t from, size_t count);
};

}  // namespace vellora
