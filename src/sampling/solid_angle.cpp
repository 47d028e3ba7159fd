#include "sampling/solid_angle.h"

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2.0 * kPi;

double lerp(double t, double a, double b) { return (1.0 - t) * a + t * b; }

// The excess over pi/2 of the spherical rectangle's interior angle at the corner (x, y), at
// `distance` from the spot, whose neighbouring corners are reached along x and y: the angle is
// atan2(h |v|, -x y sign), where `sign` is +1 at the corners (x0, y0) and (x1, y1) and -1 at the
// other two. As an excess, atan2(x y sign, h |v|), exact for every corner however flat or far the
// view: the argument of h |v| + i x y sign, which cornerTerm gives.
struct Complex {
    double re, im;
};
Complex cornerTerm(double x, double y, double height, double distance, double sign)
{
    return {height * distance, sign * x * y};
}

// The argument of a complex number, atan2(im, re), by asin where |im| <= |re| and by acos
// elsewhere: each is then exact (its argument lies within +-1/sqrt 2) and several times faster
// than atan2 (which switches the rounding mode). A modulus beyond the doubles takes atan2.
double argumentOf(Complex z)
{
    const double modulus = std::sqrt(z.re * z.re + z.im * z.im);
    if (!(modulus > 0.0) || !std::isfinite(modulus)) return std::atan2(z.im, z.re);
    if (std::abs(z.im) <= std::abs(z.re)) {
        const double a = std::asin(z.im / modulus);
        return z.re >= 0.0 ? a : std::copysign(kPi, z.im) - a;
    }
    return std::copysign(std::acos(z.re / modulus), z.im);
}

// The sum of two corners' excesses: the argument of their terms' product.
double excessOfTwo(Complex a, Complex b)
{
    return argumentOf({a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re});
}

double distanceTo(double x, double y, double height) { return std::sqrt(x * x + y * y + height * height); }

// x across the rectangle such that the part left of it subtends u Omega (sphericalRectangleX).
[[gnu::always_inline]] inline double xAt(const SphericalRectangle& r, double u, bool& valid)
{
    const double angle = u * r.solidAngle + r.uStart;
    // fu = cos(angle) b0 + b1 over sin(angle), kept as the fraction: x = h / sqrt(fu^2 + b0^2 - 1)
    // then needs one division, not two.
    const double numerator = std::cos(angle) * r.b0 + r.b1;
    const double sine = std::sin(angle);
    if (std::isnan(numerator) || std::isnan(sine) || (numerator == 0.0 && sine == 0.0)) {
        valid = false;
        return r.x0;
    }
    const double rest = numerator * numerator - r.b0Rest * sine * sine; // (fu^2 + b0^2 - 1) sin^2
    const double sign = numerator * sine;                                 // of fu
    const double x = rest > 0.0 ? std::copysign(r.height * std::abs(sine) / std::sqrt(rest), sign)
                                : (sign > 0.0 ? r.x1 : r.x0);
    return clampTo(x, r.x0, r.x1);
}

// The point along the line at x where the elevation's sine is hv (between the line's ends' h0
// and h1): y = hv d, d = sqrt(across / (1 - hv^2)) its distance from the spot, one root for both.
struct AlongLine {
    double y, distance;
};
[[gnu::always_inline]] inline AlongLine alongLine(const SphericalRectangle& r, double across, double hv)
{
    const double rest = (1.0 - hv) * (1.0 + hv);
    if (!(rest > 0.0)) {
        const double y = hv > 0.0 ? r.y1 : r.y0;
        return {y, std::sqrt(across + y * y)};
    }
    const double distance = std::sqrt(across / rest);
    const double y = hv * distance;
    if (y >= r.y0 && y <= r.y1) return {y, distance};
    const double clamped = clampTo(y, r.y0, r.y1);
    return {clamped, std::sqrt(across + clamped * clamped)};
}

// The point at v along the line at x (sphericalRectangleAlong).
[[gnu::always_inline]] inline SphericalPoint pointAlong(const SphericalRectangle& r, double x, double v)
{
    const double across = x * x + r.height * r.height;
    const double h0 = r.y0 / std::sqrt(across + r.y0Squared);
    const double h1 = r.y1 / std::sqrt(across + r.y1Squared);
    const AlongLine along = alongLine(r, across, lerp(clampTo(v, 0.0, 1.0), h0, h1));
    SphericalPoint point;
    point.valid = true;
    point.s = clampTo((x - r.x0) * r.inverseWidth, 0.0, 1.0);
    point.t = clampTo((along.y - r.y0) * r.inverseHeight, 0.0, 1.0);
    point.distance = along.distance;
    point.squaredDistance = along.distance * along.distance;
    return point;
}

} // namespace

bool prepareSphericalRectangle(SphericalRectangle& r, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up)
{
    r.solidAngle = 0.0;
    if (!isFinite(spot) || !isFinite(centre) || !isFinite(right) || !isFinite(up)) return false;
    const double width = length(right), height = length(up);
    if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    r.inverseWidth = 1.0 / width;
    r.inverseHeight = 1.0 / height;
    const Vec3 x = right * r.inverseWidth, y = up * r.inverseHeight;
    if (!(std::abs(dot(x, y)) <= kPerpendicularTolerance)) return false;
    // Unit to within the tolerance's square: |x x y| = sqrt(1 - (x . y)^2).
    const Vec3 z = cross(x, y);
    const double squaredDiagonal = width * width + height * height;
    r.area = width * height;
    if (!(r.area > 0.0) || !std::isfinite(r.area) || !std::isfinite(squaredDiagonal)) return false;

    const Vec3 toCorner = centre - right * 0.5 - up * 0.5 - spot;
    r.axisX = x;
    r.axisY = y;
    r.axisZ = z;
    r.x0 = dot(toCorner, x);
    r.y0 = dot(toCorner, y);
    r.x1 = r.x0 + width;
    r.y1 = r.y0 + height;
    r.planeZ = dot(toCorner, z);
    r.height = std::abs(r.planeZ);
    if (!(r.height * r.height >= kMinPlaneDistance * kMinPlaneDistance * squaredDiagonal) ||
        !std::isfinite(r.height))
        return false;

    const double h = r.height;
    double(&d)[2][2] = r.cornerDistance;
    d[0][0] = distanceTo(r.x0, r.y0, h);
    d[1][0] = distanceTo(r.x1, r.y0, h);
    d[1][1] = distanceTo(r.x1, r.y1, h);
    d[0][1] = distanceTo(r.x0, r.y1, h);
    const double e01 = excessOfTwo(cornerTerm(r.x1, r.y0, h, d[1][0], -1.0), cornerTerm(r.x1, r.y1, h, d[1][1], 1.0));
    const double e23 = excessOfTwo(cornerTerm(r.x0, r.y1, h, d[0][1], -1.0), cornerTerm(r.x0, r.y0, h, d[0][0], 1.0));
    r.solidAngle = e01 + e23;
    r.uStart = -e23;
    r.b0 = -r.y0 / std::sqrt(h * h + r.y0 * r.y0);
    r.b0Rest = h * h / (h * h + r.y0 * r.y0);
    r.y0Squared = r.y0 * r.y0;
    r.y1Squared = r.y1 * r.y1;
    r.b1 = r.y1 / std::sqrt(h * h + r.y1 * r.y1);
    return r.solidAngle >= kMinSolidAngle && r.solidAngle <= kTwoPi && std::isfinite(r.b0) &&
           std::isfinite(r.b1) && std::isfinite(r.x1) && std::isfinite(r.y1) &&
           std::isfinite(r.inverseWidth) && std::isfinite(r.inverseHeight);
}

bool sphericalRectangleNinePoints(const SphericalRectangle& r, SphericalNinePoints& points)
{
    bool valid = true;
    const double h = r.height;
    points.x[0] = r.x0;
    points.x[1] = sphericalRectangleX(r, 0.5, valid);
    points.x[2] = r.x1;
    const double middle0 = distanceTo(points.x[1], r.y0, h), middle1 = distanceTo(points.x[1], r.y1, h);
    const double ends[3][2] = {{r.cornerDistance[0][0], r.cornerDistance[0][1]},
                               {middle0, middle1},
                               {r.cornerDistance[1][0], r.cornerDistance[1][1]}};
    for (int i = 0; i < 3; ++i) {
        const double across = points.x[i] * points.x[i] + h * h;
        const AlongLine middle = alongLine(r, across, 0.5 * (r.y0 / ends[i][0] + r.y1 / ends[i][1]));
        points.y[i][0] = r.y0;
        points.y[i][1] = middle.y;
        points.y[i][2] = r.y1;
        points.distance[i][0] = ends[i][0];
        points.distance[i][1] = middle.distance;
        points.distance[i][2] = ends[i][1];
    }
    return valid;
}

double sphericalRectangleX(const SphericalRectangle& r, double u, bool& valid) { return xAt(r, u, valid); }

SphericalPoint sphericalRectangleAlong(const SphericalRectangle& r, double x, double v) { return pointAlong(r, x, v); }

SphericalPoint sphericalRectanglePoint(const SphericalRectangle& r, double u, double v)
{
    bool valid = true;
    const double x = xAt(r, clampTo(u, 0.0, 1.0), valid);
    SphericalPoint point = pointAlong(r, x, v);
    point.valid = valid;
    return point;
}
