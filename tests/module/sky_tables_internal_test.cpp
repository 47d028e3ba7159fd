// Sky-Guided's shared tables: one table for portals that see the sky alike, its own for a turned
// one, and no table beyond the memory bound.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "portal/light.h"
#include "portal/sky_tables.h"

namespace {

// The tests use the handle only to tell skies apart, so an integer cast to the handle type is
// enough and no image has to exist.
HostImageId image(uintptr_t id) { return reinterpret_cast<HostImageId>(id); }

// The side's x and z axes are turned about y and stay perpendicular; heading 0 gives x = (1, 0, 0)
// and z = (0, 0, 1). All else but image and seam angle is constant, so two keys differ only by the
// arguments.
SkyTableKey keyFacing(double heading, HostImageId sky, double seam = 0.0)
{
    const Vec3 x = {std::cos(heading), 0.0, -std::sin(heading)}, z = {std::sin(heading), 0.0, std::cos(heading)};
    return {kModeSphericalMap, kRaySpotToLight, sky, seam, 0.0, x, {0.0, 1.0, 0.0}, z};
}

// Takes the table for the key, building an even one of 8 x 8 texels when it is new (counted),
// charged `bytes` against the bound.
const SharedSkyTable* take(const SkyTableKey& key, size_t bytes, int& builds)
{
    return acquireSkyTableBuiltBy(key, bytes, [&](SharedSkyTable& entry) {
        // Counted inside the builder, so a take answered with an existing table leaves `builds` as
        // it was.
        ++builds;
        return buildRectifiedTable(entry.table, 8, 8, 0.0, [](const RectifiedDirection&) { return 1.0; });
    });
}

TEST(SkyTablesTest, PortalsThatSeeTheSkyAlikeShareOneTableAndATurnedOneGetsItsOwn)
{
    int builds = 0;
    const size_t bytes = rectifiedTableBytes(8, 8);
    const SharedSkyTable* first = take(keyFacing(0.0, image(1)), bytes, builds);
    const SharedSkyTable* second = take(keyFacing(1e-12, image(1)), bytes, builds); // to rounding
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(skyTablesBytes(), bytes);
    // Each key differs from the first in one argument alone: heading, image or seam angle.
    const std::vector<SkyTableKey> others = {keyFacing(0.3, image(1)), keyFacing(0.0, image(2)),
                                             keyFacing(0.0, image(1), 0.5)};
    std::vector<const SharedSkyTable*> own;
    for (const SkyTableKey& key : others) {
        own.push_back(take(key, bytes, builds));
        EXPECT_NE(own.back(), first);
        EXPECT_TRUE(own.back()->table.ready());
    }
    EXPECT_EQ(builds, 4) << "a turned portal, another image, another seam angle: a table each";
    EXPECT_EQ(skyTablesBytes(), 4 * bytes);
    // `first` and `second` are the same pointer, taken twice, so it needs two releases.
    releaseSkyTable(first);
    EXPECT_EQ(skyTablesBytes(), 4 * bytes) << "the second portal holds it still";
    releaseSkyTable(second);
    for (const SharedSkyTable* table : own) releaseSkyTable(table);
    EXPECT_EQ(skyTablesBytes(), 0u) << "the last user frees each";
}

TEST(SkyTablesTest, BeyondTheMemoryBoundSidesGetNoTable)
{
    int builds = 0;
    // The charge is bookkeeping only: the tables stay 8 x 8. Rounded down, three thirds fit within
    // the bound and a fourth does not.
    const size_t third = kSkyTablesMemoryBound / 3;
    std::vector<const SharedSkyTable*> held;
    for (int k = 0; k < 3; ++k) held.push_back(take(keyFacing(0.1 * k, image(7)), third, builds));
    EXPECT_FALSE(takeSkyTablesRefusal());
    EXPECT_EQ(take(keyFacing(1.0, image(7)), third, builds), nullptr) << "a fourth passes the bound";
    // Still 3: the refusal comes before the builder runs.
    EXPECT_EQ(builds, 3);
    EXPECT_TRUE(takeSkyTablesRefusal());
    EXPECT_FALSE(takeSkyTablesRefusal()) << "told once";
    EXPECT_EQ(take(keyFacing(0.1, image(7)), third, builds), held[1]) << "a table held is shared at no cost";
    // held[1] was taken twice, so this leaves it one user; releasing held[0], which has a single
    // user, is what makes the room.
    releaseSkyTable(held[1]);
    releaseSkyTable(held[0]);
    const SharedSkyTable* fourth = take(keyFacing(1.0, image(7)), third, builds);
    EXPECT_NE(fourth, nullptr) << "room again once one is freed";
    for (const SharedSkyTable* table : {held[1], held[2], fourth}) releaseSkyTable(table);
    EXPECT_EQ(skyTablesBytes(), 0u);
}

} // namespace
