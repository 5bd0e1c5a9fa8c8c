/*
 * Keeps the raw mesh that the voxel tool previews: a model is taken over, measured, turned into a
 * display mesh, and freed when the next one is opened. The path overload only loads a container
 * and hands it to the container overload, which sets the mesh pointers, bounds, radius and scale.
 * Apart from that state, two tests on the current mode steer drawing, and a Catmull-Clark
 * subdivision takes a container through PolyMesh into a new one.
 */
#include "app/MC/MergeDrivers.h"
#include "app/MC/StaticFromRawMesh.h"
#include "app/MC/VolumeObject.h"
#include "app/MC/VoxTree.h"
#include "app/MC/VoxelCommands.h"
#include "app/MC/VoxelSculptTool.h"
#include "app/MC/VoxelServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/Mesh.h"
#include "app/scene/MeshImport.h"
#include "app/ui/KeyState.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

using T = VoxelSculptTool;

// Both meshes belong to the tool; nulling the pointers lets this run again before a new model is
// set.
void VoxelSculptTool::ClearMeshes() {
    delete CurrMesh;
    CurrMesh = nullptr;
    delete CurrRawMesh;
    CurrRawMesh = nullptr;
}

void VoxelSculptTool::OpenRawMesh(comms::cMeshConatainer *m, bool altDisplay) {
    // The caller may hand the model back (a cloth step rebuilds in place).
    if (m == CurrRawMesh) {
        // Dropping the pointer keeps ClearMeshes from deleting the model about to be reopened; the
        // display mesh built from it still goes.
        CurrRawMesh = nullptr;
    }
    ClearMeshes();
    // Set before the null test, so closing the preview with a null model marks the volume dirty
    // too.
    VolumeObject::WholeDirty = true;
    if (m == nullptr) {
        return;
    }
    if (m->Positions.Count() == 0) {
        // Bounds of no points would place the next frame at infinity.
        comms::CoreError("Voxel model: the model has no positions; not loaded");
        // Ownership came with the call, so a refused model is deleted here. Bounds, radius and
        // scale keep their former values.
        delete m;
        return;
    }
    CurrRawMesh = m;
    RemoveEmpty(m);
    comms::cVec3 Lo(FLT_MAX, FLT_MAX, FLT_MAX), Hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    float Radius = 0, Far = 0;
    for (int i = 0; i < m->Positions.Count(); i++) {
        const comms::cVec3 &p = m->Positions[i];
        for (int a = 0; a < 3; a++) {
            Lo[a] = std::fmin(Lo[a], p[a]);
            Hi[a] = std::fmax(Hi[a], p[a]);
        }
        // Radius measures from the Z axis, Far from the origin: the point (3, 4, 12) gives 5 and
        // 13.
        Radius = std::fmax(Radius, std::sqrt(p.x * p.x + p.y * p.y));
        Far = std::fmax(Far, std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z));
    }
    MeshAABB = comms::cBounds(Lo, Hi);
    ObjRadius = Radius;
    // Scales the farthest point to 150 units from the origin, so Far = 13 gives about 11.54. With
    // every point at the origin, the former scale and angles stay.
    if (Far > 0) {
        const float s = 150.0f / Far;
        CurrScale = comms::cVec3(s, s, s);
        CurrAngle = comms::cAngles(0, 0, 0);
    }
    if (ObjRadius == 0) {
        ObjRadius = 1.0f;
    }
    CurrMesh = altDisplay ? CreateStaticFromRawMesh2(m) : CreateStaticFromRawMesh(m);
    MeshSquare = CalcMeshProjSquare(m);
}

void VoxelSculptTool::OpenRawMesh(const char *Path) {
    // The old model goes before the file is read, so the two are not held in memory together.
    ClearMeshes();
    OpenRawMesh(LoadMeshForImport(Path, "Voxel model"), true);
}

bool VoxelSculptTool::DrawPreviewAsObj() { return CurrentMode >= 33 && CurrentMode <= 36; }

// Each test can only forbid: incremental rendering needs all of them to pass.
bool VoxelSculptTool::AllowIncrementalRender() {
    if (DiasableIncRenderEx() || (_NAVY() && !_PENTWEAK())) {
        return false;
    }
    // Every tool in the list is asked, not just the current one.
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr && BasicTool::Tools[i]->DisableIncrementalRender()) {
            return false;
        }
    }
    if (!IsActive() || !IncrementalRender || CastShadows) {
        return false;
    }
    const int m = CurrentMode;
    if ((m >= 21 && m <= 24) || m == 32 || (m >= 37 && m <= 39)) {
        return false;
    }
    return _KEY(87) == 0 && !CPeriod.Preview;
}

// Returns a new container that the caller owns, or null for a null input, a failed read or
// exhausted memory. With levels at 0 the mesh just makes the round trip through PolyMesh.
comms::cMeshConatainer *VoxelSculptTool::SubdivideMesh(comms::cMeshConatainer *m, int levels, bool deleteInput) {
    if (m == nullptr) {
        return nullptr;
    }
    // Frees a surrendered input on every return path, yet keeps it alive to the end, because the
    // names are read from m last.
    std::unique_ptr<comms::cMeshConatainer> Input(deleteInput ? m : nullptr);
    try {
        std::unique_ptr<PolyMesh> pm(new PolyMesh);
        bool uvMissing = false;
        if (!pm->InternalReadObj(m, "", uvMissing)) {
            comms::CoreError("Mesh subdivision: the mesh could not be read");
            return nullptr;
        }
        for (int l = 0; l < levels; l++) {
            comms::cList<unsigned char> Kinds;
            Kinds.Add(0, pm->Positions.Count());
            // Counted before the loop, so faces appended by the division are not divided again in
            // the same level.
            const int Faces = pm->Faces.Count();
            for (int f = 0; f < Faces; f++) {
                pm->DivideFace(unsigned(f), true, Kinds, false);
            }
            pm->ApplyCatmullClark(0, Kinds, false);
        }
        std::unique_ptr<comms::cMeshConatainer> r(new comms::cMeshConatainer);
        r->Positions.EnsureCapacity(pm->Positions.Count());
        for (int i = 0; i < pm->Positions.Count(); i++) {
            r->Positions.Add(pm->Positions[i].Pos);
        }
        // One texture coordinate goes out per corner record, so a corner's number doubles as its
        // texture index below.
        r->TexCoords.EnsureCapacity(pm->Corners.Count());
        for (int i = 0; i < pm->Corners.Count(); i++) {
            r->TexCoords.Add(pm->Corners[i].UV);
        }
        DynArray<unsigned int, 15> Corners;
        for (int f = 0; f < pm->Faces.Count(); f++) {
            Corners.Clear();
            hash_context c;
            pm->FaceCorners.start_scan(unsigned(f), c);
            while (unsigned int *k = pm->FaceCorners.next(c)) {
                Corners.Add(*k);
            }
            // The table closes every face by repeating its first corner; removed faces have none.
            const int n = Corners.Count() - 1;
            // A removed face has no corners, which makes n = -1, so it drops out here too.
            if (n < 3) {
                continue;
            }
            const FaceInfo &fi = pm->Faces[f];
            // Header of count, material and object, followed by n corners: a quad takes five
            // entries.
            r->Polys.Add(comms::cVec<int, 3>{{n, int(fi.MtlIndex), int(fi.ObjIndex)}});
            for (int k = 0; k < n; k++) {
                const int Corner = int(Corners[k]);
                // The container's corner is {position, texture coordinate, normal}.
                r->Polys.Add(comms::cVec<int, 3>{{int(pm->Corners[Corner].PosIndex), Corner, -1}});
            }
        }
        for (int i = 0; i < m->Objects.Count(); i++) {
            comms::cObject o;
            o.Name = m->Objects[i].Name;
            r->Objects.Add(o);
        }
        for (int i = 0; i < m->Surfaces.Count(); i++) {
            comms::cSurface s;
            s.Name = m->Surfaces[i].Name;
            r->Surfaces.Add(s);
        }
        return r.release();
    } catch (const std::bad_alloc &) {
        comms::CoreError("Mesh subdivision: out of memory");
        return nullptr;
    }
}
