// The spherical rectangle: a rectangle as seen from a spot, parametrized by solid angle.
//
// Spread evenly over the rectangle's area, points seen from a spot close to the light lie
// mostly where the rectangle is seen at a grazing angle or far off. Spread evenly over the part
// of the sky the rectangle covers, they follow what the spot sees.
//
// After Urena, Fajardo and King, "An Area-Preserving Parametrization for Spherical Rectangles",
// Computer Graphics Forum 32(4), 2013. In a frame whose x and y run along the rectangle's edges
// and whose z is its normal turned toward the spot, the rectangle is [x0, x1] x [y0, y1] at
// height z0 < 0 below the spot. The four planes through the spot and an edge cut the unit
// sphere in a spherical quadrilateral with interior angles g0..g3; its area, the solid angle, is
// Omega = g0 + g1 + g2 + g3 - 2 pi. Each interior angle has a closed form in the corner
// coordinates, and the excess of each over pi/2 is summed directly, so that a small Omega is not
// the difference of two large numbers; the excesses of neighbouring corners are added as the
// argument of the product of two complex numbers (each excess lies within +-pi/2, so their sum
// lies within +-pi and one argument gives it exactly). The parametrization maps (u, v) in
// [0, 1]^2 to the rectangle so that equal areas of the square cover equal solid angles: u picks
// the x of a line across the rectangle by the solid angle to its left (u Omega), solved in closed
// form; v then picks y along that line by the sine of the elevation, linear in v.
//
// A point so placed has the area density cos_light / (d^2 Omega) = h / (d^3 Omega), h the spot's
// distance from the plane.
#pragma once

#include "sampling/vec3.h"

// A spot nearer the light's plane than this fraction of the rectangle's diagonal is not
// parametrized: below it the square roots lose more than about 1e-8 of their precision, and the
// weights grow as the cube of its inverse.
inline constexpr double kMinPlaneDistance = 1e-4;

// A solid angle below this (steradians; a 1 x 1 light seen from 1000 away) is not
// parametrized: Omega is a sum of angles of order pi/2 near the light's plane, each exact to
// about 1e-16, so below 1e-6 it would no longer be exact to 1e-9 of itself. There the light is
// so small from the spot that area sampling is as good.
inline constexpr double kMinSolidAngle = 1e-6;
// Right and up may lean from perpendicular by this cosine at most: the parametrization is for
// a rectangle, and a sheared light is sampled by area.
inline constexpr double kPerpendicularTolerance = 1e-6;

// The rectangle as seen from the spot, in its local frame.
struct SphericalRectangle {
    Vec3 axisX, axisY, axisZ; // the frame's unit axes: along right, along up, right x up
    double planeZ;       // the rectangle's z in that frame, relative to the spot: +-height
    double x0, x1;       // its extent along right, relative to the spot
    double y0, y1;       // its extent along up, relative to the spot
    double height;       // h = -z0: the spot's distance from the rectangle's plane, > 0
    double b0, b1;       // z components of the unit normals of the planes of edges y0 and y1
    double b0Rest;       // 1 - b0^2, as h^2 / (h^2 + y0^2)
    double y0Squared, y1Squared;
    double uStart;       // the parametrization's angle at u = 0, less pi
    double solidAngle;   // Omega
    double area;         // A
    double inverseWidth; // 1 / (x1 - x0)
    double inverseHeight;
    double cornerDistance[2][2]; // [i][j]: from the spot to the corner (x_i, y_j)
};

// The rectangle centre +- right/2 +- up/2 as seen from the spot; false when it cannot be
// parametrized from there (not finite, degenerate or sheared, the spot all but in its plane, a
// solid angle beyond the limits; then only its solidAngle, 0, is set).
bool prepareSphericalRectangle(SphericalRectangle& rectangle, Vec3 spot, Vec3 centre, Vec3 right,
                               Vec3 up);

// The point for (u, v) in [0, 1]^2, as its place on the rectangle.
struct SphericalPoint {
    double s;               // along right: 0 at the -right edge, 1 at the +right edge
    double t;               // along up: 0 at the lower edge, 1 at the upper edge
    double squaredDistance; // d^2 from the spot
    double distance;        // d
    bool valid;             // false when the parametrization could not be formed there
};
SphericalPoint sphericalRectanglePoint(const SphericalRectangle& rectangle, double u, double v);

// The two steps of the map, for a caller that takes several v along one u: the x across the
// rectangle (local, relative to the spot) for u, and then the point at v along that line.
// `valid` is cleared when the parametrization cannot be formed at u.
double sphericalRectangleX(const SphericalRectangle& rectangle, double u, bool& valid);
SphericalPoint sphericalRectangleAlong(const SphericalRectangle& rectangle, double x, double v);

// The images of the square's nine points (u, v in {0, 1/2, 1}) in the local frame: [i][j] is
// (u_i, v_j). The corners' distances come from the set-up and each line's middle from one root,
// so that a fit through the nine costs six roots beyond the set-up's.
struct SphericalNinePoints {
    double x[3];           // along right, per u_i, relative to the spot
    double y[3][3];        // along up
    double distance[3][3]; // from the spot
};
bool sphericalRectangleNinePoints(const SphericalRectangle& rectangle, SphericalNinePoints& points);
