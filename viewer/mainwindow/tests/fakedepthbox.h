#pragma once

// What the recording stand-in of the 3D volume library saw: every call in order and copies of
// what it was given. The test reaches the record through the stand-in's own export.
#include <cstdint>
#include <string>
#include <vector>

namespace FakeDepthbox {

struct Point
{
    float x, y, z;
};

struct Label
{
    Point position;
    std::u16string text;
    int length;
    std::uint32_t colour;
};

struct Profile
{
    int traces = 0;
    int samples = 0;
    std::vector<float> depth;
    std::vector<Point> top;
    std::vector<std::uint32_t> rgba;
    bool restNull = false; // no layers, no layer descriptors, volume 0
};

struct Record
{
    std::vector<std::string> calls;
    bool instance = false;
    bool window = false;
    std::uintptr_t owner = 0;
    int language = 0;
    std::vector<Label> labels;
    std::vector<Profile> profiles;
};

using RecordFn = Record *(*)();

} // namespace FakeDepthbox
