/*
 * Turns voxel objects into quad meshes and appends them to a mesh container. Each grid edge whose
 * two samples lie on opposite sides of the iso level yields one quad, and its corners are vertices
 * shared through a hash table keyed by grid position. The quads of all cells must be gathered
 * first, because the smoothing that follows averages over neighbours across cell borders.
 * Smoothing and snapping back to the iso surface then alternate twice before the result is written
 * out. Allocation failures along the way collect in the context's Failed flag, which the export
 * reads once per object.
 */
#include "app/MC/QuadContext.h"

#include "app/MC/DualEdgeTables.h"
#include "app/MC/VORenderQueue.h"
#include "app/MC/VolumeObject.h"
#include "app/MC/VolumeStore.h"
#include "app/MC/VoxelExport.h"
#include "app/MC/VoxelPickServices.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <cstring>

namespace {
constexpr int IsoLevel = 0x8000;

// Strictly greater: a sample of exactly 0x8000 counts as outside.
inline bool Inside(uint16_t v) { return v > IsoLevel; }
} // namespace

QuadContext::~QuadContext() {
    Quads.Free();
    Vertices.Free();
    VertexTable.reset();
}

// Finds or creates the vertex for a grid key, so neighbouring quads share corners. Key x stands
// for the cube between samples x - 1 and x, and the vertex starts at its centre: key 20 is placed
// at 19.5. Negative coordinates wrap to unsigned consistently, so they still make distinct keys.
// Returns -1 and sets Failed when memory runs out.
int QuadContext::VertexOf(int x, int y, int z) {
    const tri_DWORD Key{uint32_t(x), uint32_t(y), uint32_t(z)};
    if (const bi_DWORD *Known = VertexTable.get(Key)) {
        return int(Known->V1);
    }
    const int Index = Vertices.Add(comms::cVec3(float(x) - 0.5f, float(y) - 0.5f, float(z) - 0.5f));
    if (Index < 0 || VertexTable.add_quick(Key, bi_DWORD{uint32_t(Index), 0}) == nullptr) {
        if (Index >= 0) {
            // Without a table entry the vertex could never be found again, so it is taken back.
            Vertices.pop_back();
        }
        Failed = true;
        return -1;
    }
    return Index;
}

// Room for all four corners is secured before the first is added, so Quads stays a multiple of 4.
// A -1 from VertexOf is refused here, which lets callers pass its results on unchecked.
bool QuadContext::AddQuad(int a, int b, int c, int d) {
    if (a < 0 || b < 0 || c < 0 || d < 0 || !Quads.Check(Quads.Count() + 4)) {
        Failed = true;
        return false;
    }
    Quads.Add(a);
    Quads.Add(b);
    Quads.Add(c);
    Quads.Add(d);
    return true;
}

// Emits the quads of one cell. A cell lacking either inside or outside samples has no crossing
// edge and is skipped. Each edge belongs to the cell holding its lower sample, so edges reaching
// over the border are not emitted twice.
void VolumeObject::AddGlobalCellQuads(int i, int j, int k, VolumeCell *Cell, QuadContext *Context) {
    constexpr uint8_t Both = VolumeCell::HasOutside | VolumeCell::HasInside;
    if (Cell == nullptr || Context == nullptr || Cell->Vox == nullptr || (Cell->Flags & Both) != Both) {
        return;
    }
    const uint16_t *Vox = Cell->Vox;
    constexpr int Step[3] = {1, VolumeCell::SideN, VolumeCell::SideN * VolumeCell::SideN};
    for (int lz = 0; lz < VolumeCell::CellSize; lz++) {
        for (int ly = 0; ly < VolumeCell::CellSize; ly++) {
            for (int lx = 0; lx < VolumeCell::CellSize; lx++) {
                const int s = VolumeCell::Index(lx, ly, lz);
                const bool In = Inside(Vox[s]);
                for (int a = 0; a < 3; a++) {
                    if (Inside(Vox[s + Step[a]]) == In) {
                        continue;
                    }
                    // The + 1 matches the key convention of VertexOf: with i = 2 and lx = 3 the
                    // sample is at 19 and bx is 20.
                    const int bx = 8 * i + lx + 1, by = 8 * j + ly + 1, bz = 8 * k + lz + 1;
                    int V[4];
                    for (int c = 0; c < 4; c++) {
                        V[c] = Context->VertexOf(bx + icdx[a][c], by + icdy[a][c], bz + icdz[a][c]);
                    }
                    // Both orders walk the same loop from V[0], in opposite directions, so the
                    // facing follows which end of the edge is inside.
                    if (In) {
                        Context->AddQuad(V[0], V[1], V[3], V[2]);
                    } else {
                        Context->AddQuad(V[0], V[2], V[3], V[1]);
                    }
                }
            }
        }
    }
}

// Moves each vertex to a weighted mean of itself and the corners of its quads. A vertex in four
// quads ends with weight 1 + 4 * 4 = 17. One in no quad keeps weight 1 and stays put.
void QuadContext::Relax(int Passes) {
    const int n = Vertices.Count();
    if (n == 0 || Passes <= 0) {
        return;
    }
    DynArray<comms::cVec3, 15> Old;
    DynArray<float, 15> Weight;
    if (!Old.CheckExact(n) || !Weight.CheckExact(n)) {
        Failed = true;
        return;
    }
    Old.Add(comms::cVec3(0, 0, 0), n);
    Weight.Add(1.0f, n);
    for (int p = 0; p < Passes; p++) {
        // Sums read this copy, so the result does not depend on the order of the quads.
        std::memcpy(Old.ToPtr(), Vertices.ToPtr(), sizeof(comms::cVec3) * size_t(n));
        for (int q = 0; q + 3 < Quads.Count(); q += 4) {
            const int *c = &Quads[q];
            const comms::cVec3 Sum = Old[c[0]] + Old[c[1]] + Old[c[2]] + Old[c[3]];
            for (int m = 0; m < 4; m++) {
                Vertices[c[m]] += Sum;
                Weight[c[m]] += 4.0f;
            }
        }
        for (int v = 0; v < n; v++) {
            Vertices[v] /= Weight[v];
            Weight[v] = 1.0f;
        }
    }
}

// Walks a point to the iso surface along the gradient of the eight samples around it. K estimates
// the signed distance: a value of 40960 with gradient length 16384 gives (40960 - 32768) / 16384 =
// 0.5, the final step. Beyond one unit the estimate is not relied on; the point moves one unit and
// samples again, at most nine times.
comms::cVec3 QuadContext::SnapVertex(comms::cVec3 p, VolumeObject *Obj) {
    if (Obj == nullptr) {
        return p;
    }
    VOCellCash Cache;
    for (int Iteration = 0; Iteration < 9; Iteration++) {
        const float fx = std::floor(p.x), fy = std::floor(p.y), fz = std::floor(p.z);
        // A point far outside the int range has no samples to read.
        if (!(std::fabs(fx) < 1e9f && std::fabs(fy) < 1e9f && std::fabs(fz) < 1e9f)) {
            // The negated test also sends NaN here, before the casts to int.
            return p;
        }
        const int cx = int(fx), cy = int(fy), cz = int(fz);
        float S[8];
        // Bit 0 of m selects x, bit 1 y and bit 2 z; the gradient and the interpolation below rely
        // on this order.
        for (int m = 0; m < 8; m++) {
            S[m] = float(Obj->GetPreciseValue(cx + (m & 1), cy + ((m >> 1) & 1), cz + (m >> 2), Cache, false));
        }
        const comms::cVec3 g((S[1] + S[3] + S[5] + S[7] - S[0] - S[2] - S[4] - S[6]) / 4.0f,
                             (S[2] + S[3] + S[6] + S[7] - S[0] - S[1] - S[4] - S[5]) / 4.0f,
                             (S[4] + S[5] + S[6] + S[7] - S[0] - S[1] - S[2] - S[3]) / 4.0f);
        const float Len = g.Length();
        // Equal samples give no direction to move in, and dividing by Len would fail.
        if (Len == 0.0f) {
            return p;
        }
        const float tx = p.x - fx, ty = p.y - fy, tz = p.z - fz;
        auto Lerp = [](float a, float b, float t) { return a + (b - a) * t; };
        const float f = Lerp(Lerp(Lerp(S[0], S[1], tx), Lerp(S[2], S[3], tx), ty),
                             Lerp(Lerp(S[4], S[5], tx), Lerp(S[6], S[7], tx), ty), tz);
        const comms::cVec3 n = g / Len;
        const float K = (f - float(IsoLevel)) / Len;
        if (std::fabs(K) <= 1.0f) {
            return p - n * K;
        }
        p -= K > 0 ? n : -n;
    }
    return p;
}

// Runs in parallel: each task writes only its own vertices, and each SnapVertex call has its own
// cache.
void QuadContext::Snap(VolumeObject *Obj) {
    if (Obj == nullptr) {
        return;
    }
    tbb::parallel_for(tbb::blocked_range<int>(0, Vertices.Count()), [&](const tbb::blocked_range<int> &r) {
        for (int v = r.begin(); v < r.end(); v++) {
            Vertices[v] = SnapVertex(Vertices[v], Obj);
        }
    });
}

// Appends the quads as a new object, reusing a surface of the same name if there is one. Null
// names become empty ones.
bool QuadContext::ToMesh(comms::cMeshConatainer *Out, const char *ObjName, const char *MtlName, comms::cMat4 M) {
    if (Out == nullptr) {
        return false;
    }
    comms::cObject Obj;
    Obj.Name = ObjName != nullptr ? ObjName : "";
    const int ObjIndex = Out->Objects.Add(Obj);
    const char *Wanted = MtlName != nullptr ? MtlName : "";
    int Mtl = -1;
    for (int s = 0; s < Out->Surfaces.Count() && Mtl < 0; s++) {
        if (std::strcmp(Out->Surfaces[s].Name.ToCharPtr(), Wanted) == 0) {
            Mtl = s;
        }
    }
    if (Mtl < 0) {
        comms::cSurface Surface;
        Surface.Name = Wanted;
        Mtl = Out->Surfaces.Add(Surface);
    }
    // Corner indices are shifted by the positions already present.
    const int Base = Out->Positions.Count();
    Out->Positions.EnsureCapacity(Base + Vertices.Count());
    for (int v = 0; v < Vertices.Count(); v++) {
        Out->Positions.Add(comms::cVec3::TransformCoordinate(Vertices[v], M));
    }
    // Corners are written backwards when CheckInv reports true for M, to keep the facing.
    const bool Reverse = CheckInv(M);
    // Each quad takes five entries: a header with the corner count, then four corners.
    Out->Polys.EnsureCapacity(Out->Polys.Count() + 5 * QuadCount());
    for (int q = 0; q + 3 < Quads.Count(); q += 4) {
        // The UV set word stays 0: the surface index alone.
        Out->Polys.Add(comms::cVec<int, 3>{{4, Mtl, ObjIndex}});
        for (int m = 0; m < 4; m++) {
            const int c = Reverse ? Quads[q + 3 - m] : Quads[q + m];
            Out->Polys.Add(comms::cVec<int, 3>{{Base + c, -1, -1}});
        }
    }
    return true;
}

// Exports each listed object that has surface vertices. One that runs out of memory is reported
// and left out entirely, the rest still go through, and the result is false.
bool VolumeObject::ExportGlobalQuads(comms::cMeshConatainer *Out) {
    if (Out == nullptr) {
        return false;
    }
    DynArray<VORenderQueue> Shown;
    cVoxelPick_Services::FillVisList(Shown);
    const comms::cMat4 Placement = VoxExportMatrix(comms::cMat4::Identity);
    bool Ok = true;
    for (int s = 0; s < Shown.Count(); s++) {
        VolumeObject *o = Shown[s].Object;
        if (o == nullptr) {
            continue;
        }
        int64_t SurfaceVerts = 0;
        hash_context c;
        while (VolumeCell **p = o->Cells.next(c)) {
            if ((*p)->Attrib != nullptr) {
                SurfaceVerts += (*p)->Attrib->Verts.Count();
            }
        }
        if (SurfaceVerts == 0) {
            continue;
        }
        QuadContext qc;
        // Sized from the vertex count: 10000 gives 5100 slots, with a cap of 2^26.
        qc.VertexTable.hash_size = int(std::min<int64_t>(SurfaceVerts / 2 + 100, 1 << 26));
        // Each cell vertex stands on one crossing edge, which gives one quad, and the dual
        // vertices are about as many: a guess, taken quietly, so the arrays do not grow step by
        // step.
        if (SurfaceVerts < (1 << 28)) {
            const comms::cQuietAllocation Quiet;
            qc.Quads.CheckExact(int(4 * SurfaceVerts));
            qc.Vertices.CheckExact(int(SurfaceVerts + SurfaceVerts / 8));
        }
        c = hash_context();
        while (auto *r = o->Cells.next_key(c)) {
            o->AddGlobalCellQuads(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), r->value, &qc);
        }
        qc.Relax(1);
        qc.Snap(o);
        qc.Relax(1);
        qc.Snap(o);
        if (qc.Failed) {
            comms::CoreError("Out of memory for the quads of \"%s\"", o->LayerName.cpchar());
            Ok = false;
            continue;
        }
        qc.ToMesh(Out, o->LayerName.cpchar(), cVoxelStore_Services::ShaderName(o), Shown[s].ObjToWorld * Placement);
    }
    return Ok;
}
