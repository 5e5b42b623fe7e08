// Tells the player, in an alert, what the saved values' store reports: that
// progress cannot be saved right now, or what came back from a damaged file.
#pragma once

namespace ve {
class Engine;
class Store;
class Alerts;
}  // namespace ve

namespace vellora {

// Checks the store once a frame (no work while it has nothing to say).
void ShowStoreNotices(ve::Engine& e, ve::Store& store, ve::Alerts& alerts);

}  // namespace vellora
