/*
 * Once a frame, takes a pending notice from the store and shows the player the alert that matches
 * its kind.
 */
#include "app/store_notices.h"

#include "engine/core/engine.h"
#include "engine/store/store.h"
#include "engine/ui/alerts.h"

namespace vellora {

void ShowStoreNotices(ve::Engine& e, ve::Store& store, ve::Alerts& alerts) {
  // The hook runs after this function has returned and holds both objects by reference, so store
  // and alerts must live for as long as the engine can run it.
  e.AddHook(ve::Phase::PreUpdate, [&store, &alerts] {
    const auto n = store.TakeNotice();
    if (!n) return;
    using Kind = ve::Store::NoticeKind;
    // There is no default case: a kind without a case here would be taken from the store and shown
    // to nobody.
    switch (n->kind) {
      case Kind::CannotSave:
        alerts.Show("Progress not saved",
                    "Your progress cannot be saved right now: the device storage is full or cannot be written. "
                    "Keep playing; it is saved as soon as storage can be written again.");
        break;
      case Kind::Restored:
        alerts.Show("Progress restored",
                    "Your saved progress was damaged. It has been restored from the last good copy; "
                    "the latest changes may be missing.");
        break;
      case Kind::Salvaged:
        alerts.Show("Progress restored",
                    "Your saved progress was damaged. Everything that could still be read has been kept.");
        break;
      case Kind::StartedOver:
        alerts.Show("Progress lost",
                    "Your saved progress was damaged and could not be restored. The game starts afresh.");
        break;
    }
  });
}

}  // namespace vellora
