#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"
#include "engine/render/video.h"

namespace ve {
namespace {
constexpr float kGravity = -9.81f;
constexpr int kDotRadiusPx = 16;  // soft dot mask when no texture is set
}  // namespace

ParticleSystem::ParticleSystem(int capacity) : rng_(0x9E3779B97F4A7C15ull ^ (creationSeq() * 0xBF58476D1CE4E5B9ull)) {
  pool_.resize(static_cast<size_t>(std::max(1, capacity)));
  order_.resize(pool_.size());
}

// Xorshift step; the top 24 bits of the state fit a float exactly, so the result is in [0, 1) and
// never rounds up to 1.
float ParticleSystem::Rand01() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  return static_cast<float>(rng_ >> 40) / static_cast<float>(1ull << 24);
}

void ParticleSystem::SetCapacity(int n) {
  pool_.assign(static_cast<size_t>(std::max(1, n)), Particle{});
  order_.assign(pool_.size(), 0);
  alive_ = 0;
}

void ParticleSystem::OnEnable() {
  WorldDrawable::OnEnable();
  // The dot mask is made now, not in the first frame that shows a particle.
  if (!texture)
    if (Video* v = engine().Get<Video>(); v && v->initialised()) v->renderer().RoundedCornerTexture(kDotRadiusPx);
  if (playOnEnable) Play();
}

void ParticleSystem::Play() {
  emitting_ = true;
  elapsed_ = 0;
  emit_acc_ = 0;
  Emit(burstCount);
  // With loop set and no rate it stays on, since Simulate repeats the burst after every duration.
  if (emissionRate <= 0 && !loop) emitting_ = false;  // a burst only
}

void ParticleSystem::Stop(bool clear) {
  emitting_ = false;
  if (clear) Clear();
}

void ParticleSystem::Clear() { alive_ = 0; }

void ParticleSystem::Emit(int count) {
  const int size = static_cast<int>(pool_.size());
  const int recycled = count - (size - alive_);
  if (recycled <= 1) {
    for (int i = 0; i < count; ++i) Spawn();
    return;
  }
  // A full pool gives its oldest particles, which one scan per particle
  // would find one by one (oldest first, the lower slot on a tie): sorted
  // once here, so a busy system costs the same per particle at any size.
  int i = 0;
  for (; alive_ < size && i < count; ++i) Spawn();
  const auto ratio = [&](int k) { return pool_[k].age / pool_[k].life; };
  for (int k = 0; k < size; ++k) order_[k] = k;
  const int take = std::min(recycled, size);
  std::partial_sort(order_.begin(), order_.begin() + take, order_.begin() + size, [&](int a, int b) {
    const float ra = ratio(a), rb = ratio(b);
    return ra > rb || (ra == rb && a < b);
  });
  for (int k = 0; i < count; ++i) {
    if (k < take && ratio(order_[k]) > 0) Spawn(order_[k++]);
    else Spawn();  // only new ones left: as the scan would choose
  }
}

void ParticleSystem::Spawn(int slot) {
  // A full pool recycles the oldest particle rather than dropping the new
  // one, so a burst always shows (Emit may have chosen the slot already).
  if (slot < 0 && alive_ >= static_cast<int>(pool_.size())) {
    slot = 0;
    for (int i = 1; i < alive_; ++i)
      if (pool_[i].age / pool_[i].life > pool_[slot].age / pool_[slot].life) slot = i;
  } else if (slot < 0) {
    slot = alive_++;
  }
  Particle& p = pool_[slot];
  const Vec2 origin = transform().position().xy();
  const float a = (angle + (Rand01() - 0.5f) * angleSpread) * kDegToRad;
  const float sp = startSpeedMin + (startSpeedMax - startSpeedMin) * Rand01();
  Vec2 off;
  if (emitRadius > 0) {
    const float r = emitRadius * std::sqrt(Rand01()), t = Rand01() * 2 * kPi;
    off = {r * std::cos(t), r * std::sin(t)};
  }
  p.pos = origin + off;
  p.vel = {std::cos(a) * sp, std::sin(a) * sp};
  p.age = 0;
  p.life = std::max(0.01f, startLifetime);
  p.size = startSize;
  p.rotation = startRotationMax * Rand01();
  p.color = startColor;
}

void ParticleSystem::Update() { Simulate(engine().time().deltaTime()); }

void ParticleSystem::Simulate(float dt) {
  if (dt <= 0) return;
  if (emitting_) {
    elapsed_ += dt;
    if (emissionRate > 0) {
      emit_acc_ += emissionRate * dt;
      const int n = static_cast<int>(emit_acc_);
      // The fraction carries over: at 10 per second and 0.016 s steps, the seventh step reaches
      // 1.12, emits one and keeps 0.12.
      emit_acc_ -= n;
      Emit(n);
    }
    if (elapsed_ >= duration) {
      if (loop) {
        elapsed_ -= duration;
        Emit(burstCount);
      } else {
        emitting_ = false;
      }
    }
  }
  const float g = kGravity * gravityModifier * dt;
  // Clamped at 0 so that a long step with strong drag stops a particle instead of reversing it.
  const float keep = drag > 0 ? std::max(0.0f, 1.0f - drag * dt) : 1.0f;
  for (int i = 0; i < alive_;) {
    Particle& p = pool_[i];
    p.age += dt;
    if (p.age >= p.life) {
      p = pool_[--alive_];  // swap-remove keeps the live ones packed
      // The index stays put, as the particle just moved into this slot has not been advanced yet.
      continue;
    }
    p.vel.y += g;
    p.vel = p.vel * keep;
    p.pos += p.vel * dt;
    ++i;
  }
}

Rect ParticleSystem::WorldBounds() const {
  if (alive_ == 0) return {};
  float x0 = pool_[0].pos.x, x1 = x0, y0 = pool_[0].pos.y, y1 = y0, m = 0;
  for (int i = 0; i < alive_; ++i) {
    const Particle& p = pool_[i];
    x0 = std::min(x0, p.pos.x); x1 = std::max(x1, p.pos.x);
    y0 = std::min(y0, p.pos.y); y1 = std::max(y1, p.pos.y);
    // The size each particle draws at now; a curve may grow past both ends.
    const float t = p.age / p.life;
    m = std::max(m, p.size * (sizeCurve ? sizeCurve(t) : std::max(sizeStart, sizeEnd)));
  }
  // Positions are centres, so half the largest size is added on each side.
  return {x0 - m * 0.5f, y0 - m * 0.5f, x1 - x0 + m, y1 - y0 + m};
}

void ParticleSystem::DrawWorld(Renderer& r, const Camera& cam, Vec2 out) {
  if (alive_ == 0) return;
  const Texture* tex = texture ? texture.get() : r.RoundedCornerTexture(kDotRadiusPx);
  r.SetBlendMode(additive ? BlendMode::Additive : BlendMode::Alpha);
  const float k = out.y / (cam.orthographicSize * 2);  // pixels per world unit
  for (int i = 0; i < alive_; ++i) {
    const Particle& p = pool_[i];
    const float t = p.age / p.life;
    const float mul = sizeCurve ? sizeCurve(t) : sizeStart + (sizeEnd - sizeStart) * t;
    const float half = p.size * mul * k * 0.5f;
    if (half <= 0.05f) continue;
    Color c = p.color;
    c.a *= 1 + (alphaEnd - 1) * t;
    const Vec2 s = cam.WorldToScreen(p.pos, out);
    const float rad = -p.rotation * kDegToRad;  // screen y is down
    // Both are scaled by half the side, so the corners below are plain sums; at rotation 0 they
    // run clockwise from the top left.
    const float cs = std::cos(rad) * half, sn = std::sin(rad) * half;
    const Vec2 q[4] = {{s.x - cs + sn, s.y - sn - cs}, {s.x + cs + sn, s.y + sn - cs},
                       {s.x + cs - sn, s.y + sn + cs}, {s.x - cs - sn, s.y - sn + cs}};
    r.DrawQuad(tex, Rect{}, q, c);
  }
}

}  // namespace ve
