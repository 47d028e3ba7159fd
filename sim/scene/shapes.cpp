#include "scene/shapes.h"

#include <cmath>

namespace sim {

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 toLocal(const PlacedShape& shape, const Vec3& v)
{
    return {dot(shape.toLocal[0], v), dot(shape.toLocal[1], v), dot(shape.toLocal[2], v)};
}

// A local normal carried to world space by the inverse transpose, made unit and turned to face
// the world direction of the ray.
Vec3 worldNormal(const PlacedShape& shape, const Vec3& local, const Vec3& rayDirection)
{
    Vec3 n{};
    for (size_t i = 0; i < 3; ++i)
        n[i] = local[0] * shape.toLocal[0][i] + local[1] * shape.toLocal[1][i] + local[2] * shape.toLocal[2][i];
    double scale = 1.0 / std::sqrt(dot(n, n));
    if (dot(n, rayDirection) > 0.0) scale = -scale;
    return {n[0] * scale, n[1] * scale, n[2] * scale};
}

// The local hit (t and local normal) of each shape, with tMin < t < tMax.
struct LocalHit {
    double t;
    Vec3 normal;
};

std::optional<LocalHit> hitPlane(const Geometry& g, const Vec3& o, const Vec3& d, double tMin, double tMax)
{
    if (d[1] == 0.0) return std::nullopt;
    double t = -o[1] / d[1];
    if (!(t > tMin && t < tMax)) return std::nullopt;
    double x = o[0] + t * d[0], z = o[2] + t * d[2];
    if (std::fabs(x) > 0.5 * g.size[0] || std::fabs(z) > 0.5 * g.size[2]) return std::nullopt;
    return LocalHit{t, {0.0, 1.0, 0.0}};
}

// Slabs: the ray enters the box at the greatest entry over the three axes and leaves at the least
// exit; from inside, the exit face is the hit.
std::optional<LocalHit> hitBox(const Geometry& g, const Vec3& o, const Vec3& d, double tMin, double tMax)
{
    double enter = -INFINITY, leave = INFINITY;
    size_t enterAxis = 0, leaveAxis = 0;
    for (size_t axis = 0; axis < 3; ++axis) {
        double half = 0.5 * g.size[axis];
        if (d[axis] == 0.0) {
            if (std::fabs(o[axis]) > half) return std::nullopt;
            continue;
        }
        double t0 = (-half - o[axis]) / d[axis], t1 = (half - o[axis]) / d[axis];
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) enter = t0, enterAxis = axis;
        if (t1 < leave) leave = t1, leaveAxis = axis;
    }
    if (enter > leave) return std::nullopt;
    double t = enter > tMin ? enter : leave;
    size_t axis = enter > tMin ? enterAxis : leaveAxis;
    if (!(t > tMin && t < tMax)) return std::nullopt;
    Vec3 normal{0.0, 0.0, 0.0};
    normal[axis] = 1.0; // turned to face the ray later
    return LocalHit{t, normal};
}

std::optional<LocalHit> hitSphere(const Geometry& g, const Vec3& o, const Vec3& d, double tMin, double tMax)
{
    double a = dot(d, d), b = dot(o, d), c = dot(o, o) - g.radius * g.radius;
    double discriminant = b * b - a * c;
    if (discriminant < 0.0 || a == 0.0) return std::nullopt;
    double root = std::sqrt(discriminant);
    for (double t : {(-b - root) / a, (-b + root) / a})
        if (t > tMin && t < tMax) return LocalHit{t, {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]}};
    return std::nullopt;
}

} // namespace

std::optional<PlacedShape> placeShape(const Item& item, double time)
{
    if (item.geometry.shape == Geometry::Shape::None) return std::nullopt;
    WorldFrame frame = worldFrame(item, time);
    double det = dot(frame.right, cross(frame.up, frame.forward));
    if (!std::isfinite(det) || std::fabs(det) < 1e-300) return std::nullopt;
    PlacedShape shape;
    shape.item = &item;
    shape.geometry = item.geometry;
    shape.position = frame.position;
    // Rows of the inverse of the matrix whose columns are right, up and forward.
    Vec3 rows[3] = {cross(frame.up, frame.forward), cross(frame.forward, frame.right),
                    cross(frame.right, frame.up)};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j) shape.toLocal[i][j] = rows[i][j] / det;
    return shape;
}

std::optional<Hit> intersect(const PlacedShape& shape, const Ray& ray, double tMin, double tMax)
{
    Vec3 relative{ray.origin[0] - shape.position[0], ray.origin[1] - shape.position[1],
                  ray.origin[2] - shape.position[2]};
    Vec3 o = toLocal(shape, relative), d = toLocal(shape, ray.direction);
    std::optional<LocalHit> local;
    switch (shape.geometry.shape) {
    case Geometry::Shape::Plane: local = hitPlane(shape.geometry, o, d, tMin, tMax); break;
    case Geometry::Shape::Box: local = hitBox(shape.geometry, o, d, tMin, tMax); break;
    case Geometry::Shape::Sphere: local = hitSphere(shape.geometry, o, d, tMin, tMax); break;
    case Geometry::Shape::None: break;
    }
    if (!local) return std::nullopt;
    Hit hit;
    hit.t = local->t;
    for (size_t i = 0; i < 3; ++i) hit.point[i] = ray.origin[i] + local->t * ray.direction[i];
    hit.normal = worldNormal(shape, local->normal, ray.direction);
    return hit;
}

} // namespace sim
