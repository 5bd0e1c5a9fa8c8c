/*
 * Holds the primitive tool's shared settings and refines meshes by Catmull-Clark levels.
 * SubdivideMesh reads the container into a PolyMesh, divides it level by level and writes the
 * result into a new container that the caller owns. With no levels it still makes that round trip,
 * without refining.
 */
#include "app/MC/prims/PrimSettings.h"

#include "app/core/DynArray.h"
#include "app/core/Hash.h"
#include "app/paintmesh/PolyMesh.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <memory>

int PrimSettings::PrimIndex = 0;
bool PrimSettings::JaggedLineByDefault = false;
bool PrimSettings::CurvInvertShiftAction = false;
bool PrimSettings::SnapCurveToSymmPlane = true;
bool PrimSettings::RunBrushAlongCurve = false;

comms::cMeshConatainer *PrimSettings::SubdivideMesh(comms::cMeshConatainer *m, int levels, bool deleteInput) {
    if (m == nullptr) {
        return nullptr;
    }
    // Takes ownership only when deleteInput is set, so every later return, failures included,
    // deletes the input. It lives until the function ends because its names are still read near
    // the end.
    std::unique_ptr<comms::cMeshConatainer> Input(deleteInput ? m : nullptr);
    try {
        std::unique_ptr<PolyMesh> pm(new PolyMesh);
        bool uvMissing = false;
        if (!pm->InternalReadObj(m, "", uvMissing)) {
            comms::CoreError("Mesh subdivision: the mesh could not be read");
            return nullptr;
        }
        // Every level's tables sized up front: grown level by level, the copies and the fresh
        // pages they fault in take most of the time.
        comms::cList<unsigned char> Kinds;
        if (levels > 0) {
            pm->ReserveDivisions(levels, Kinds);
        }
        for (int l = 0; l < levels; l++) {
            Kinds.Clear();
            // Restarted at each level from the current position count, which the level before has
            // raised.
            Kinds.Add(0, pm->Positions.Count());
            // Fixed before the loop, so that faces added by DivideFace are not divided again in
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
        r->TexCoords.EnsureCapacity(pm->Corners.Count());
        for (int i = 0; i < pm->Corners.Count(); i++) {
            r->TexCoords.Add(pm->Corners[i].UV);
        }
        // A record per face and per corner: quads after a level, the input's polygons without.
        r->Polys.EnsureCapacity(std::max(5 * pm->Faces.Count(), m->Polys.Count()));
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
            if (n < 3) {
                continue;
            }
            const FaceInfo &fi = pm->Faces[f];
            r->Polys.Add(comms::cVec<int, 3>{{n, int(fi.MtlIndex), int(fi.ObjIndex)}});
            for (int k = 0; k < n; k++) {
                // Texture coordinates were written one per corner in the same order, so the corner
                // number is also their index. The -1 leaves the normal unset.
                const int Corner = int(Corners[k]);
                // The container's corner is {position, texture coordinate, normal}.
                r->Polys.Add(comms::cVec<int, 3>{{int(pm->Corners[Corner].PosIndex), Corner, -1}});
            }
        }
        // Names only, in the input's order, so the object and material indexes written with each
        // face still point at the right entries.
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
