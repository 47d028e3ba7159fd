// Sky-Guided's tables, shared: one table for each distinct way a side sees what lies beyond it
// (its mode and lookup direction, the image, the seam angle, the backdrop's time, the side's frame
// against the world), built at the new frame of the first portal that needs it, and kept while any
// portal's side uses it. A table is never changed once built, so any number of evaluations may
// read it at once.
//
// Their memory is bounded: beyond kSkyTablesMemoryBound bytes of tables in all, further sides
// get no table and sample by Solid Angle.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/handles.h"
#include "sampling/rectified_table.h"
#include "sampling/vec3.h"

struct PortalSide;

// The bytes all tables may hold together: 13 tables of the largest size (4.8 MB each).
inline constexpr size_t kSkyTablesMemoryBound = size_t(64) << 20;

// What a table is built from: a table serves every side whose key matches.
struct SkyTableKey {
    int32_t mode;         // PortalMode
    int32_t rayDirection; // PortalRayDirection
    HostImageId image;
    double seamAngle;
    double backdropTime;  // the backdrop may change with time: 0 for an image side
    Vec3 x, y, z;         // the side's frame (sky_guided.h)
};

struct SharedSkyTable {
    SkyTableKey key;
    RectifiedTable table; // not ready: the side's light could not be tabled (dark), Solid Angle serves
    bool even;            // its brightest texel within kEvenSkyContrast of its mean: Solid Angle serves
    size_t bytes;
    int32_t users;
};

// The table for the key, built from the side when no table has that key yet; null when it would
// pass the memory bound or its memory cannot be had. Each table handed out is released once.
const SharedSkyTable* acquireSkyTable(const SkyTableKey& key, const PortalSide& side);
void releaseSkyTable(const SharedSkyTable* table);

// True when `table` was built from `key` (the frame's axes to within rounding).
bool sameSkyTableKey(const SkyTableKey& table, const SkyTableKey& key);

// The bytes of all tables held, and whether a side has been refused one for the memory bound
// since the last call (which clears it).
size_t skyTablesBytes();
bool takeSkyTablesRefusal();

// The registry's own steps, for a builder of the caller's: `build` fills the entry's table and
// even flag and returns false when the memory could not be had. `bytes` is the table's size.
template <typename Build>
const SharedSkyTable* acquireSkyTableBuiltBy(const SkyTableKey& key, size_t bytes, Build&& build);

namespace sky_tables_detail {
SharedSkyTable* find(const SkyTableKey& key);
SharedSkyTable* reserve(const SkyTableKey& key, size_t bytes); // null beyond the bound
void abandon(SharedSkyTable* table);
void lock();
void unlock();
} // namespace sky_tables_detail

template <typename Build>
const SharedSkyTable* acquireSkyTableBuiltBy(const SkyTableKey& key, size_t bytes, Build&& build)
{
    sky_tables_detail::lock();
    SharedSkyTable* table = sky_tables_detail::find(key);
    if (table == nullptr) {
        table = sky_tables_detail::reserve(key, bytes);
        if (table != nullptr && !build(*table)) {
            sky_tables_detail::abandon(table);
            table = nullptr;
        }
    }
    if (table != nullptr) ++table->users;
    sky_tables_detail::unlock();
    return table;
}
