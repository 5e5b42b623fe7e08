// Particle systems: a fixed-capacity pool simulated on game time, drawn in
// the world layer with the sprites. Nothing is allocated after the pool is
// made (Awake, or a capacity change).
#pragma once
#include <memory>
#include <vector>

#include "engine/core/math.h"
#include "engine/render/sprite.h"

namespace ve {

class ParticleSystem : public WorldDrawable {
 public:
  explicit ParticleSystem(int capacity = 64);

  // ---- emission ----
  int burstCount = 10;       // emitted at once by Play()
  float emissionRate = 0;    // per second while playing
  float duration = 1.0f;     // emission time per Play() (loop repeats it)
  bool loop = false;
  bool playOnEnable = false;

  // ---- particles at birth ----
  Color startColor = kWhite;  // may change at run time; affects new ones
  float startLifetime = 1.0f;
  float startSpeedMin = 1.0f, startSpeedMax = 3.0f;  // world units / s
  float startSize = 0.2f;     // world units
  float startRotationMax = 0; // degrees, random 0..max
  // Direction of travel: angle (degrees, 0 = +x, 90 = up) +- spread/2.
  float angle = 90.0f;
  float angleSpread = 360.0f;
  float emitRadius = 0;       // births spread on a disc of this radius

  // ---- over life ----
  // Size multiplier over life t in 0..1: the curve when set, else
  // linear from sizeStart to sizeEnd.
  float sizeStart = 1.0f, sizeEnd = 1.0f;
  float (*sizeCurve)(float t) = nullptr;
  float alphaEnd = 1.0f;      // alpha multiplier reached at the end of life
  float gravityModifier = 0;  // times -9.81 world units/s^2
  float drag = 0;             // velocity loss per second (0..)

  // ---- looks ----
  std::shared_ptr<Texture> texture;  // nullptr: soft round dots
  bool additive = false;

  void Play();
  // Stops emitting; living particles finish unless clear.
  void Stop(bool clear = false);
  void Clear();
  void Emit(int count);
  bool isPlaying() const { return emitting_; }
  // Emitting or any particle still alive.
  bool IsAlive() const { return emitting_ || alive_ > 0; }
  int particleCount() const { return alive_; }
  // Age in seconds of the particle in slot i (below particleCount; tests).
  float particleAge(int i) const { return pool_[static_cast<size_t>(i)].age; }
  int capacity() const { return static_cast<int>(pool_.size()); }
  // Reallocates the pool (set-up time only).
  void SetCapacity(int n);

  void OnEnable() override;
  void Update() override;
  // Advances the simulation (Update calls it with game time).
  void Simulate(float dt_sec);

  void DrawWorld(Renderer& r, const Camera& cam, Vec2 out_px) override;
  Rect WorldBounds() const override;

 private:
  struct Particle {
    Vec2 pos, vel;
    float age, life, size, rotation;
    Color color;
  };
  void Spawn(int slot = -1);  // -1: the next free slot, else the oldest
  float Rand01();
  uint64_t rng_;  // own stream: effects never shift the game's random draws
  std::vector<Particle> pool_;  // first alive_ entries are alive
  std::vector<int> order_;      // Emit's scratch, one per slot, made with the pool
  int alive_ = 0;
  bool emitting_ = false;
  float elapsed_ = 0;
  float emit_acc_ = 0;
};

}  // namespace ve
