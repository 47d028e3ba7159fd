#include "sampling/solid_angle.h"

#include <cmath>

namespace {

constexpr double kTwoPi = 6.283185307179586;

double lerp(double t, double a, double b) { return (1.0 - t) * a + t * b; }

// The excess over pi/2 of the spherical rectangle's interior angle at the corner (x, y), whose
// neighbouring corners are reached along x and y: the angle is atan2(h |v|, -x y sign), where
// `sign` is +1 at the corners (x0, y0) and (x1, y1) and -1 at the other two. As an excess,
// atan2(x y sign, h |v|), exact for every corner however flat or far the view.
double cornerExcess(double x, double y, double height, double sign)
{
    const double distance = std::sqrt(x * x + y * y + height * height);
    return std::atan2(sign * x * y, height * distance);
}

} // namespace

// x across the rectangle such that the part left of it subtends u Omega.
double sphericalRectangleX(const SphericalRectangle& r, double u, bool& valid)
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

namespace {

// y along the line at x, linear in v in the sine of the elevation seen from the spot.
double parametrizedY(const SphericalRectangle& r, double x, double v)
{
    const double across = x * x + r.height * r.height; // squared
    const double h0 = r.y0 / std::sqrt(across + r.y0Squared);
    const double h1 = r.y1 / std::sqrt(across + r.y1Squared);
    const double hv = lerp(v, h0, h1);
    const double rest = (1.0 - hv) * (1.0 + hv);
    const double y = rest > 0.0 ? hv * std::sqrt(across / rest) : (hv > 0.0 ? r.y1 : r.y0);
    return clampTo(y, r.y0, r.y1);
}

} // namespace

bool prepareSphericalRectangle(SphericalRectangle& r, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up)
{
    r = {};
    if (!isFinite(spot) || !isFinite(centre) || !isFinite(right) || !isFinite(up)) return false;
    const double width = length(right), height = length(up);
    if (!(width > 0.0) || !(height > 0.0) || !std::isfinite(width) || !std::isfinite(height))
        return false;
    const Vec3 x = right * (1.0 / width), y = up * (1.0 / height);
    if (!(std::abs(dot(x, y)) <= kPerpendicularTolerance)) return false;
    const Vec3 z = unitOr(cross(x, y), {0.0, 0.0, 0.0});
    const double diagonal = std::sqrt(width * width + height * height);
    r.area = width * height;
    if (!(r.area > 0.0) || !std::isfinite(r.area) || !std::isfinite(diagonal)) return false;

    const Vec3 toCorner = centre - right * 0.5 - up * 0.5 - spot;
    r.x0 = dot(toCorner, x);
    r.y0 = dot(toCorner, y);
    r.x1 = r.x0 + width;
    r.y1 = r.y0 + height;
    r.height = std::abs(dot(toCorner, z));
    if (!(r.height >= kMinPlaneDistance * diagonal) || !std::isfinite(r.height)) return false;

    const double h = r.height;
    const double e0 = cornerExcess(r.x1, r.y0, h, -1.0);
    const double e1 = cornerExcess(r.x1, r.y1, h, 1.0);
    const double e2 = cornerExcess(r.x0, r.y1, h, -1.0);
    const double e3 = cornerExcess(r.x0, r.y0, h, 1.0);
    r.solidAngle = (e0 + e1) + (e2 + e3);
    r.uStart = -(e2 + e3);
    r.b0 = -r.y0 / std::sqrt(h * h + r.y0 * r.y0);
    r.b0Rest = h * h / (h * h + r.y0 * r.y0);
    r.y0Squared = r.y0 * r.y0;
    r.y1Squared = r.y1 * r.y1;
    r.b1 = r.y1 / std::sqrt(h * h + r.y1 * r.y1);
    r.inverseWidth = 1.0 / width;
    r.inverseHeight = 1.0 / height;
    return r.solidAngle >= kMinSolidAngle && r.solidAngle <= kTwoPi && std::isfinite(r.b0) &&
           std::isfinite(r.b1) && std::isfinite(r.x1) && std::isfinite(r.y1) &&
           std::isfinite(r.inverseWidth) && std::isfinite(r.inverseHeight);
}

SphericalPoint sphericalRectangleAlong(const SphericalRectangle& r, double x, double v)
{
    SphericalPoint point = {};
    point.valid = true;
    const double y = parametrizedY(r, x, clampTo(v, 0.0, 1.0));
    point.s = clampTo((x - r.x0) * r.inverseWidth, 0.0, 1.0);
    point.t = clampTo((y - r.y0) * r.inverseHeight, 0.0, 1.0);
    point.squaredDistance = x * x + y * y + r.height * r.height;
    return point;
}

SphericalPoint sphericalRectanglePoint(const SphericalRectangle& r, double u, double v)
{
    bool valid = true;
    const double x = sphericalRectangleX(r, clampTo(u, 0.0, 1.0), valid);
    SphericalPoint point = sphericalRectangleAlong(r, x, v);
    point.valid = valid;
    return point;
}
