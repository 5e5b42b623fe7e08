#include "engine/store/web_sync.h"

#include <emscripten/emscripten.h>

#include <cstdio>

#include "engine/store/store.h"

namespace ve {

namespace {
// The page mounts the saved folder (see the page's start-up script); a copy
// reports back through vellora_web_synced.
EM_JS(void, ve_start_syncfs, (double gen), {
  FS.syncfs(false, function(err) {
    // A first failure is usually a file renamed during the copy and is
    // retried; only a repeated one is reported (OnSynced).
    if (err) Module.lastSyncError = String(err);
    Module.ccall('vellora_web_synced', null, ['number', 'number'], [gen, err ? 0 : 1]);
  });
});
}  // namespace

WebSync& WebSync::Get() {
  static WebSync sync;
  return sync;
}

void WebSync::Request(DoneFn done) {
  const uint64_t gen = ++requested_;
  if (done) waiters_.push_back({gen, std::move(done)});
  if (!in_flight_) StartCopy();
}

void WebSync::FlushDurably(Store& store, DoneFn done) {
  if (!store.Flush()) {
    if (done) done(false);
    return;
  }
  Request(std::move(done));
}

void WebSync::StartCopy() {
  in_flight_ = requested_;
  ve_start_syncfs(static_cast<double>(in_flight_));
}

void WebSync::OnSynced(uint64_t gen, bool ok) {
  in_flight_ = 0;
  // A copy lists the folder first and reads the files later, so a file
  // renamed or removed in between fails it; one more copy sees the folder
  // as it is now. A second failure in a row is real (quota, storage gone).
  if (!ok && !retried_) {
    retried_ = true;
    StartCopy();
    return;
  }
  if (!ok) std::fprintf(stderr, "[warn] saving to IndexedDB failed twice in a row\n");
  retried_ = false;
  last_failed_ = !ok;
  if (ok && gen > persisted_) persisted_ = gen;
  // Waiters covered by this copy hear now; later ones wait for the next.
  std::vector<Waiter> ready, later;
  for (auto& w : waiters_) (w.gen <= gen ? ready : later).push_back(std::move(w));
  waiters_ = std::move(later);
  if (requested_ > gen) StartCopy();
  for (auto& w : ready) w.done(ok);
}

}  // namespace ve

extern "C" EMSCRIPTEN_KEEPALIVE void vellora_web_synced(double gen, int ok) {
  ve::WebSync::Get().OnSynced(static_cast<uint64_t>(gen), ok != 0);
}
