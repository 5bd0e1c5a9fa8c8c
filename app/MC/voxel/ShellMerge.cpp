// Shell merges: a mesh thickened along its vertex normals into a slab between an inner and an
// outer offset surface, its open borders closed by walls, so that open sheets merge as solids.
#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/SymmFrame.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/uni_hash.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <algorithm>
#include <vector>

using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

namespace {

using EdgeTable = uni_hash<int, DWORDS2, 3517, 512>;

DWORDS2 EdgeKey(int a, int b) { return a < b ? DWORDS2{uint32_t(a), uint32_t(b)} : DWORDS2{uint32_t(b), uint32_t(a)}; }

// The headers of the polygons of Object (all for -1) whose corners name existing positions.
// False, with one log line, for a damaged stream; polygons naming missing positions are left
// out with one log line.
bool SelectPolygons(const cMeshConatainer &Mesh, int Object, std::vector<int> &Out) {
    const comms::cList<comms::cVec<int, 3>> &P = Mesh.Polys;
    const int NumPos = Mesh.Positions.Count();
    int Missing = 0;
    for (int h = 0; h < P.Count();) {
        const int n = P[h][0];
        if (n < 0 || n > P.Count() - h - 1) {
            comms::CoreError("Shell merge: damaged polygon stream at %d of %d", h, P.Count());
            return false;
        }
        if (Object == -1 || P[h][2] == Object) {
            bool Ok = true;
            for (int k = 0; k < n && Ok; k++) {
                Ok = P[h + 1 + k][0] >= 0 && P[h + 1 + k][0] < NumPos;
            }
            if (Ok) {
                Out.push_back(h);
            } else {
                Missing++;
            }
        }
        h += n + 1;
    }
    if (Missing > 0) {
        comms::CoreError("Shell merge: %d polygons refer to missing positions and are left out", Missing);
    }
    return true;
}

// The thickened slab of one object (all polygons for -1) merged into o with Mode.
void ShellOne(VolumeObject &o, cMeshConatainer &Mesh, const cMat4 &m, int Mode, float In, float Out, int Object) {
    std::vector<int> Polys;
    if (!SelectPolygons(Mesh, Object, Polys)) {
        return;
    }
    Mesh.CalcNormals();
    const int NumPos = Mesh.Positions.Count();
    std::vector<cVec3> Outer(static_cast<size_t>(NumPos)), Inner(static_cast<size_t>(NumPos));
    for (int i = 0; i < NumPos; i++) {
        const cVec3 P = cVec3::TransformCoordinate(Mesh.Positions[i], m);
        cVec3 N = i < Mesh.Normals.Count() ? cVec3::TransformNormal(Mesh.Normals[i], m) : cVec3(0, 0, 0);
        // A zero normal stays zero: both offsets then sit on the vertex.
        VolumeObject::FastNormalize(N);
        Outer[size_t(i)] = P + N * Out;
        Inner[size_t(i)] = P - N * In;
    }
    const comms::cList<comms::cVec<int, 3>> &Q = Mesh.Polys;
    auto Pos = [&Q](int h, int k) { return Q[h + 1 + k][0]; };

    MeshMerger Merger;
    EdgeTable Edges;
    Edges.hash_size = 2 * std::min(NumPos, 1 << 29) + 100;
    for (size_t p = 0; p < Polys.size(); p++) {
        const int h = Polys[p];
        const int n = Q[h][0];
        for (int k = 0; k < n; k++) {
            Edges.add(EdgeKey(Pos(h, (k + n - 1) % n), Pos(h, k)), int(p));
        }
        const int q0 = Pos(h, 0);
        for (int j = 2; j < n; j++) {
            const int a = Pos(h, j - 1), b = Pos(h, j);
            // The outer side faces away from the slab, hence the reversed corner order.
            Merger.AddTriangle(Outer[size_t(q0)], Outer[size_t(b)], Outer[size_t(a)]);
            Merger.AddTriangle(Inner[size_t(q0)], Inner[size_t(a)], Inner[size_t(b)]);
        }
    }
    // An edge only one selected polygon uses is a border: a wall joins the two offsets there.
    for (int h : Polys) {
        const int n = Q[h][0];
        for (int k = 0; k < n; k++) {
            const int F = Pos(h, (k + n - 1) % n), C = Pos(h, k);
            if (Edges.size(EdgeKey(F, C)) == 1) {
                Merger.AddTriangle(Inner[size_t(C)], Inner[size_t(F)], Outer[size_t(F)]);
                Merger.AddTriangle(Outer[size_t(F)], Outer[size_t(C)], Inner[size_t(C)]);
            }
        }
    }
    Merger.Merge2(&o, Mode, true);
}

// m (mesh to From's voxel space) as a matrix from mesh to To's voxel space.
cMat4 IntoObject(const cMat4 &m, const VolumeObject &From, const VolumeObject &To) {
    if (From.Transform == To.Transform) {
        return m;
    }
    return m * From.Transform * To.InvTransform;
}

} // namespace

void VolumeObject::MergeModelShell(cMeshConatainer &Mesh, cMat4 &m, int Mode, float In, float Out, bool Split,
                                   int Type, int Object) {
    const int NumObjects = Mesh.Objects.Count();
    auto Negative = [&Mesh](int i) { return IsNegativeObjectName(Mesh.Objects[i].Name.ToCharPtr()); };
    if (Object != -1 || (!Split && Type == 0)) {
        ShellOne(*this, Mesh, m, Mode, In, Out, Object);
        return;
    }
    if (!Split) {
        if (Type == 1) {
            for (int i = 0; i < NumObjects; i++) {
                if (Negative(i)) {
                    ShellOne(*this, Mesh, m, MeshMerger::Subtract, In, Out, i);
                }
            }
            for (int i = 0; i < NumObjects; i++) {
                if (!Negative(i)) {
                    ShellOne(*this, Mesh, m, Mode, In, Out, i);
                }
            }
        } else if (Type == 2) {
            for (int i = 0; i < NumObjects; i++) {
                ShellOne(*this, Mesh, m, Mode != 0 || Negative(i) ? MeshMerger::Subtract : MeshMerger::Union, In, Out,
                         i);
            }
        }
        return;
    }
    VolumeObject *Saved = CurVObj;
    VoxTreeBranch *Branch = RootVTree.find(this);
    if (Branch == nullptr) {
        return;
    }
    if (Type != 0) {
        // Negative objects cut as solids. m leads to this object's voxel space, while the
        // drivers' matrix forms start from world space (the layer form) or from this space
        // mapped back to world (the object form), so m is carried over to each.
        for (int i = 0; i < NumObjects; i++) {
            if (!Negative(i)) {
                continue;
            }
            if (cVoxelTool_Services::CutThroughVolumes()) {
                DynArray<VoxTreeBranch *, 15> Layers;
                CollectChildVO(Branch, &Layers);
                cMat4 ToWorld = m * Transform;
                for (int k = 0; k < Layers.Count(); k++) {
                    Layers[k]->MergeModel(Mesh, ToWorld, true, false, false, 0, i);
                }
            } else {
                cMat4 FromWorld = Transform * m;
                MergeModel(Mesh, FromWorld, true, false, false, 0, i);
            }
        }
    }
    // Negative objects have been cut above unless Type is 0, which shells them as they are.
    for (int i = 0; i < NumObjects; i++) {
        if (Type != 0 && Negative(i)) {
            continue;
        }
        VoxTreeBranch *Child = Branch->Add(Mesh.Objects[i].Name.ToCharPtr(), true, nullptr);
        if (Child == nullptr || Child->Vob == nullptr) {
            continue;
        }
        cMat4 ToChild = IntoObject(m, *this, *Child->Vob);
        Child->Vob->MergeModelShell(Mesh, ToChild, Mode != 0 ? MeshMerger::Subtract : MeshMerger::Union, In, Out,
                                    false, 0, i);
    }
    CurVObj = Saved;
}

void VolumeObject::MergeModelShellSymm(cMeshConatainer &Mesh, cMat4 &World, bool Subtract, float In, float Out,
                                       bool Split, int Type, int Object) {
    if (Mesh.Positions.Count() == 0) {
        return;
    }
    comms::cList<cMat4> Copies;
    CollectSymmTransform(Copies);
    // Mirrored copies keep their corner order: the merge's ray cleaning repairs the winding.
    for (const cMat4 &C : Copies) {
        cMat4 M = World * InvTransform * C;
        MergeModelShell(Mesh, M, Subtract ? MeshMerger::Subtract : MeshMerger::Union, In, Out, Split, Type, Object);
    }
}
