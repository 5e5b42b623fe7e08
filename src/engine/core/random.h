// The engine's one random source. Tests may seed it; the game never does.
#pragma once
#include <cstdint>
#include <random>

namespace ve {

class Random {
 public:
  Random() : gen_(std::random_device{}()) {}
  void Seed(uint64_t seed) { gen_.seed(seed); }
  // Integer in [min, max_exclusive); returns min when the range is empty.
  int Range(int min, int max_exclusive) {
    if (max_exclusive <= min) return min;
    return std::uniform_int_distribution<int>(min, max_exclusive - 1)(gen_);
  }
  // Float in [min, max].
  float Range(float min, float max) {
    if (max <= min) return min;
    return std::uniform_real_distribution<float>(min, max)(gen_);
  }
  float Value() { return Range(0.0f, 1.0f); }
  std::mt19937_64& generator() { return gen_; }

 private:
  std::mt19937_64 gen_;
};

}  // namespace ve
