// The in-memory values' map (the browser's): its C++ library has no memory
// resources, so the entries come from the heap.
#pragma once
#include <functional>
#include <string>
#include <unordered_map>

namespace ve::store_detail {

template <class Entry, class Hash>
struct Entries {
  using Map = std::unordered_map<std::string, Entry, Hash, std::equal_to<>>;
  Map map;
};

}  // namespace ve::store_detail
