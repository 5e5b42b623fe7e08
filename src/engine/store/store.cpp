// The values in memory and the calls the game makes: reads, changes, Open,
// Close and the hand-over to the file (Save, Commit, Flush).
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
namespace fs = std::filesystem;

namespace store_detail {
thread_local bool t_on_writer = false;
}  // namespace store_detail

Store::Store(Log* log) : log_(log) {}

Store::~Store() { Close(); }

void Store::Error(const std::string& msg) const {
  if (quiet_) return;
  if (t_on_writer) {
    std::lock_guard<std::mutex> lock(mu_);
    messages_.push_back(msg);
    return;
  }
  Emit(msg);
}

void Store::Emit(const std::string& msg) const {
  if (log_) {
    log_->Error(msg);
  } else {
    std::fprintf(stderr, "[error] %s\n", msg.c_str());
  }
}

void Store::DeliverLog() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (messages_.empty()) return;
    delivering_.swap(messages_);
  }
  for (const std::string& m : delivering_) Emit(m);
  delivering_.clear();
}

std::optional<Store::Notice> Store::TakeNotice() {
  DeliverLog();
  std::lock_guard<std::mutex> lock(mu_);
  if (notices_.empty()) return std::nullopt;
  Notice n = notices_.front();
  notices_.erase(notices_.begin());
  return n;
}

void Store::CannotSave() {
  std::lock_guard<std::mutex> lock(mu_);
  write_failed_.store(true, std::memory_order_release);
  if (told_cannot_save_) return;
  told_cannot_save_ = true;
  notices_.push_back({NoticeKind::CannotSave});
}

bool Store::Open(const std::string& path) {
  Close();
  const bool ok = OpenAndLoad(path);
  PrepareEntries();
  PrepareBatches();
  StartWriter();
  if (!dirty_.empty()) Flush();  // rows given their checksum, or taken from the copy
  return ok;
}

bool Store::OpenAndLoad(const std::string& path) {
  path_ = path;
  recovered_ = false;
  write_failed_ = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    told_cannot_save_ = false;
    notices_.clear();
  }
  std::error_code ec;
  const auto parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);

  bool corrupt = false;
  if (OpenDb(path, &corrupt) && LoadAll(&corrupt)) {
    // Emptied, cut short or deleted (a kill while the file was being made,
    // a cleaner, a failing card): none of the player's values, while a copy
    // holds some. That is damage too, not a new player.
    if (CountValues(values_) == 0) {
      Rows copy;
      if (ReadBackup(copy, nullptr, nullptr) > 0) {
        CloseDb();
        values_.clear();
        return Recover(path, true);
      }
    }
    std::vector<std::string> bad;
    bad.swap(bad_rows_);
    RepairRows(bad);
    // The file still holds the failing rows until the repair is written: no copy of it now.
    if (bad.empty()) BackUpIfDue();
    return true;
  }
  CloseDb();
  values_.clear();
  if (!corrupt) {
    // Nothing says the file is bad: the folder or the disk refuses writes.
    // Show what it holds and keep changes until writing works again.
    const bool read = LoadReadOnly(path);
    Error("store: cannot write " + path + (read ? "; values read, changes kept in memory" : "; values kept in memory only"));
    CannotSave();
    return read;
  }
  return Recover(path, false);
}

void Store::Close() {
  // A last try for values kept in memory.
  if (IsOpen() || HasPendingChanges()) Flush();
  StopWriter();
  CloseDb();
  values_.clear();
  dirty_.clear();
  removed_.clear();
  unwritten_.store(false, std::memory_order_release);
  {
    std::lock_guard<std::mutex> lock(mu_);
    queue_.used = 0;
  }
  batch_.used = 0;
  DeliverLog();
}

bool Store::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

int32_t Store::GetInt(std::string_view key, int32_t def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  const int32_t* v = std::get_if<int32_t>(&it->second.value);
  return v ? *v : def;
}

std::string Store::GetString(std::string_view key, const std::string& def) const {
  auto it = values_.find(key);
  if (it == values_.end()) return def;
  const std::string* v = std::get_if<std::string>(&it->second.value);
  return v ? *v : def;
}

Store::Map::value_type& Store::Slot(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) it = values_.emplace(key, Entry{}).first;
  return *it;
}

// Map nodes stay where they are while the map grows, so the list can point
// at them.
void Store::MarkDirty(Map::value_type& kv) {
  if (kv.second.dirty) return;
  kv.second.dirty = true;
  dirty_.push_back(&kv);
}

void Store::SetInt(std::string_view key, int32_t v) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    const int32_t* cur = std::get_if<int32_t>(&it->second.value);
    if (cur && *cur == v) return;  // unchanged: nothing to write
  }
  auto& kv = it != values_.end() ? *it : Slot(key);
  kv.second.value = v;
  MarkDirty(kv);
}

void Store::SetString(std::string_view key, std::string_view v) {
  auto it = values_.find(key);
  if (it != values_.end()) {
    std::string* cur = std::get_if<std::string>(&it->second.value);
    if (cur && *cur == v) return;
    if (cur) {
      if (cur->capacity() < v.size()) cur->reserve(std::max(v.size(), kTextRoom));
      cur->assign(v);  // in its own buffer: a value rewritten during play allocates nothing
      MarkDirty(*it);
      return;
    }
  }
  auto& kv = it != values_.end() ? *it : Slot(key);
  std::string text;
  // A short value stays in the string itself (no allocation); a longer
  // one gets the room a growing list needs, from the spare buffers while
  // they last.
  if (v.size() > text.capacity() && v.size() <= kTextRoom && !spare_texts_.empty()) {
    text = std::move(spare_texts_.back());
    spare_texts_.pop_back();
  }
  if (v.size() > text.capacity()) text.reserve(std::max(v.size(), kTextRoom));
  text.assign(v);
  kv.second.value = std::move(text);
  MarkDirty(kv);
}

void Store::Remove(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return;
  if (it->second.dirty) std::erase(dirty_, &*it);
  removed_.emplace_back(key);
  values_.erase(it);
}

std::vector<std::string> Store::KeysWithPrefix(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& [k, e] : values_)
    if (std::string_view(k).substr(0, prefix.size()) == prefix) out.emplace_back(k);
  return out;
}

// Room for the keys a session adds: buckets that need no rehash, and entries
// with keys of a usual length made once and given back to the pool.
void Store::PrepareEntries() {
  constexpr size_t kNewKeys = 128;
  constexpr size_t kSpareTexts = 16;
  values_.reserve(values_.size() + kNewKeys);
  spare_texts_.reserve(kSpareTexts);
  while (spare_texts_.size() < kSpareTexts) spare_texts_.emplace_back().reserve(kTextRoom);
  WarmEntries(kNewKeys);
}

uint64_t Store::HandOvers() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requested_;
}

void Store::Save() {
  if (!writer_.joinable()) {  // the browser, or a store never opened
    Flush();
    return;
  }
  if (dirty_.empty() && removed_.empty() && !unwritten_.load(std::memory_order_acquire)) return;
  {
    std::lock_guard<std::mutex> lock(mu_);
    HandOver();
  }
  wake_.notify_one();
  DeliverLog();
}

bool Store::Commit() {
  if (!writer_.joinable()) return Flush();
  if (dirty_.empty() && removed_.empty()) return !unwritten_.load(std::memory_order_acquire);
  bool ok = false;
  {
    std::unique_lock<std::mutex> lock(mu_);
    HandOver();
    const uint64_t upto = requested_;
    wake_.notify_one();
    const auto until = std::chrono::steady_clock::now() + commit_wait_;
    const bool in_time = done_.wait_until(lock, until, [&] { return written_ >= upto; });
    if (!in_time) ++late_commits_;
    ok = committed_.load(std::memory_order_acquire) >= upto;
  }
  DeliverLog();
  return ok;
}

bool Store::Flush() {
  DeliverLog();
  bool ok = true;
  {
    std::unique_lock<std::mutex> lock(mu_);
    if (dirty_.empty() && removed_.empty() && queue_.used == 0 && requested_ == written_ && batch_.used == 0 &&
        sync_tried_ >= committed_.load(std::memory_order_acquire) && sync_ok_)
      return true;
    HandOver();
    const uint64_t upto = requested_;
    if (writer_.joinable()) {
      wake_.notify_one();
      done_.wait(lock, [&] { return written_ >= upto; });
      ok = last_ok_;
      if (ok) {
        sync_wake_.notify_one();
        done_.wait(lock, [&] { return sync_tried_ >= upto; });
        ok = sync_ok_ && synced_.load(std::memory_order_acquire) >= upto;
      }
    } else {
      ok = last_ok_ = WriteHandedOver(lock, upto);
      written_ = upto;
      if (ok && db_) ok = SyncInline(lock, upto);
    }
  }
  DeliverLog();
  return ok;
}

}  // namespace ve
