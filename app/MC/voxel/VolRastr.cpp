/*
 * Turns triangles into ray crossings, and the crossings into clean entry/exit runs. RastTri and
 * iRastTri first fix the crossing kind from the triangle's winding, then rasterise; OnPoint adds a
 * cell of that kind to the table in target, which has to be set beforehand or the points are lost.
 * CreateVRArray later drains a table ray by ray, passes each ray through CleanRay and copies what
 * remains into the blocks of a VRArray. StoreImage reads a table, so it has to run before
 * CreateVRArray empties it.
 */
#include "app/MC/voxel/VolRastr.h"

#include "app/MC/voxel/VoxelServices.h"
#include "app/render/RgbaImage.h"
#include "comms/core/cCoreHooks.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <new>

bool VRArray::AddRay(bi_DWORD key, const VRCell *c, int n) {
    if (n <= 0 || n > BlockSize) {
        return false;
    }
    // A ray never spans two blocks, because its VRPair is one pointer and a count. With 8190 cells
    // used, a ray of 4 opens a new block and the last 2 cells stay empty. Older blocks do not
    // move, so earlier pairs keep pointing at their cells.
    if (blocks.Count() == 0 || used + n > BlockSize) {
        VRCell *Block = new (std::nothrow) VRCell[BlockSize];
        if (Block == nullptr) {
            return false;
        }
        if (blocks.Add(Block) < 0) {
            delete[] Block;
            return false;
        }
        used = 0;
    }
    VRCell *Start = blocks[blocks.Count() - 1] + used;
    std::copy(c, c + n, Start);
    if (rays.add(key, VRPair{Start, n}) == nullptr) {
        return false;
    }
    // Advanced only once the key is in: after a failed add the next ray overwrites the cells just
    // copied.
    used += n;
    return true;
}

void VRArray::Clear() {
    for (int i = 0; i < blocks.Count(); i++) {
        delete[] blocks[i];
    }
    blocks.Free();
    rays.reset();
    used = 0;
}

void VRArray::DrawDbg() {
    cVoxel_Services::ClearDbg();
    hash_context c;
    while (auto *r = rays.next_key(c)) {
        for (int i = 0; i < r->value.count; i++) {
            const VRCell &x = r->value.cells[i];
            static const unsigned int Colors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
            const unsigned int Color = x.kind < 4 ? Colors[x.kind] : 0xFF000000;
            // The key parts are unsigned, so they go through int to bring negative coordinates
            // back: 0xFFFFFFFF becomes -1.
            cVoxel_Services::AddDbgPoint(comms::cVec3(float(int(r->key.V1)), float(int(r->key.V2)), x.depth), Color);
        }
    }
}

namespace {
bool Enters(const VRCell &c) { return (c.kind & 1) != 0; }

int Balance(const VRCell *c, int n) {
    int s = 0;
    for (int i = 0; i < n; i++) {
        s += Enters(c[i]) ? 1 : -1;
    }
    return s;
}
} // namespace

int CleanRay(VRCell *c, int n) {
    // A ray through a closed solid goes in as often as it comes out, so an odd count cannot be
    // paired.
    if (n < 2 || (n & 1) != 0) {
        return 0;
    }
    std::stable_sort(c, c + n, [](const VRCell &a, const VRCell &b) { return a.depth < b.depth; });

    // Coincident opposite crossings cancel. Restarting one pair back is the same as restarting
    // from the front: nothing before it matched.
    for (int i = 0; i + 1 < n;) {
        if (((c[i].kind ^ c[i + 1].kind) & 1) != 0 && c[i + 1].depth - c[i].depth < 0.000001f) {
            std::copy(c + i + 2, c + n, c + i);
            n -= 2;
            // Stepping back lets a newly adjacent pair cancel too: kinds 1, 1, 0, 0 at one depth
            // lose the middle two at i = 1, then the outer two at i = 0.
            i = std::max(i - 1, 0);
        } else {
            i++;
        }
    }
    if (n < 2 || (n & 1) != 0) {
        return 0;
    }

    // Near-duplicate crossings of one kind (a ray through a shared edge or vertex).
    if (Balance(c, n) != 0) {
        // Keeps the first of each cluster and stays on it, so longer clusters collapse as well.
        // Entries at 5, 5.004 and 5.008 with an exit at 9 have balance 2; they shrink to 5 and 9,
        // balance 0.
        for (int i = 0; i + 1 < n;) {
            if (c[i].kind == c[i + 1].kind && c[i + 1].depth - c[i].depth < 0.01f) {
                std::copy(c + i + 2, c + n, c + i + 1);
                n--;
            } else {
                i++;
            }
        }
        if (Balance(c, n) != 0) {
            return 0;
        }
    }

    // Orientation repair from the running count of the kinds as they came.
    int r = 0;
    // r counts the kinds before any flip, so a reversed ray turns round as a whole: 0, 0, 1, 1
    // gives r = -1, -2, -1, 0 and becomes 1, 1, 0, 0. Flipping bit 0 alone keeps soft soft and
    // hard hard.
    for (int i = 0; i < n; i++) {
        const bool In = Enters(c[i]);
        r += In ? 1 : -1;
        if ((!In && r < 0) || (In && r <= 0)) {
            c[i].kind ^= 1;
        }
    }

    // Nesting: only the outermost entry and exit of overlapping solids stay.
    r = 0;
    // m never runs ahead of i, so packing in place overwrites no unread cell. For 1, 1, 0, 0 the
    // count goes 1, 2, 1, 0, and the first and last crossings stay.
    int m = 0;
    for (int i = 0; i < n; i++) {
        const int k = c[i].kind;
        bool Keep = true;
        if (k == 1 || k == 3) {
            Keep = ++r <= 1;
        } else if (k == 0 || k == 2) {
            Keep = --r == 0;
        }
        if (Keep) {
            c[m++] = c[i];
        }
    }
    n = m;
    if (n < 2 || (n & 1) != 0 || !Enters(c[0]) || Enters(c[n - 1])) {
        return 0;
    }
    return n;
}

void VolRastr::OnPoint(int x, int y, float depth, float, float) {
    if (target != nullptr) {
        target->add(VRKey(x, y), VRCell{depth, stored, 0});
    }
}

// With fixedKind the owner's kind is used as it stands; otherwise the sign of the area decides,
// and a zero area counts as negative. By default the orientation is inverted, so a positive area
// gives 0, an exit. Of the kinds above 254, 256 is stored as 3 and the others as 2.
void VolRastr::SetKindFrom(double area) {
    if (!fixedKind) {
        kind = area > 0 ? 1 : 0;
        if (invertOrientation) {
            kind ^= 1;
        }
    }
    stored = kind <= 254 ? uint16_t(kind) : kind == 256 ? uint16_t(3) : uint16_t(2);
}

namespace {
bool Sane(const comms::cVec3 &p) {
    for (float f : {p.x, p.y, p.z}) {
        if (!std::isfinite(f) || std::fabs(f) > VolRastr::MaxCoord) {
            return false;
        }
    }
    return true;
}

float Len2(const comms::cVec3 &a, const comms::cVec3 &b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return dx * dx + dy * dy + dz * dz;
}
} // namespace

bool VolRastr::Accepts(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c) {
    return Sane(a) && Sane(b) && Sane(c);
}

int VolRastr::SplitCount(const comms::cVec3 &a, const comms::cVec3 &b, const comms::cVec3 &c) {
    const float L = std::max({Len2(a, b), Len2(b, c), Len2(c, a)});
    // L is a squared length, hence 256 for 16 voxels. A longest edge of 40 gives int(2.5 + 1) = 3
    // parts of about 13.3 each.
    return L <= 256.0f ? 1 : int(std::sqrt(L) / 16.0f + 1.0f);
}

void VolRastr::RastTri(comms::cVec3 a, comms::cVec3 b, comms::cVec3 c) {
    // A stray or damaged corner would split into billions of pieces.
    if (!Accepts(a, b, c)) {
        droppedTriangles++;
        return;
    }
    // The kind comes from the whole triangle, before splitting, so all its pieces store the same
    // one.
    SetKindFrom(double(b.x - a.x) * double(c.y - a.y) - double(c.x - a.x) * double(b.y - a.y));
    const int n = SplitCount(a, b, c);
    if (n == 1) {
        Rasterize(a, b, c);
        return;
    }
    const comms::cVec3 U = b - a, V = c - a;
    // Grid points from their steps alone, so pieces sharing an edge share its corners exactly.
    auto At = [&](int u, int v) { return a + U * (float(u) / float(n)) + V * (float(v) / float(n)); };
    // Each diagonal k holds k + 1 upright pieces and, except on the last, as many inverted ones,
    // whose far corner would there lie beyond edge bc. That makes n * n pieces, 6 + 3 for n = 3,
    // all wound like the whole triangle.
    for (int k = 0; k < n; k++) {
        for (int l = 0; l <= k; l++) {
            Rasterize(At(k - l, l), At(k - l + 1, l), At(k - l, l + 1));
            if (k < n - 1) {
                Rasterize(At(k - l + 1, l), At(k - l + 1, l + 1), At(k - l, l + 1));
            }
        }
    }
}

void VolRastr::iRastTri(comms::cVec<int, 3> a, float za, comms::cVec<int, 3> b, float zb, comms::cVec<int, 3> c,
                        float zc) {
    // 32-bit wrap-around as the integer form of the test; unsigned keeps it defined.
    const uint32_t A = uint32_t(b[0] - a[0]) * uint32_t(c[1] - a[1]) - uint32_t(c[0] - a[0]) * uint32_t(b[1] - a[1]);
    SetKindFrom(int32_t(A) > 0 ? 1.0 : 0.0);
    iRasterize(a, za, b, zb, c, zc, 14);
}

void VolRastr::CreateVRArray(VRArray &out, VRTable &table) {
    DynArray<VRCell> Ray;
    hash_context All;
    while (auto *Rec = table.next_key(All)) {
        // A copy, because the del below removes the key's records while Rec still refers to one of
        // them.
        const bi_DWORD Key = Rec->key;
        Ray.Clear();
        hash_context One;
        table.start_scan(Key, One);
        bool Ok = true;
        while (VRCell *c = table.next(One)) {
            // After one failed Add nothing more is collected, and the ray is dropped whole: a
            // partial one would be paired wrongly.
            Ok = Ok && Ray.Add(*c) >= 0;
        }
        table.del(Key, -1);
        const int n = Ok ? CleanRay(Ray.ToPtr(), Ray.Count()) : 0;
        if (n > 0) {
            out.AddRay(Key, Ray.ToPtr(), n);
        }
    }
    table.optimal_reset();
}

bool VolRastr::StoreImage(VRTable &table, const char *path, unsigned colour) {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    hash_context c;
    while (auto *r = table.next_key(c)) {
        x0 = std::min(x0, int(r->key.V1));
        x1 = std::max(x1, int(r->key.V1));
        y0 = std::min(y0, int(r->key.V2));
        y1 = std::max(y1, int(r->key.V2));
    }
    // The box is still inside out when the walk met no ray.
    if (x1 < x0 || y1 < y0) {
        return false;
    }
    // Rays spread over a huge area would ask for an image no one can hold.
    const int64_t w = int64_t(x1) - x0 + 1, h = int64_t(y1) - y0 + 1;
    if (w > 16384 || h > 16384) {
        comms::CoreError("Ray image of %lld x %lld pixels is too large", (long long)w, (long long)h);
        return false;
    }
    comms::cImage Image;
    if (!CreateRgbaImage(Image, int(w), int(h))) {
        return false;
    }
    uint32_t *Pixels = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    // The loop below adds to the pixels, so they have to start from zero.
    std::fill(Pixels, Pixels + w * h, 0u);
    hash_context d;
    while (auto *r = table.next_key(d)) {
        Pixels[(int64_t(int(r->key.V2)) - y0) * w + (int(r->key.V1) - x0)] += colour & 0xFFFFFFu;
    }
    const bool Ok = SaveRgbaImage(Image, path);
    Image.Free();
    return Ok;
}
