// random.cpp: a 64-bit Mersenne Twister seeded from the system's entropy at first use.
#include "scene/random.hpp"

#include <random>

namespace scene {

namespace {
std::function<double()>& override() {
    static std::function<double()> f;
    return f;
}
std::mt19937_64& engine() {
    static std::mt19937_64 e{std::random_device{}()};
    return e;
}
}  // namespace

double random() {
    if (override()) return override()();
    // The top 53 bits give every double in [0, 1) on a grid of 2^-53, never 1 itself.
    return static_cast<double>(engine()() >> 11) * 0x1.0p-53;
}

void setRandomSource(std::function<double()> source) { override() = std::move(source); }

}  // namespace scene
