// Ray crossings of a triangle soup with the voxel grid, along each axis, and their cleaning
// into sorted entry/exit runs per ray. Used by the mesh merger.
#pragma once

#include "app/core/DynArray.h"
#include "app/core/uni_hash.h"
#include "app/layers/raster/RasterOpGeo.h"
#include "comms/core/cVec.h"
#include "comms/core/cVec3.h"

#include <cstdint>

// One crossing of a ray with the surface. Kind bit 0 set: the ray enters the solid there
// (0 soft exit, 1 soft entry, 2 hard exit, 3 hard entry).
struct VRCell {
    float depth;
    uint16_t kind;
    uint16_t spare;
};
static_assert(sizeof(VRCell) == 8);

// One cleaned ray: its crossings sorted by depth, an even number of at least 2.
struct VRPair {
    VRCell *cells;
    int count;
};

using VRTable = uni_hash<VRCell, bi_DWORD, 1067967, 16384>;

inline bi_DWORD VRKey(int a, int b) { return bi_DWORD{uint32_t(a), uint32_t(b)}; }

// The cleaned rays of one axis.
class VRArray {
public:
    static constexpr int BlockSize = 8192;

    VRArray() = default;
    ~VRArray() { Clear(); }
    VRArray(const VRArray &) = delete;
    VRArray &operator=(const VRArray &) = delete;

    // Copies n crossings into the current block (a new one when they do not fit) and keys them.
    // False (nothing stored) above BlockSize crossings or when memory ran out.
    bool AddRay(bi_DWORD key, const VRCell *c, int n);
    // Read-only, so the merge threads may look rays up together: with no ray stored the
    // table may not exist yet, and looking it up would make it.
    const VRPair *Find(int a, int b) { return blocks.Count() == 0 ? nullptr : rays.get(VRKey(a, b)); }
    void Clear();
    // One debug point per crossing (key, depth), coloured by kind.
    void DrawDbg();

    DynArray<VRCell *> blocks;
    uni_hash<VRPair, bi_DWORD, 567967, 2048> rays;

private:
    int used = 0; // crossings in the last block
};

// Sorts and cleans the n crossings of one ray in place; answers how many remain, 0 when the ray
// is dropped. Out-of-order, cancelling, unbalanced, wrongly oriented and nested crossings are
// handled as the merger needs them.
int CleanRay(VRCell *c, int n);

// Corner rewrites for the Y and X passes.
inline comms::cVec<int, 3> swyz(comms::cVec<int, 3> v) { return comms::cVec<int, 3>{{v[0], v[2], v[1]}}; }
inline comms::cVec<int, 3> swxz(comms::cVec<int, 3> v) { return comms::cVec<int, 3>{{v[2], v[1], v[0]}}; }

// Signed axial distance term for a crossing of the given kind at offset t from the sample.
inline float getdd(float t, int kind) {
    switch (kind) {
    case 0:
        return -t;
    case 1:
        return t;
    case 2:
        return -100.0f * t;
    case 3:
        return 100.0f * t;
    default:
        return 0.0f;
    }
}

class VolRastr : public RasterOpGeo {
public:
    // Largest corner coordinate accepted; farther or non-finite triangles are dropped.
    static constexpr float MaxCoord = 1048576.0f;

    VolRastr() = default;
    VolRastr(const VolRastr &) = delete;
    VolRastr &operator=(const VolRastr &) = delete;

    // False for a non-finite corner or one beyond MaxCoord.
    static bool Accepts(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c);

    // How many parts RastTri cuts each edge into: 1 when no edge is longer than 16 voxels.
    static int SplitCount(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c);

    void OnPoint(int x, int y, float depth, float u, float v) override;
    // Projects along the third coordinate into target; edges longer than 16 voxels are split.
    void RastTri(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c);
    // Integer corners with 14 fractional bits, each with its depth; never split.
    void iRastTri(comms::cVec<int, 3> a, float za, comms::cVec<int, 3> b, float zb, comms::cVec<int, 3> c,
                  float zc);
    // Sorts and cleans every ray of table into out, then empties table.
    void CreateVRArray(VRArray &out, VRTable &table);
    // Where the table's rays lie as an RGBA image, each crossing adding colour; nothing for an
    // empty table. False when nothing was written.
    static bool StoreImage(VRTable &table, const char *path, unsigned colour);

    VRTable Tables[3]; // Z rays keyed (x, y), X rays (z, y), Y rays (x, z)
    VRArray Arrays[3];
    VRTable *target = nullptr;
    bool fixedKind = false;
    uint32_t kind = 0;
    bool invertOrientation = true;
    int droppedTriangles = 0; // non-finite or too far, since the last reset by the owner

private:
    uint16_t stored = 0; // the kind OnPoint stores
    void SetKindFrom(double area);
};
