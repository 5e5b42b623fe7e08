// The in-memory values' map (the desktop's): entries and their keys come
// from a pool inside the store, made ready at Open with room for more, so a
// key saved for the first time during play allocates nothing.
#pragma once
#include <functional>
#include <memory_resource>
#include <string>
#include <unordered_map>

namespace ve::store_detail {

template <class Entry, class Hash>
struct Entries {
  using Map = std::pmr::unordered_map<std::pmr::string, Entry, Hash, std::equal_to<>>;
  std::pmr::monotonic_buffer_resource arena{48 << 10};  // its first block at the first entry
  std::pmr::unsynchronized_pool_resource pool{&arena};
  Map map{&pool};
};

}  // namespace ve::store_detail
