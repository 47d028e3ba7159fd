// The light a rectangular area light gives a small receiver, in closed form: the configuration
// factor from a differential area (a point `spot` with unit normal `n`) to a rectangle, and the
// irradiance the host sums from the light's samples.
//
// Two independent forms:
// - formFactor: Lambert's polygon formula over the rectangle clipped to the half space in front
//   of the receiver's tangent plane. Any position and tilt, including a horizon that cuts the
//   rectangle.
// - vectorFormFactor, by corner superposition: the rectangle split at the foot of the spot's
//   perpendicular into four rectangles with a corner there, each with the textbook closed forms
//   for a receiver parallel and perpendicular to it, summed with signs. Dotted with n it is the
//   configuration factor for any tilt whose horizon leaves the whole rectangle in view.
//
// Irradiance. With a light whose N x N samples carry intensity 1/N^2 each, attenuation 1 - cos
// theta (theta at the light) and the host's inverse-square falloff of range r, the host's sum
// for a Lambertian spot is (1/N^2) sum r^2 cos theta cos+ phi / d^2 (phi at the spot, cos+ its
// positive part), whose expectation for points uniform over the area A is (r^2 / A) integral of
// cos theta cos+ phi / d^2 dA = r^2 pi F / A.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace rectangle_irradiance {

using Vector = std::array<double, 3>;

inline constexpr double kPi = 3.14159265358979323846;

inline Vector operator+(Vector a, Vector b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vector operator-(Vector a, Vector b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vector operator*(Vector a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double dot(Vector a, Vector b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline Vector cross(Vector a, Vector b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double length(Vector a) { return std::sqrt(dot(a, a)); }
inline Vector unit(Vector a) { return a * (1.0 / length(a)); }

// centre +- right/2 +- up/2, right perpendicular to up.
struct Rectangle {
    Vector centre, right, up;

    double area() const { return length(right) * length(up); }
    std::vector<Vector> corners() const
    {
        const Vector r = right * 0.5, u = up * 0.5;
        return {centre - r - u, centre + r - u, centre + r + u, centre - r + u};
    }
};

// Lambert: F = 1/(2 pi) sum_i gamma_i (n . unit(v_i x v_i+1)) over the edges of the polygon
// clipped to n . v >= 0, v_i relative to the spot and gamma_i the angle between v_i and v_i+1.
// The sign follows the winding, hence the absolute value.
inline double polygonFormFactor(const std::vector<Vector>& polygon, Vector spot, Vector n)
{
    std::vector<Vector> visible; // relative to the spot
    for (size_t i = 0; i < polygon.size(); ++i) {
        const Vector a = polygon[i] - spot, b = polygon[(i + 1) % polygon.size()] - spot;
        const double da = dot(n, a), db = dot(n, b);
        if (da >= 0.0) visible.push_back(a);
        if ((da >= 0.0) != (db >= 0.0)) visible.push_back(a + (b - a) * (da / (da - db)));
    }
    double sum = 0.0;
    for (size_t i = 0; i < visible.size(); ++i) {
        const Vector a = visible[i], b = visible[(i + 1) % visible.size()];
        const Vector c = cross(a, b);
        const double sine = length(c);
        if (sine == 0.0) continue; // a repeated vertex: no edge
        sum += std::atan2(sine, dot(a, b)) * dot(n, c) / sine;
    }
    return std::abs(sum) / (2.0 * kPi);
}

inline double formFactor(const Rectangle& light, Vector spot, Vector n)
{
    return polygonFormFactor(light.corners(), spot, n);
}

// A receiver at height c above the corner of an a x b rectangle (a, b, c > 0), its normal
// toward the rectangle: (1/pi) integral of c^2 / d^4 dA.
inline double parallelCornerFactor(double a, double b, double c)
{
    const double ra = std::sqrt(a * a + c * c), rb = std::sqrt(b * b + c * c);
    return (a / ra * std::atan(b / ra) + b / rb * std::atan(a / rb)) / (2.0 * kPi);
}

// The same receiver with its normal along the a edge: (1/pi) integral of x c / d^4 dA.
inline double perpendicularCornerFactor(double a, double b, double c)
{
    const double ra = std::sqrt(a * a + c * c);
    return (std::atan(b / c) - c / ra * std::atan(b / ra)) / (2.0 * kPi);
}

// The vector whose dot product with a unit normal is the configuration factor, for a horizon
// that does not cut the rectangle: (1/pi) integral of unit(p - spot) cos theta / d^2 dA.
inline Vector vectorFormFactor(const Rectangle& light, Vector spot)
{
    const double width = length(light.right), height = length(light.up);
    const Vector x = light.right * (1.0 / width), y = light.up * (1.0 / height);
    const Vector z = cross(x, y);
    const Vector offset = light.centre - spot;
    const double c = std::abs(dot(offset, z));
    const Vector towardPlane = dot(offset, z) >= 0.0 ? z : z * -1.0;
    // The rectangle's extent from the foot of the perpendicular, along x and y.
    const double xs[2] = {dot(offset, x) - 0.5 * width, dot(offset, x) + 0.5 * width};
    const double ys[2] = {dot(offset, y) - 0.5 * height, dot(offset, y) + 0.5 * height};
    double fx = 0.0, fy = 0.0, fz = 0.0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            // The corner rectangle from the foot to (a, b), counted with the sign that adds
            // the four into the whole: + at (x1, y1) and (x0, y0), - at the other two; and the
            // x (y) component is odd in a (b).
            const double a = xs[i], b = ys[j];
            const double sign = (i == j ? 1.0 : -1.0);
            const double sa = a < 0.0 ? -1.0 : 1.0, sb = b < 0.0 ? -1.0 : 1.0;
            const double ua = std::abs(a), ub = std::abs(b);
            fz += sign * sa * sb * parallelCornerFactor(ua, ub, c);
            fx += sign * sb * perpendicularCornerFactor(ua, ub, c);
            fy += sign * sa * perpendicularCornerFactor(ub, ua, c);
        }
    return x * fx + y * fy + towardPlane * fz;
}

// The irradiance E = r^2 pi F / A (see above).
inline double irradiance(const Rectangle& light, Vector spot, Vector n, double range = 1.0)
{
    return range * range * kPi * formFactor(light, spot, n) / light.area();
}

} // namespace rectangle_irradiance
