// Three doubles in world units, and the few operations the lights need.
#pragma once

#include <cmath>

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, Vec3 b) { return a = a + b; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline bool isFinite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

inline Vec3 toVec3(const double v[3]) { return {v[0], v[1], v[2]}; }
inline void store(Vec3 a, double out[3])
{
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}

// x clamped into [low, high]; a NaN gives low.
inline double clampTo(double x, double low, double high)
{
    if (!(x >= low)) return low;
    return x > high ? high : x;
}

// The unit vector along a, or `fallback` when a has no usable length (zero, infinite or NaN).
inline Vec3 unitOr(Vec3 a, Vec3 fallback)
{
    double len = length(a);
    if (!(len > 0.0) || !std::isfinite(len)) return fallback;
    Vec3 unit = a * (1.0 / len);
    return isFinite(unit) ? unit : fallback;
}
