/*
 * Places mesh objects into volume layers as surface meshes split over cells 8 units wide, and
 * turns such a surface into voxels at a requested triangle count. Placing a whole mesh recurses
 * once per object; placing one object picks a scale, sorts polygons into cells, builds each cell's
 * faces and joins them across edges through shared mesh position ids. Both directions scale the
 * geometry to suit the grid and put the inverse scale into the transforms that show it, so its
 * size in the scene holds. The user's question takes its layer from VoxedTB and voxelises that
 * object into itself.
 */
#include "app/MC/voxel/SurfacePlacement.h"
#include "app/MC/voxel/VoxToolSettings.h"

#include "app/MC/voxel/MergeDrivers.h"
#include "app/MC/voxel/MeshMerger.h"
#include "app/MC/voxel/VolumeBitSet.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VolumeUndo.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/RecordMembers.h"
#include "comms/core/cCoreHooks.h"
#include "excomms/cMeshConatainer.h"

#include <cmath>
#include <cstring>
#include <new>

using namespace recordmembers;
using comms::cMat4;
using comms::cMeshConatainer;
using comms::cVec3;

// The layer AskAboutVoxelization works on. It is read once at the start of that call and is null
// again before the dialog opens, so nothing run from the dialog finds it still set.
VoxTreeBranch *VoxedTB = nullptr;

void ReqPoly::RegisterMembers() {
    if (Registered(this)) {
        return;
    }
    Member<_int>(this, RequiredPolycount, "RequiredPolycount");
}

namespace {

using Polys = comms::cList<comms::cVec<int, 3>>;

// Calls f(header index, corner count) for every polygon of object Object (all for -1) whose
// corners all name existing positions, stopping at a damaged header.
template <class F> void ForObjectPolys(const cMeshConatainer &Mesh, int Object, F &&f) {
    // Polys is a flat list: a header entry holds the corner count in [0] and the object index in
    // [2], and that many corner entries follow with the position index in [0]. A quad at H = 0
    // uses entries 0 to 4, and the next header is at 5. A count that is negative or runs past the
    // end makes every later header unfindable, hence the stop; a bad corner index costs just its
    // own polygon.
    const Polys &P = Mesh.Polys;
    const int nPos = Mesh.Positions.Count();
    for (int H = 0; H < P.Count();) {
        const int n = P[H][0];
        if (n < 0 || n > P.Count() - H - 1) {
            return;
        }
        bool Sound = Object == -1 || P[H][2] == Object;
        for (int c = 1; Sound && c <= n; c++) {
            Sound = P[H + c][0] >= 0 && P[H + c][0] < nPos;
        }
        if (Sound) {
            f(H, n);
        }
        H += n + 1;
    }
}

// The plain mean of the corners. n must be above 0, which is why the callers drop empty polygons
// first.
cVec3 PolyCentre(const cMeshConatainer &Mesh, int H, int n) {
    cVec3 Sum(0, 0, 0);
    for (int c = 1; c <= n; c++) {
        Sum += Mesh.Positions[Mesh.Polys[H + c][0]];
    }
    return Sum * (1.0f / float(n));
}

// Rounds down instead of toward zero, so the cells on both sides of the origin keep the same
// width: x = -0.5 falls in cell -1 and x = 0.5 in cell 0.
tri_DWORD CellOf(const cVec3 &p) {
    return VolumeObject::Key(int(std::floor(p.x / 8)), int(std::floor(p.y / 8)), int(std::floor(p.z / 8)));
}

// Splits Text at '|' into at most four parts (a fourth means "too many").
int SplitBars(const char *Text, DString Parts[4]) {
    // n goes on counting after the four slots are full, so "a|b|c|d|e" returns 5 with the last
    // part dropped, and a caller can test for an exact count. Empty text gives one empty part.
    int n = 0;
    const char *Start = Text;
    for (const char *p = Text;; p++) {
        if (*p == '|' || *p == 0) {
            if (n < 4) {
                Parts[n].Clear();
                for (const char *q = Start; q < p; q++) {
                    Parts[n].Add(*q);
                }
            }
            n++;
            if (*p == 0) {
                break;
            }
            Start = p + 1;
        }
    }
    return n;
}

// The first direct child of b named Name (a child without a name counts as "").
VoxTreeBranch *ChildNamed(VoxTreeBranch *b, const char *Name) {
    for (int i = 0; i < b->ChildObjects.Count(); i++) {
        VoxTreeBranch *c = b->ChildObjects[i];
        if (c != nullptr && std::strcmp(c->Name.cpchar(), Name) == 0) {
            return c;
        }
    }
    return nullptr;
}

// Calls f(A0, A1, A2) for every triangle of every cell's surface mesh (object space),
// skipping triangles whose corners lie outside the cell's vertices.
template <class F> void ForEachCellTriangle(VolumeObject &o, F &&f) {
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        const VolumeCellAttrib *a = *p != nullptr ? (*p)->Attrib : nullptr;
        if (a == nullptr) {
            continue;
        }
        const int n = a->Verts.Count();
        for (int t = 0; t + 2 < a->Faces.Count(); t += 3) {
            const int i0 = a->Faces[t], i1 = a->Faces[t + 1], i2 = a->Faces[t + 2];
            if (i0 < n && i1 < n && i2 < n) {
                f(a->Verts[i0].Pos, a->Verts[i1].Pos, a->Verts[i2].Pos);
            }
        }
    }
}

// A cell mesh indexes its vertices and faces with 16 bits and its links with 8.
constexpr int MaxCellVerts = 0xFFFF;
// One less than 16 bits allow, because the face number 0xFFFF marks an open edge in the adjacency
// table.
constexpr int MaxCellFaces = 0xFFFE;
constexpr int MaxCellLinks = 0xFF;

} // namespace

// ---- placement in surface mode

void VolumeObject::MergeRegularMesh(cMeshConatainer *Mesh, const cMat4 &m, int Object) {
    if (Mesh == nullptr) {
        return;
    }
    if (Object == -1) {
        VoxTreeBranch *Branch = RootVTree.find(this);
        if (Branch == nullptr) {
            return;
        }
        // Objects that are not "_negative". When there is just one and this object has no cells
        // yet, the mesh goes straight into this object; otherwise each placed object gets a layer
        // of its own under Branch.
        int Counted = 0;
        for (comms::cObject &o : Mesh->Objects) {
            Counted += o.Name.IndexOf("_negative") < 0 ? 1 : 0;
        }
        for (int i = 0; i < Mesh->Objects.Count(); i++) {
            comms::cObject &o = Mesh->Objects[i];
            // A name such as "NewInstance|A|B" carries no geometry to place: it asks for a clone
            // of the direct child named B at the object's transform. With any other number of
            // parts, or no such child, the entry is passed over.
            if (o.Name.IndexOf("NewInstance|") >= 0) {
                DString Parts[4];
                if (SplitBars(o.Name.ToCharPtr(), Parts) == 3) {
                    if (VoxTreeBranch *Child = ChildNamed(Branch, Parts[2].cpchar())) {
                        Child->Clone(false, nullptr, true, false, o.Transform, true);
                    }
                }
                continue;
            }
            if (o.Name.IndexOf("_negative") >= 0) {
                continue;
            }
            if (Counted == 1 && Cells.elem_count() == 0) {
                MergeRegularMesh(Mesh, m, i);
            } else if (VoxTreeBranch *Layer = Branch->Add(Branch->Tr, o.Name.ToCharPtr())) {
                Layer->Vob->MergeRegularMesh(Mesh, m, i);
            }
        }
        SetCur(Branch);
        return;
    }

    // 1.
    Clear();
    Mesh->CalcNormals();
    // 2. The scale at which cells hold a few hundred triangles.
    int T = 0;
    ForObjectPolys(*Mesh, -1, [&T](int, int n) { T += n > 2 ? n - 2 : 0; });
    cMat4 M = m;
    // At most eleven tries; if none meets the test below, the last scale computed is kept. Each
    // try counts the cells the polygon centres fall in, by the same rule that step 3 uses to
    // distribute them.
    for (int Pass = 0; Pass <= 10; Pass++) {
        VolumeBitSet Touched;
        ForObjectPolys(*Mesh, Object, [&](int H, int n) {
            if (n == 0) {
                return;
            }
            const tri_DWORD k = CellOf(cVec3::TransformCoordinate(PolyCentre(*Mesh, H, n), M));
            Touched.set({int(k.V1), int(k.V2), int(k.V3)}, true);
        });
        const int c = Touched.count();
        if (c == 0) {
            break;
        }
        const float d = float(T) / float(c);
        // An object in eight cells or fewer is accepted at any density below 600, so a small,
        // coarse mesh is not shrunk: 12 triangles in one cell pass at once. Larger ones must land
        // between 200 and 400 triangles per cell.
        if ((c <= 8 && d < 600) || (d > 200 && d < 400)) {
            break;
        }
        // Aims at 300 triangles per cell. The number of cells a surface crosses grows roughly with
        // the square of its scale, hence the root: d = 1200 gives s = 2, about four times the
        // cells and so about 300 in each.
        const float s = std::sqrt(d / 300);
        // Every node showing the object follows, instances and the hidden companion included.
        comms::cList<VoxTreeBranch *> Shown;
        RootVTree.CollectInstances(this, Shown);
        if (Shown.IsEmpty()) {
            SetTransform(cMat4::Scaling(1 / s) * Transform);
        } else {
            RootVTree.ApplyTransformToInstances(cMat4::Scaling(1 / s), this);
        }
        // Scaled in voxel space, so that the placement keeps its position as well as its size.
        M = M * cMat4::Scaling(s);
    }
    // 3. Polygons by the cell of their centre.
    const int nPos = Mesh->Positions.Count();
    uni_hash<int, tri_DWORD, 3517, 512> ByCell;
    ByCell.hash_size = nPos + 10;
    ForObjectPolys(*Mesh, Object, [&](int H, int n) {
        if (n == 0) {
            return;
        }
        const tri_DWORD k = CellOf(cVec3::TransformCoordinate(PolyCentre(*Mesh, H, n), M));
        VolumeCell *Cell = GetCell(int(k.V1), int(k.V2), int(k.V3), true, true, false);
        // ByCell holds many polygons under one key, each by its header index. A polygon whose cell
        // or attributes cannot be had is left out.
        if (Cell != nullptr && Cell->AllocAttributes()) {
            ByCell.add(k, H);
        }
    });
    // 4. Cell meshes.
    const bool HaveNormals = Mesh->Normals.Count() == nPos;
    bool Overfull = false;
    hash_context cc;
    while (auto *r = Cells.next_key(cc)) {
        VolumeCell *Cell = r->value;
        if (Cell == nullptr || Cell->Attrib == nullptr) {
            continue;
        }
        // Maps a mesh position to its vertex in this cell. It starts empty for each cell, so a
        // position used by polygons of two cells becomes a vertex in both, and only the equal
        // entries in GlobalIds tell that they are the same point.
        uni_hash<int, int, 3517, 512> Local;
        MeshInVCell *Links = new (std::nothrow) MeshInVCell;
        if (Links == nullptr) {
            continue;
        }
        VolumeCellAttrib *a = Cell->Attrib;
        DynArray<MCVertex> &Verts = a->Verts;
        DynArray<uint16_t> &Faces = a->Faces;
        MeshStamp++;
        Verts.Clear();
        Faces.Clear();
        hash_context pc;
        ByCell.start_scan(r->key, pc);
        while (const int *h = ByCell.next(pc)) {
            const int H = *h;
            const int n = Mesh->Polys[H][0];
            // Tested before anything is added, so a polygon goes in whole or not at all. It
            // assumes the worst case, that all n corners are new vertices, and counts n faces
            // although a fan yields n - 2.
            if (Verts.Count() + n > MaxCellVerts || Faces.Count() / 3 + n > MaxCellFaces) {
                Overfull = true;
                continue;
            }
            int Corner[3] = {};
            for (int c = 0; c < n; c++) {
                const int p = Mesh->Polys[H + 1 + c][0];
                int *Known = Local.get(p);
                int v;
                if (Known != nullptr) {
                    v = *Known;
                } else {
                    MCVertex Vx;
                    Vx.Pos = cVec3::TransformCoordinate(Mesh->Positions[p], M);
                    // The mesh normal is stored reversed.
                    Vx.Normal = HaveNormals ? cVec3::TransformNormal(-Mesh->Normals[p], M) : cVec3(0, 0, 0);
                    Vx.EdgeCode = 0xFFFF;
                    Vx.Freeze = 0;
                    v = Verts.Count();
                    Verts.Add(Vx);
                    // Added together with the vertex, so GlobalIds and Verts stay index for index;
                    // the edge steps below rely on that.
                    Links->GlobalIds.Add(uint32_t(p));
                    Local.add(p, v);
                }
                // Cuts the polygon into a fan around its first corner, with Corner[1] trailing one
                // corner behind: a quad 0 1 2 3 gives the faces 0 1 2 and 0 2 3. Polygons with
                // fewer than three corners add vertices but no face.
                if (c == 0) {
                    Corner[0] = v;
                } else if (c >= 2) {
                    Corner[2] = v;
                    Faces.Add(uint16_t(Corner[0]));
                    Faces.Add(uint16_t(Corner[1]));
                    Faces.Add(uint16_t(Corner[2]));
                }
                Corner[1] = v;
            }
        }
        // The old links are freed here because the attributes hold the only pointer this code
        // replaces; from here on they own the new ones.
        delete a->Links;
        a->Links = Links;
        MarkDirtyCell(int(r->key.V1), int(r->key.V2), int(r->key.V3), true);
    }
    if (Overfull) {
        comms::CoreWarning("Surface placement: a cell would outgrow %d vertices; the surplus polygons are left out",
                           MaxCellVerts);
    }
    // 5. Directed edges by the ids of their ends.
    uni_hash<FaceInCell, bi_DWORD, 1024, 8192> Edges;
    Edges.hash_size = nPos + 10;
    // The context has run to the end of the table, so a fresh one is needed to visit the cells
    // again.
    cc = hash_context();
    while (auto *r = Cells.next_key(cc)) {
        VolumeCell *Cell = r->value;
        if (Cell == nullptr || Cell->Attrib == nullptr || Cell->Attrib->Links == nullptr) {
            continue;
        }
        const VolumeCellAttrib *a = Cell->Attrib;
        const DynArray<uint32_t> &Ids = a->Links->GlobalIds;
        for (int t = 0; t < a->Faces.Count() / 3; t++) {
            for (int e = 0; e < 3; e++) {
                const uint32_t i0 = Ids[a->Faces[3 * t + e]] & 0x7FFFFFFFu;
                const uint32_t i1 = Ids[a->Faces[3 * t + (e + 1) % 3]] & 0x7FFFFFFFu;
                // Packs the face number into the low 24 bits and the edge number, 0 to 2, above
                // them: edge 2 of face 5 is 0x02000005. Step 6 takes the two apart again.
                const FaceInCell f{uint32_t(t) | uint32_t(e) << 24, Cell, int(r->key.V1), int(r->key.V2),
                                   int(r->key.V3)};
                Edges.add({i0, i1}, f);
            }
        }
    }
    // 6. The face across every edge, in this cell or a linked one.
    bool TooManyLinks = false;
    cc = hash_context();
    while (auto *r = Cells.next_key(cc)) {
        VolumeCell *Cell = r->value;
        if (Cell == nullptr || Cell->Attrib == nullptr || Cell->Attrib->Links == nullptr) {
            continue;
        }
        VolumeCellAttrib *a = Cell->Attrib;
        MeshInVCell *L = a->Links;
        const int nFaces = a->Faces.Count() / 3;
        L->Adj.Clear();
        L->CellLinks.Clear();
        // One entry per face edge, at 3 * face + edge, all open to begin with. An edge for which
        // the scan finds no partner keeps 0xFFFF.
        for (int i = 0; i < 3 * nFaces; i++) {
            L->Adj.Add({0xFFFF, 0, 0});
        }
        for (int t = 0; t < nFaces; t++) {
            for (int e = 0; e < 3; e++) {
                const int v0 = a->Faces[3 * t + e], v1 = a->Faces[3 * t + (e + 1) % 3];
                // Two neighbours wound the same way run along their common edge in opposite
                // directions, so the partner of v0 to v1 is filed under v1 to v0. The mask removes
                // the border bit, which an earlier edge of this cell may already have set on
                // either vertex.
                const bi_DWORD Back{L->GlobalIds[v1] & 0x7FFFFFFFu, L->GlobalIds[v0] & 0x7FFFFFFFu};
                NearFaceRef &Ref = L->Adj[3 * t + e];
                hash_context ec;
                Edges.start_scan(Back, ec);
                // When several faces share the edge, the last one scanned stays in Ref, while
                // every other cell met on the way still gets its link.
                while (const FaceInCell *f = Edges.next(ec)) {
                    Ref.Face = uint16_t(f->Word & 0xFFFF);
                    Ref.Edge = uint8_t(f->Word >> 24);
                    Ref.Link = 0;
                    if (f->Cell == Cell) {
                        continue;
                    }
                    int k = 0;
                    while (k < L->CellLinks.Count() && L->CellLinks[k].Cell != f->Cell) {
                        k++;
                    }
                    if (k == L->CellLinks.Count()) {
                        if (k == MaxCellLinks) {
                            // The link number has 8 bits: the edge stays open.
                            Ref.Face = 0xFFFF;
                            TooManyLinks = true;
                            continue;
                        }
                        L->CellLinks.Add({f->Cell, f->x, f->y, f->z});
                    }
                    // Link 0 means this cell itself, so entry k of CellLinks is stored as k + 1.
                    // With at most 255 entries the highest value is 255, which just fits.
                    Ref.Link = uint8_t(k + 1);
                    // The top bit of a global id marks a vertex on an edge shared with another
                    // cell. Code that compares ids must mask it off, as the lookups above do.
                    L->GlobalIds[v0] |= 0x80000000u;
                    L->GlobalIds[v1] |= 0x80000000u;
                }
            }
        }
    }
    if (TooManyLinks) {
        comms::CoreWarning("Surface placement: a cell borders more than %d cells; some edges stay open", MaxCellLinks);
    }
    // 7.
    SurfaceMode = true;
    VertexIdCount = nPos - 1;
}

// ---- voxelisation at a polygon budget

float VolumeObject::MergeWithGivenPolycount(int Count, VolumeObject *Target, bool Undo) {
    if (Target == nullptr) {
        return 1;
    }
    // Every early return gives 1, the neutral scale, and leaves the target untouched.
    if (Count < 1 || Count > MaxRequiredPolycount) {
        comms::CoreWarning("Voxelisation: %d triangles is outside 1 .. %d; nothing changed", Count,
                           MaxRequiredPolycount);
        return 1;
    }
    // 1.
    MemoryBinStream Tree;
    // The layer tree is saved before step 6 changes the transforms, as a length followed by the
    // text, and is handed to the undo only after the merge.
    if (Undo) {
        DString Text;
        cVoxelStore_Services::StoreVOTree(Text);
        Tree.WriteDWORD(unsigned(Text.Length()));
        Tree.Write(Text.cpchar(), unsigned(Text.Length()));
    }
    // 2.
    double S = 0;
    ForEachCellTriangle(*this, [&S](const cVec3 &A0, const cVec3 &A1, const cVec3 &A2) {
        const cVec3 n = cVec3::Cross(A1 - A0, A2 - A0);
        // Half the absolute components of the cross product are the triangle's areas projected on
        // the three axis planes. Their sum estimates the voxel faces the surface will need, since
        // those faces lie along the axes.
        S += 0.5 * (std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z));
    });
    // 3.
    if (!(2 * S > 0)) {
        return 1;
    }
    // 4.
    const float s = float(std::sqrt(double(Count) / (2 * S)));
    // The triangles must be collected before step 5, because Target may be this very object and
    // clearing it would destroy the source.
    MeshMerger m;
    ForEachCellTriangle(*this, [&m, s](const cVec3 &A0, const cVec3 &A1, const cVec3 &A2) {
        m.AddPostponedTriangle(A0 * s, A1 * s, A2 * s);
    });
    // 5.
    if (Undo) {
        Target->ClearWithUndo();
    } else {
        Target->Clear();
    }
    // 6.
    m.ApplyPostponed();
    comms::cList<VoxTreeBranch *> Shown;
    RootVTree.CollectInstances(Target, Shown);
    if (Shown.IsEmpty()) {
        // Without a layer the object itself keeps its size in the scene.
        Target->SetTransform(cMat4::Scaling(1 / s) * Target->Transform);
    } else {
        RootVTree.ApplyTransformToInstances(cMat4::Scaling(1 / s), Target);
    }
    m.Merge2(Target, 0, Undo);
    // 7.
    if (Undo) {
        Volume_Undo::Drop(nullptr, &Tree);
    }
    // 8.
    SurfaceChangesPending = false;
    return s;
}

void AskAboutVoxelization() {
    VoxTreeBranch *Layer = VoxedTB;
    VolumeObject *Obj = Layer != nullptr ? Layer->Vob : nullptr;
    if (Obj == nullptr || Obj->IsCached) {
        return;
    }
    const int Triangles = Obj->DetectPureGeometry();
    if (Triangles == 0) {
        return;
    }
    ReqPoly Req;
    // The dialog starts with twice the count found in the surface.
    Req.RequiredPolycount = 2 * Triangles;
    VoxedTB = nullptr;
    if (cVoxelTool_Services::AskPolycount(&Req)) {
        // Checked here as well as in the merge, because the links are deleted before the merge
        // runs and a refusal there would come too late to keep them.
        if (Req.RequiredPolycount < 1 || Req.RequiredPolycount > MaxRequiredPolycount) {
            DString Text;
            Text.print("The triangle count must lie between 1 and %d.", MaxRequiredPolycount);
            cVoxelTool_Services::ShowMessage(Text.cpchar());
        } else {
            // Only the links go; the attributes stay, as the merge still reads its triangles from
            // their vertices and faces.
            hash_context c;
            while (VolumeCell **p = Obj->Cells.next(c)) {
                if (*p != nullptr && (*p)->Attrib != nullptr) {
                    delete (*p)->Attrib->Links;
                    (*p)->Attrib->Links = nullptr;
                }
            }
            Obj->VertexIdCount = 0;
            Obj->MergeWithGivenPolycount(Req.RequiredPolycount, Obj, true);
            Obj->UpdateMesh(false);
            Obj->SurfaceMode = false;
            // The mode must be noted before the next call changes it.
            cVoxelTool_Services::SetSurfPrevTool(VoxToolSettings::CurrentMode);
            cVoxelTool_Services::SetCurrentMode(cVoxelTool_Services::VoxPrevTool(), true);
            Volume_Undo::NoDrop();
        }
    }
    // Reached after a cancelled or refused entry too, so the widget closes in each case; only the
    // early returns at the top leave it and VoxedTB alone.
    VoxedTB = nullptr;
    cVoxelTool_Services::DestroyCurrentWidget();
}
