// The grid walk of a light whose per-sample host calls draw no random numbers (the Exit Portal's
// lookups), a chunk of cells at a time in entry order: the chunk's random numbers, then its
// points and rays two at a time (the roots and divisions of one cell overlap another's, and the
// processor makes two at once), then perSample for each cell. Every value is computed with the
// same operations in the same order as walkSampleGrid and sampleRay, so each sample is the same
// to the bit; only the order in which the host's calls interleave differs.
#pragma once

#include <cmath>
#include <cstdint>

#include "sampling/sample_grid.h"
#include "sampling/sample_ray.h"

// Cells whose rays are computed together (an even number).
inline constexpr uint32_t kGridRayChunk = 16;

// The smallest N worth the chunks: a grid of one or four cells has too few rays to overlap, and
// its call would pay for setting up the chunk (measured: one cell about 15 ns more a call).
inline constexpr int32_t kFewestChunkedColumns = 3;

// The chunk's cells side by side, one array per coordinate, with one spare cell so that an odd
// count still ends on a whole pair (a copy of the last cell).
struct GridRayChunk {
    static constexpr uint32_t kCells = kGridRayChunk + 1;
    double r1[kCells], r2[kCells];
    double columnX[kCells], columnY[kCells], columnZ[kCells]; // centre + the column's offset
    double rowX[kCells], rowY[kCells], rowZ[kCells];          // the row's offset
    double toSpotX[kCells], toSpotY[kCells], toSpotZ[kCells];
    double directionX[kCells], directionY[kCells], directionZ[kCells];
    double distance[kCells], cosine[kCells];
};

// Two doubles side by side, computed by one instruction where the processor has one.
typedef double DoublePair __attribute__((vector_size(16)));

inline DoublePair pairAt(const double* values) { return DoublePair{values[0], values[1]}; }
inline void storePair(double* values, DoublePair pair)
{
    values[0] = pair[0];
    values[1] = pair[1];
}
inline DoublePair bothOf(double value) { return DoublePair{value, value}; }
inline DoublePair squareRoots(DoublePair pair)
{
#if defined(__SSE2__)
    return __builtin_ia32_sqrtpd(pair);
#else
    return DoublePair{std::sqrt(pair[0]), std::sqrt(pair[1])};
#endif
}

// The points and rays of the chunk's cells k and k + 1, as walkSampleGrid and sampleRay compute
// them: P = centre + column offset + column step x r1 + row offset + row step x r2.
inline void pairOfRays(GridRayChunk& c, uint32_t k, Vec3 columnStep, Vec3 rowStep, Vec3 spot, Vec3 forward)
{
    const DoublePair r1 = pairAt(c.r1 + k), r2 = pairAt(c.r2 + k);
    const DoublePair px =
        pairAt(c.columnX + k) + bothOf(columnStep.x) * r1 + pairAt(c.rowX + k) + bothOf(rowStep.x) * r2;
    const DoublePair py =
        pairAt(c.columnY + k) + bothOf(columnStep.y) * r1 + pairAt(c.rowY + k) + bothOf(rowStep.y) * r2;
    const DoublePair pz =
        pairAt(c.columnZ + k) + bothOf(columnStep.z) * r1 + pairAt(c.rowZ + k) + bothOf(rowStep.z) * r2;
    const DoublePair dx = bothOf(spot.x) - px, dy = bothOf(spot.y) - py, dz = bothOf(spot.z) - pz;
    const DoublePair distance = squareRoots(dx * dx + dy * dy + dz * dz);
    // A cell on the spot (or out of finite reach) gets an infinite or no number here, as the
    // processor gives with its exceptions masked, as hosts run; chunkRay makes its ray again out
    // of line. Choosing 1 for it before the division would cost every cell 0.6 ns.
    const DoublePair inverse = bothOf(1.0) / distance;
    const DoublePair ux = dx * inverse, uy = dy * inverse, uz = dz * inverse;
    storePair(c.toSpotX + k, dx);
    storePair(c.toSpotY + k, dy);
    storePair(c.toSpotZ + k, dz);
    storePair(c.distance + k, distance);
    storePair(c.directionX + k, ux);
    storePair(c.directionY + k, uy);
    storePair(c.directionZ + k, uz);
    storePair(c.cosine + k, ux * bothOf(forward.x) + uy * bothOf(forward.y) + uz * bothOf(forward.z));
}

// Cell `from`'s point inputs copied into cell `to`.
inline void copyCell(GridRayChunk& c, uint32_t from, uint32_t to)
{
    c.r1[to] = c.r1[from];
    c.r2[to] = c.r2[from];
    c.columnX[to] = c.columnX[from];
    c.columnY[to] = c.columnY[from];
    c.columnZ[to] = c.columnZ[from];
    c.rowX[to] = c.rowX[from];
    c.rowY[to] = c.rowY[from];
    c.rowZ[to] = c.rowZ[from];
}

// The ray of the chunk's cell k: sampleRay's, with the usual case read from the chunk.
inline SampleRay chunkRay(const GridRayChunk& c, uint32_t k, const ForwardAxis& forward)
{
    const double distance = c.distance[k];
    if (usualRay(distance, forward)) [[likely]] {
        SampleRay ray;
        ray.direction = {c.directionX[k], c.directionY[k], c.directionZ[k]};
        ray.distance = distance;
        ray.cosine = c.cosine[k];
        ray.usable = true;
        return ray;
    }
    return unusualSampleRay({c.toSpotX[k], c.toSpotY[k], c.toSpotZ[k]}, distance, forward);
}

// Walks the grid over (centre, right, up) as walkSampleGrid does (the same random numbers in
// the same order), calling perSample(entry, const SampleRay&) in entry order with each cell's
// ray as sampleRay gives it.
template <typename PerSample>
void walkGridRays(const SampleGrid& grid, Vec3 spot, Vec3 centre, Vec3 right, Vec3 up,
                  const ForwardAxis& forward, RandomSource source, PerSample&& perSample)
{
    const HostRandomFunc random = source.randomFloat != nullptr ? source.randomFloat : cellCentre;
    const uint32_t n = uint32_t(grid.size);
    const uint32_t cellCount = uint32_t(grid.count);
    const Vec3 columnStep = right * grid.step;
    const Vec3 rowStep = up * grid.step;
    const Vec3 firstColumn = right * -0.5;
    GridRayChunk chunk;
    uint32_t column = 0;
    Vec3 columnOffset = firstColumn;
    Vec3 rowOffset = up * -0.5;
    for (uint32_t first = 0; first < cellCount; first += kGridRayChunk) {
        const uint32_t cells = cellCount - first < kGridRayChunk ? cellCount - first : kGridRayChunk;
        for (uint32_t k = 0; k < cells; ++k) {
            chunk.r1[k] = double(random(source.randomData));
            chunk.r2[k] = double(random(source.randomData));
            const Vec3 columnAndCentre = centre + columnOffset;
            chunk.columnX[k] = columnAndCentre.x;
            chunk.columnY[k] = columnAndCentre.y;
            chunk.columnZ[k] = columnAndCentre.z;
            chunk.rowX[k] = rowOffset.x;
            chunk.rowY[k] = rowOffset.y;
            chunk.rowZ[k] = rowOffset.z;
            columnOffset += columnStep;
            if (++column == n) {
                column = 0;
                columnOffset = firstColumn;
                rowOffset += rowStep;
            }
        }
        if (cells % 2 != 0) copyCell(chunk, cells - 1, cells); // the last pair's spare cell
        for (uint32_t k = 0; k < cells; k += 2) pairOfRays(chunk, k, columnStep, rowStep, spot, forward.unit);
        for (uint32_t k = 0; k < cells; ++k)
            perSample(int32_t(first + k), static_cast<const SampleRay&>(chunkRay(chunk, k, forward)));
    }
}
