#pragma once

// Channels of noise over a sine per trace, shared by the kernel tests.

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

inline std::vector<float> randomChannel(int traces, int samples, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 500.0f);
    std::vector<float> v(static_cast<std::size_t>(traces) * samples);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = noise(gen) + 3000.0f * std::sin(0.07f * static_cast<float>(i % samples));
    return v;
}
