// The chunked grid walk (walkGridRays) against the walk it stands in for, cell by cell with
// sampleRay: the same random numbers in the same order, the same entries in order, and every
// ray the same to the bit, for grids that fill chunks exactly, leave a part-filled last chunk,
// wrap rows inside a chunk and end on an odd cell; also for rays of no usual kind.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "sampling/grid_rays.h"
#include "sampling/sample_grid.h"
#include "sampling/sample_ray.h"

namespace {

// A stream of numbers in [0, 1) that is the same on every run, counting its draws.
struct CountedStream {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    int draws = 0;
};

float countedRandom(void* data)
{
    auto& stream = *static_cast<CountedStream*>(data);
    ++stream.draws;
    stream.state = stream.state * 6364136223846793005ull + 1442695040888963407ull;
    return float(stream.state >> 40) / float(1u << 24);
}

float alwaysZero(void* data)
{
    ++static_cast<CountedStream*>(data)->draws;
    return 0.0f;
}

struct Walked {
    std::vector<int32_t> entries;
    std::vector<SampleRay> rays;
    int draws = 0;
};

struct Light {
    Vec3 spot, centre, right, up;
    ForwardAxis forward;
};

Walked cellByCell(const Light& light, int32_t size, HostRandomFunc random)
{
    CountedStream stream;
    Walked walked;
    walkSampleGrid(gridOfSize(size), light.centre, light.right, light.up, {random, &stream},
                   [&](const GridSample& cell) {
                       walked.entries.push_back(cell.entry);
                       walked.rays.push_back(sampleRay(light.spot, cell.point, light.forward));
                   });
    walked.draws = stream.draws;
    return walked;
}

Walked inChunks(const Light& light, int32_t size, HostRandomFunc random)
{
    CountedStream stream;
    Walked walked;
    walkGridRays(gridOfSize(size), light.spot, light.centre, light.right, light.up, light.forward,
                 {random, &stream}, [&](int32_t entry, const SampleRay& ray) {
                     walked.entries.push_back(entry);
                     walked.rays.push_back(ray);
                 });
    walked.draws = stream.draws;
    return walked;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameWalk(const Light& light, int32_t size, HostRandomFunc random = countedRandom)
{
    const Walked expected = cellByCell(light, size, random);
    const Walked walked = inChunks(light, size, random);
    EXPECT_EQ(walked.draws, expected.draws);
    ASSERT_EQ(walked.entries, expected.entries);
    for (size_t k = 0; k < expected.rays.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "N " << size << ", entry " << k);
        const SampleRay& a = walked.rays[k];
        const SampleRay& b = expected.rays[k];
        EXPECT_TRUE(sameBits(a.direction.x, b.direction.x) && sameBits(a.direction.y, b.direction.y) &&
                    sameBits(a.direction.z, b.direction.z))
            << a.direction.x << " " << a.direction.y << " " << a.direction.z;
        EXPECT_TRUE(sameBits(a.distance, b.distance)) << a.distance << " against " << b.distance;
        EXPECT_TRUE(sameBits(a.cosine, b.cosine)) << a.cosine << " against " << b.cosine;
        EXPECT_EQ(a.usable, b.usable);
    }
}

// A 1.3 x 0.7 rectangle turned away from the world axes, the spot below and to one side.
Light turnedLight()
{
    const Vec3 right = Vec3{0.9, 0.3, -0.2} * 1.3;
    const Vec3 up = Vec3{-0.25, 0.8, 0.45} * 0.7;
    return {{0.7, -2.1, 0.35}, {0.1, 0.4, 2.0}, right, up, unitForwardAxis(cross(right, up))};
}

TEST(GridRays, EveryRayIsTheCellByCellWalksToTheBit)
{
    // 3 x 3 and 4 x 4 within one chunk; 5 x 5 a part-filled second chunk that starts mid-row;
    // 7 x 7 an odd count; 16 x 16 whole chunks of one row; 17 x 17 rows across chunks.
    for (int32_t size : {3, 4, 5, 7, 16, 17}) expectSameWalk(turnedLight(), size);
}

TEST(GridRays, RaysOfNoUsualKindAreSampleRaysToo)
{
    // With random numbers 0 the first point is the rectangle's lower-left corner, (-0.5, -0.5, 0):
    // a spot there lies on it.
    const Light square = {{-0.5, -0.5, 0.0}, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0},
                          unitForwardAxis({0.0, 0.0, 1.0})};
    expectSameWalk(square, 5, alwaysZero);

    Light noAxis = turnedLight();
    noAxis.forward = unitForwardAxis({0.0, 0.0, 0.0});
    expectSameWalk(noAxis, 4);

    const double infinity = std::numeric_limits<double>::infinity();
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    for (Vec3 spot : {Vec3{notANumber, 0.0, 0.0}, Vec3{0.0, infinity, 0.0}, Vec3{1e308, -1e308, 1e308}}) {
        Light far = turnedLight();
        far.spot = spot;
        expectSameWalk(far, 3);
    }
}

// An odd chunk's spare cell is a copy of a real one: with the spot at the origin, where a spare
// cell of zeros would lie, nothing is divided by zero (no cell lies on the spot here).
TEST(GridRays, TheSpareCellDividesByNothingThatIsZero)
{
    const Light light = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0},
                         unitForwardAxis({0.0, 0.0, 1.0})};
    std::feclearexcept(FE_ALL_EXCEPT);
    const Walked walked = inChunks(light, 5, alwaysZero);
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO), 0);
    EXPECT_EQ(walked.rays.size(), 25u);
}

} // namespace
