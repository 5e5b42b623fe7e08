// The hand-over: changed values copied into batches whose strings keep
// their room, so that handing over allocates nothing once they are warm,
// and a batch written (after what an earlier failed write kept).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "engine/store/store_internal.h"

namespace ve {

using namespace store_detail;

Store::Item& Store::Batch::Next() {
  if (used == items.size()) items.emplace_back();
  return items[used++];
}

void Store::Batch::Prepare(size_t slots, size_t key_cap, size_t text_cap) {
  if (items.size() < slots) items.resize(slots);
  for (Item& it : items) {
    it.key.reserve(key_cap);
    it.text.reserve(text_cap);
  }
}

// Both batches take turns as the hand-over, so both get strings as long as
// the longest key and text the store holds now (within reason).
void Store::PrepareBatches() {
  size_t key_cap = 32, text_cap = kTextRoom;
  for (auto& [k, e] : values_) {
    key_cap = std::max(key_cap, k.size());
    if (std::string* t = std::get_if<std::string>(&e.value)) {
      text_cap = std::max(text_cap, t->size());
      t->reserve(kTextRoom);
    }
  }
  key_cap = std::min<size_t>(key_cap, 256);
  text_cap = std::min<size_t>(text_cap, 4096);
  std::lock_guard<std::mutex> lock(mu_);
  queue_.Prepare(kBatchSlots, key_cap, text_cap);
  batch_.Prepare(kBatchSlots, key_cap, text_cap);
  dirty_.reserve(kBatchSlots);
}

void Store::HandOver() {
  // Removals first: a key removed and then written again is written.
  for (const std::string& key : removed_) {
    Item& it = queue_.Next();
    it.key.assign(key);
    it.erase = true;
  }
  removed_.clear();
  for (Map::value_type* kv : dirty_) {
    Item& it = queue_.Next();
    it.key.assign(kv->first);
    it.erase = false;
    if (const int32_t* i = std::get_if<int32_t>(&kv->second.value)) {
      it.is_text = false;
      it.num = *i;
    } else {
      it.is_text = true;
      it.text.assign(std::get<std::string>(kv->second.value));
    }
    kv->second.dirty = false;
  }
  dirty_.clear();
  ++requested_;
}

// Takes what was handed over, after anything an earlier failed write left,
// and writes it. The lock is let go while writing. `upto`: the hand-overs
// that are committed when it works.
bool Store::WriteHandedOver(std::unique_lock<std::mutex>& lock, uint64_t upto) {
  if (batch_.used == 0) {
    std::swap(batch_, queue_);
  } else {
    // Kept from a failed write: newer values of the same keys replace theirs.
    std::unordered_map<std::string, size_t> at;
    for (size_t i = 0; i < batch_.used; ++i) at[batch_.items[i].key] = i;
    for (size_t i = 0; i < queue_.used; ++i) {
      const Item& src = queue_.items[i];
      auto found = at.find(src.key);
      Item& dst = found != at.end() ? batch_.items[found->second] : batch_.Next();
      if (found == at.end()) at.emplace(src.key, batch_.used - 1);
      dst.key.assign(src.key);
      dst.text.assign(src.text);
      dst.num = src.num;
      dst.is_text = src.is_text;
      dst.erase = src.erase;
    }
  }
  queue_.used = 0;
  const bool quiet = told_cannot_save_;
  lock.unlock();
  const WriteResult r = batch_.used == 0 ? WriteResult::Ok : WriteBatch(quiet);
  if (r == WriteResult::Failed) CannotSave();
  lock.lock();
  if (r == WriteResult::Ok) {
    batch_.used = 0;
    write_failed_.store(false, std::memory_order_release);
    told_cannot_save_ = false;
    if (upto > committed_.load(std::memory_order_relaxed)) committed_.store(upto, std::memory_order_release);
  } else {
    checkpoint_wanted_ = true;  // the log may be what fills the disk
  }
  unwritten_.store(batch_.used > 0, std::memory_order_release);
  sync_wake_.notify_one();
  return r == WriteResult::Ok;
}

}  // namespace ve
