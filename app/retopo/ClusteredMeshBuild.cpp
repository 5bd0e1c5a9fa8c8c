// Filling the clustered mesh from interchange containers and writing it back into them.
#include "app/options/AppOptions.h"
#include "app/paintmesh/FlatFaces.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/RetopoServices.h"
#include "app/retopo/RetopoTool.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/tools/GeneralPen.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cMat4.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

using comms::cVec2;
using comms::cVec3;
using meshwalk::EdgeKey;

namespace {

using Triple = comms::cVec<int, 3>;

// Builds one entry of a container's Polys list. A header holds the corner count and the surface
// number, and each corner after it holds a position index and a texture coordinate index, -1 where
// the corner has none.
Triple T3(int a, int b, int c) { return Triple{{a, b, c}}; }

// The header positions of the polygons whose corners all refer to existing data; the rest are
// counted in one log line. A corner count running past the list ends the walk.
std::vector<int> UsablePolys(const comms::cMeshConatainer &M, bool CheckUV) {
    // Walks the flat list from header to header: a quad at position 0 fills entries 1 to 4, so the
    // next header is at 5. The results are positions in Polys, not polygon numbers. A polygon with
    // a corner count of 0 passes the test, so callers must handle it themselves.
    std::vector<int> Out;
    int Bad = 0;
    const int n = M.Polys.Count();
    for (int h = 0; h < n;) {
        const int c = M.Polys[h][0];
        // The sum is done in 64 bits so that a huge corner count cannot overflow and slip under n.
        // After a bad count the place of the next header is unknown, hence the break instead of a
        // skip.
        if (c < 0 || int64_t(h) + 1 + c > n) {
            Bad++;
            break;
        }
        bool Ok = true;
        for (int k = 1; k <= c && Ok; k++) {
            const Triple &t = M.Polys[h + k];
            // The texture coordinate index is tested only for callers that read it; -1 is valid
            // and means the corner has no UV.
            Ok = t[0] >= 0 && t[0] < M.Positions.Count() &&
                 (!CheckUV || t[1] == -1 || (t[1] >= 0 && t[1] < M.TexCoords.Count()));
        }
        if (Ok) {
            Out.push_back(h);
        } else {
            Bad++;
        }
        h += 1 + c;
    }
    if (Bad > 0) {
        comms::CoreError("Retopology mesh: %d polygons of the mesh refer to data it does not hold and are skipped", Bad);
    }
    return Out;
}

// The layer comes from the UV tool's mesh, not from the mesh being filled, so new faces get the
// index that is current in the tool.
int CurrentToolLayer() { return uvtool()->Mesh.CurLayer; }

// The flag picks the list to search, scene materials or scene objects. Null entries are passed
// over and names must match exactly.
bool NameTaken(const std::string &Name, bool Materials) {
    if (Materials) {
        for (int i = 0; i < PMS.Materials.Count(); i++) {
            if (PMS.Materials[i] != nullptr && Name == PMS.Materials[i]->Name.cpchar()) {
                return true;
            }
        }
        return false;
    }
    for (int i = 0; i < PMS.Objects.Count(); i++) {
        if (PMS.Objects[i] != nullptr && Name == PMS.Objects[i]->Name.cpchar()) {
            return true;
        }
    }
    return false;
}

// Base, else Base + 1, 2, ... ("%s%d", or "%s_%d" for sub-objects) up to 9999, the last one
// when all are taken.
std::string Unique(const std::string &Base, bool Materials) {
    if (!NameTaken(Base, Materials)) {
        return Base;
    }
    std::string Name;
    for (int i = 1; i <= 9999; i++) {
        // With "Body" taken, a material becomes "Body1" and an object "Body_1".
        Name = Base + (Materials ? "" : "_") + std::to_string(i);
        if (!NameTaken(Name, Materials)) {
            break;
        }
    }
    return Name;
}

// The directory is cut before the dot is looked for, so a dot in a folder name does no harm. Only
// the last extension goes: "a.b/mesh.v2.obj" gives "mesh.v2", and a name without a dot is kept
// whole.
std::string FileTitle(const char *FileName) {
    std::string s = FileName;
    const size_t Slash = s.find_last_of("/\\");
    if (Slash != std::string::npos) {
        s = s.substr(Slash + 1);
    }
    const size_t Dot = s.find_last_of('.');
    return Dot == std::string::npos ? s : s.substr(0, Dot);
}

// The layer names joined by "_", ending after the one that passes 40 characters.
std::string JoinedName(ClusteredMesh &M, const std::vector<bool> *Used) {
    // A null Used counts every layer in; otherwise it needs one entry per layer. Layers "A", "B",
    // "C" with B unused give "A_C", and no layer at all gives "RetopoSurface".
    std::string s;
    bool Any = false;
    for (int i = 0; i < M.Layers.Count(); i++) {
        if (Used != nullptr && !(*Used)[size_t(i)]) {
            continue;
        }
        if (Any) {
            s += "_";
        }
        s += M.Layers[i]->Name.cpchar();
        Any = true;
        // The length is tested after a whole name is appended, so names are never cut in the
        // middle and the result may run past 40 characters.
        if (s.size() > 40) {
            break;
        }
    }
    return Any ? s : "RetopoSurface";
}

// A given file name wins and is used as it is; only the name joined from the layers is made unique
// among the scene's materials.
std::string ObjectName(ClusteredMesh &M, const char *FileName, const std::vector<bool> *Used) {
    if (FileName != nullptr) {
        return FileTitle(FileName);
    }
    return Unique(JoinedName(M, Used), true);
}

// Symmetric export keeps the kept side only, points pulled onto the planes.
struct SymmExport {
    bool On;
    // The symmetry state is read once here, so one export uses the same answer for its whole run.
    explicit SymmExport(ClusteredMesh &M) : On(GeneralPen::SymmetryMask != 0 && M.RetopoMode) {}
    // The point is taken by value: CheckPointSymm2 works on the copy and the mesh's own vertex
    // stays where it is.
    cVec3 Point(cVec3 p) const {
        if (On) {
            ClusteredMesh::CheckPointSymm2(p, false, AppOptions::SymmSnapValue, nullptr);
        }
        return p;
    }
    // Keeps a face as soon as one of its corners gets a nonzero result, so a face crossing a plane
    // is exported whole, with its points then passed through Point. The list repeats its first
    // corner at the end, which is why the loop stops one short.
    bool Accepts(ClusteredMesh &M, const DynArray<unsigned int> &L) const {
        if (!On) {
            return true;
        }
        for (int i = 0; i + 1 < L.Count(); i++) {
            cVec3 p = M.Verts[int(L[i])];
            if (ClusteredMesh::CheckPointSymm2(p, false, AppOptions::SymmSnapValue, nullptr) != 0) {
                return true;
            }
        }
        return false;
    }
};

// The inverse of the conversion in AddMeshIntoScene. The shift along the normal is in this mesh's
// units, so it is added before the division: coordinate 6, normal 1, shift 1, scale 2 and offset
// 10 give (6 + 1) / 2 + 10 = 13.5. A vertex without a normal is not shifted.
cVec3 ToPaintSpace(ClusteredMesh &M, int v, float normalShift, const SymmExport &S) {
    cVec3 p = S.Point(M.Verts[v]);
    const cVec3 n = v < M.Normals.Count() ? M.Normals[v] : cVec3(0, 0, 0);
    return (p + n * normalShift) / PMS.ModelScale + PMS.ExportOffset;
}

// Works on the whole container, so the exporters call it last, once polygons, names and surfaces
// are all in.
void Coarsen(comms::cMeshConatainer *Out) {
    if (RetopoTool::MergeCoarsedMesh) {
        RetopoServices::PerformCoarsing(Out);
    }
}

} // namespace

bool RetopoTool::MergeCoarsedMesh = false;

// Rebuilds this mesh from the paint mesh, keeping its numbering: vertex, UV and face indices here
// equal the position, corner and face indices there. Returns 0 on success and -1 when there is no
// mesh or no face to take; the old content has been cleared in either case.
int ClusteredMesh::CreateFromPMS(PolyMesh *Mesh, bool skipReferenceSets) {
    Clear();
    if (Mesh == nullptr) {
        return -1;
    }
    auto Info = [&](int f) -> const FaceInfo * { return f >= 0 && f < PMS.Faces.Count() ? &PMS.Faces[f] : nullptr; };
    auto RefSet = [&](int rt) {
        return rt >= 0 && rt < Mesh->RenderTargets.Count() && Mesh->RenderTargets[rt] != nullptr &&
               Mesh->RenderTargets[rt]->IsRef();
    };
    // When reference sets are skipped, a face is dropped if it has no UV set or its render target
    // is a reference. A face with no info record is still taken.
    auto Taken = [&](int f) {
        const FaceInfo *fi = Info(f);
        return !skipReferenceSets || fi == nullptr || !(fi->UVSetIndex < 0 || RefSet(fi->UVSetIndex));
    };
    // A face whose loop names a corner or position the mesh lacks is not taken.
    std::vector<uint8_t> Bad;
    // The highest indices in use, found in a first pass over all corners so that the lists can be
    // sized before filling. They start at -1, so a MaxF still below 0 means nothing was taken.
    int MaxV = -1, MaxUV = -1, MaxF = -1;
    {
        hash_context all;
        while (auto *r = Mesh->FaceCorners.next_key(all)) {
            const int f = int(r->key), c = int(r->value);
            if (f < 0 || !Taken(f)) {
                continue;
            }
            if (c < 0 || c >= Mesh->Corners.Count() || int(Mesh->Corners[c].PosIndex) >= Mesh->Positions.Count()) {
                // Bad reaches only as far as the highest face marked so far, so readers must treat
                // a face beyond its end as good, as Use does.
                if (size_t(f) >= Bad.size()) {
                    Bad.resize(size_t(f) + 1, 0);
                }
                // One bad corner rules out the whole face; leaving out just that corner would
                // change the shape of its loop.
                Bad[size_t(f)] = 1;
                continue;
            }
            MaxV = std::max(MaxV, int(Mesh->Corners[c].PosIndex));
            MaxUV = std::max(MaxUV, c);
            MaxF = std::max(MaxF, f);
        }
    }
    auto Use = [&](int f) { return Taken(f) && (size_t(f) >= Bad.size() || Bad[size_t(f)] == 0); };
    if (MaxF < 0) {
        return -1;
    }
    Seams.reset();
    // Sized once: grown by doubling, the lists would be copied several times over.
    Verts.CheckExact(MaxV + 1);
    Normals.CheckExact(MaxV + 1);
    UVVerts.CheckExact(MaxUV + 1);
    Faces.CheckExact(MaxF + 1);
    // Every position up to the highest one used is copied, including unused ones between, so that
    // PosIndex can serve as the vertex index without a translation table.
    for (int v = 0; v <= MaxV; v++) {
        Verts.Add(Mesh->Positions[v].Pos * PMS.ModelScale);
    }
    Normals.Add(cVec3(0, 0, 0), Verts.Count());
    for (int i = 0; i <= MaxUV; i++) {
        const VertexUV &c = Mesh->Corners[i];
        // V is flipped on the way in, and the exporters flip it back with the same 1 - v.
        UVVerts.Add(uv_vertexx{c.PosIndex, 0, c.UV.x, 1 - c.UV.y});
    }
    // Sized from the scene mesh's table, for the life of this mesh.
    const int E = PMS.FaceCorners.elem_count() / 3 + 50;
    // An edge is a seam when its sides carry more than two UVs: each side's two UVs are kept by
    // its EdgeFaces record (the table is fresh, so its records are numbered as the sides come),
    // read when the edge's chain is walked for the next side. The seams are entered by the
    // edges' first sides, in order.
    std::vector<std::array<cVec2, 2>> SideUVs;
    std::vector<int> EdgeOf;      // per side: its edge among FirstSides
    std::vector<DWORDS2> FirstSides;
    std::vector<uint8_t> SeamOf;  // per edge of FirstSides
    std::vector<cVec2> Seen;
    for (auto *h : {&EdgeFaces, &Seams}) {
        h->reset();
        h->rehash(E);
    }
    VertNeighbours.reset();
    VertNeighbours.rehash(E);
    for (auto *h : {&FaceVerts, &FaceUVs}) {
        h->reset();
        h->rehash(std::max(E / 2, 1));
    }
    // The record counts are known from the loops: each table's records are mapped in one
    // chunk whose pages the workers take, rather than faulted in block by block while it grows.
    {
        // A chain of n entries gives n - 1 sides, one less than its entries per face: two closed
        // quads have 10 entries and 10 - 2 = 8 sides. Gaps in the face numbers make this an
        // estimate, so it is held at 0 or more and the side lists can still grow below.
        const int Corners = Mesh->FaceCorners.elem_count(), Sides = std::max(Corners - (MaxF + 1), 0);
        FaceVerts.reserve(Corners, PopulateOnWorkers);
        FaceUVs.reserve(Corners, PopulateOnWorkers);
        EdgeFaces.reserve(Sides, PopulateOnWorkers);
        VertNeighbours.reserve(Sides, PopulateOnWorkers);
        SideUVs.reserve(size_t(Sides));
        EdgeOf.reserve(size_t(Sides));
    }
    // Maps each render target's index to a UV set of this mesh by name. Targets with equal names
    // share one set, and a missing name compares as an empty one.
    std::vector<int> SetOf;
    for (int t = 0; t < Mesh->RenderTargets.Count(); t++) {
        const char *Name = Mesh->RenderTargets[t] != nullptr && Mesh->RenderTargets[t]->Name.cpchar() != nullptr
                               ? Mesh->RenderTargets[t]->Name.cpchar()
                               : "";
        int Found = -1;
        for (int s = 0; s < UVSets.Count() && Found < 0; s++) {
            Found = std::string(UVSets[s]->Name.cpchar() != nullptr ? UVSets[s]->Name.cpchar() : "") == Name ? s : -1;
        }
        if (Found < 0) {
            RetopoUVSet *s = new RetopoUVSet;
            s->Name.Assign(Name);
            Found = UVSets.Add(s);
        }
        SetOf.push_back(Found);
    }
    const int Layer = CurrentToolLayer();
    std::vector<unsigned int> Loop;
    for (int f = 0; f <= MaxF; f++) {
        MeshFaceInfo fi;
        fi.layer = Layer;
        const FaceInfo *pi = Info(f);
        fi.uvSet = pi != nullptr && pi->UVSetIndex >= 0 && pi->UVSetIndex < int(SetOf.size()) ? SetOf[size_t(pi->UVSetIndex)] : 0;
        // A record is added even for a face that is not used, so that face numbers stay equal to
        // the paint mesh's. Such a face simply has no loop.
        Faces.Add(fi);
        if (!Use(f)) {
            continue;
        }
        hash_context c;
        Mesh->FaceCorners.start_scan(unsigned(f), c);
        int Prev = -1;
        Loop.clear();
        while (unsigned int *k = Mesh->FaceCorners.next(c)) {
            const int Cur = int(*k);
            const unsigned int v = Mesh->Corners[Cur].PosIndex;
            Loop.push_back(unsigned(Cur));
            // The first entry has no predecessor and so makes no side; the closing side exists
            // because the chain ends with its first corner again.
            if (Prev >= 0) {
                const unsigned int p = Mesh->Corners[Prev].PosIndex;
                const DWORDS2 e = EdgeKey(p, v);
                const std::array<cVec2, 2> U{Mesh->Corners[Prev].UV, Mesh->Corners[Cur].UV};
                auto See = [&](const cVec2 &uv) {
                    if (std::find(Seen.begin(), Seen.end(), uv) == Seen.end()) {
                        Seen.push_back(uv);
                    }
                };
                // Gathers the distinct UVs of the sides already stored for this edge, then of this
                // one. Sides with UVs (0,0)-(1,0) and (1,0)-(0,0) give two values and no seam; if
                // the second were (1,0)-(0.5,0) there would be three, and a seam.
                Seen.clear();
                int Edge = -1;
                hash_context s;
                EdgeFaces.start_scan(e, s);
                for (int i; (i = EdgeFaces.next_i(s)) >= 0;) {
                    if (size_t(i) < EdgeOf.size()) {
                        Edge = Edge < 0 ? EdgeOf[size_t(i)] : Edge;
                        See(SideUVs[size_t(i)][0]);
                        See(SideUVs[size_t(i)][1]);
                    }
                }
                See(U[0]);
                See(U[1]);
                // No earlier side was found, so this one opens a new edge; its place in FirstSides
                // later decides the order in which seams are entered.
                if (Edge < 0) {
                    Edge = int(FirstSides.size());
                    FirstSides.push_back(e);
                    SeamOf.push_back(0);
                }
                // The flag is only ever set, so a later side with matching UVs cannot undo a seam.
                SeamOf[size_t(Edge)] |= Seen.size() > 2;
                // The record's index is also the index into EdgeOf and SideUVs. The side is added
                // after the scan above, which therefore meets earlier sides only.
                const int i = EdgeFaces.add_i(e, unsigned(f));
                if (i >= 0) {
                    if (size_t(i) >= EdgeOf.size()) {
                        EdgeOf.resize(size_t(i) + 1, -1);
                        SideUVs.resize(size_t(i) + 1);
                    }
                    EdgeOf[size_t(i)] = Edge;
                    SideUVs[size_t(i)] = U;
                }
                // Stored in both directions, and uniquely, because an edge shared by two faces
                // comes through here twice.
                VertNeighbours.add_uniq(p, v);
                VertNeighbours.add_uniq(v, p);
            }
            Prev = Cur;
        }
        // One walk of each face's chain for its whole loop.
        const int n = int(Loop.size());
        // Loop holds corner indices: the vertex loop translates them to positions, while the UV
        // loop stores them unchanged, since UVVerts was filled in corner order.
        FaceVerts.add_many(unsigned(f), n, [&](int i) { return Mesh->Corners[int(Loop[size_t(i)])].PosIndex; });
        FaceUVs.add_many(unsigned(f), n, [&](int i) { return Loop[size_t(i)]; });
    }
    for (size_t i = 0; i < FirstSides.size(); i++) {
        if (SeamOf[i] != 0) {
            Seams.add_once(FirstSides[i], 1);
        }
    }
    CalcFacesNormals();
    UpdatePosVisibility();
    ClearClusters();
    // Clusters are expanded against the seams, so the seam table must be complete by now.
    ExpandClusters(&Seams);
    MeshChanged = true;
    return 0;
}

// Replaces this mesh with the container's positions and polygons. Positions are taken without
// scale or offset, unlike in AddMeshIntoScene, and texture coordinates are not read, so the seam
// table passed on to ExpandClusters has had nothing added from UVs.
void ClusteredMesh::CreateFromMC(comms::cMeshConatainer *Mesh) {
    Clear();
    Seams.reset();
    if (Mesh == nullptr) {
        return;
    }
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        Verts.Add(Mesh->Positions[i]);
    }
    Normals.Add(cVec3(0, 0, 0), Verts.Count());
    const int Layer = CurrentToolLayer();
    DynArray<unsigned int> L;
    for (int h : UsablePolys(*Mesh, false)) {
        const int c = Mesh->Polys[h][0];
        if (c == 0) {
            continue;
        }
        // The paint mesh's face at the header's position names the UV set where it has one.
        const int Parent = PMS.GetInvParent(h);
        // A position with no parent face, or a parent with a negative set index, falls back to set
        // 0.
        int Set = Parent >= 0 && Parent < PMS.Faces.Count() ? PMS.Faces[Parent].UVSetIndex : 0;
        Set = Set < 0 ? 0 : Set;
        MeshFaceInfo fi;
        fi.layer = Layer;
        fi.uvSet = Set;
        // Faces are numbered by the order in which they are added, so skipped polygons leave no
        // gaps here.
        const unsigned int f = unsigned(Faces.Add(fi));
        L.Clear();
        for (int k = 1; k <= c; k++) {
            L.Add(unsigned(Mesh->Polys[h + k][0]));
        }
        FromDA(f, L);
    }
    CreateTopoLists();
    CalcFacesNormals();
    ValidateFreeObjects();
    ClearClusters();
    ExpandClusters(&Seams);
    MeshChanged = true;
}

// Appends the container to what the mesh already holds, with its surfaces as new layers. A null
// container counts as nothing to do and returns true.
bool ClusteredMesh::AddMeshIntoScene(comms::cMeshConatainer *Mesh, const comms::cMat4 *Transform, bool Snap) {
    if (Mesh == nullptr) {
        return true;
    }
    // Taken before anything is added: the container's indices count from 0, and these offsets turn
    // them into indices of this mesh.
    const int Base = Verts.Count(), UVBase = UVVerts.Count();
    if (Transform != nullptr) {
        const float(*m)[4] = Transform->m;
        // Determinant of the transform's 3x3 part. A negative value means the transform mirrors,
        // as a scale of (-1, 1, 1) does with -1, which would turn the faces inside out. InvertRaw
        // is called on the caller's container itself, so that container comes back changed.
        const float Det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                          m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                          m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        if (Det < 0) {
            Mesh->InvertRaw();
        }
    }
    std::vector<int> SurfaceLayer;
    for (int s = 0; s < Mesh->Surfaces.Count(); s++) {
        RetopoGroup *g = new RetopoGroup;
        g->Name.Assign(Mesh->Surfaces[s].Name.ToCharPtr());
        // Each surface gets a layer of its own, even if the name exists already, and the last one
        // added stays current.
        CurLayer = Layers.Add(g);
        SurfaceLayer.push_back(CurLayer);
    }
    // Brings Normals up to the length of Verts first; otherwise the normals added below would not
    // line up with their vertices.
    Normals.Add(cVec3(0, 0, 0), Verts.Count() - Normals.Count());
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        // Offset and scale are undone before the transform, which therefore acts in this mesh's
        // space. With offset 10 and scale 2, a coordinate of 13 becomes 6.
        cVec3 p = (Mesh->Positions[i] - PMS.ExportOffset) * PMS.ModelScale;
        if (Transform != nullptr) {
            p = cVec3::TransformCoordinate(p, *Transform);
        }
        Verts.Add(p);
        Normals.Add(cVec3(0, 0, 0));
    }
    for (int i = 0; i < Mesh->TexCoords.Count(); i++) {
        // The vertex is 0 for now; it is filled in when a polygon corner using this UV is met.
        UVVerts.Add(uv_vertexx{0, CurUVSet, Mesh->TexCoords[i].x, 1 - Mesh->TexCoords[i].y});
    }
    uni_hash<cVec2, DWORDS2, 3517, 512> EdgeUVs;
    EdgeUVs.hash_size = Mesh->Positions.Count() + 32;
    auto CornerUV = [&](const Triple &t) { return t[1] == -1 ? cVec2(0, 0) : Mesh->TexCoords[t[1]]; };
    DynArray<unsigned int> L, U;
    for (int h : UsablePolys(*Mesh, true)) {
        const int c = Mesh->Polys[h][0];
        if (c < 1) {
            continue;
        }
        const unsigned int f = GetNewFace();
        // Only the low 16 bits name the surface, so 0x10002 means surface 2. A number beyond the
        // surfaces leaves the layer that GetNewFace gave.
        const int s = Mesh->Polys[h][1] & 0xFFFF;
        if (s < int(SurfaceLayer.size())) {
            Faces[int(f)].layer = SurfaceLayer[size_t(s)];
        }
        L.Clear();
        U.Clear();
        // Runs one step past the last corner and wraps round: a triangle visits corners 0, 1, 2,
        // 0, so the side from 2 back to 0 is seen as well.
        for (int k = 0; k <= c; k++) {
            const Triple &t = Mesh->Polys[h + 1 + k % c];
            const unsigned int v = unsigned(Base + t[0]);
            if (t[1] != -1) {
                // If several vertices share one UV, the last corner walked sets its vertex.
                UVVerts[UVBase + t[1]].vertex = v;
                U.Add(unsigned(UVBase + t[1]));
            }
            L.Add(v);
            if (k > 0 && t[1] != -1) {
                const Triple &Prev = Mesh->Polys[h + 1 + (k - 1) % c];
                const DWORDS2 e = EdgeKey(unsigned(Base + Prev[0]), v);
                EdgeUVs.add_uniq(e, CornerUV(Prev));
                EdgeUVs.add_uniq(e, CornerUV(t));
            }
        }
        // The closing repeat is part of what was walked; the loops are stored without it.
        L.Del(L.Count() - 1, 1);
        FromDA(f, L);
        // The counts fit only if every corner has a UV: a quad leaves 4 in L and 5 in U. With any
        // UV missing U is shorter, and the face gets no UV loop.
        if (U.Count() == L.Count() + 1) {
            U.Del(U.Count() - 1, 1);
            FromDAUV(f, U);
        }
    }
    {
        hash_context all;
        while (auto *r = EdgeUVs.next_key(all)) {
            // Each edge holds its distinct UVs, and a continuous edge needs just two, one per end.
            // A third means its sides disagree.
            if (EdgeUVs.size(r->key) > 2) {
                Seams.add_once(r->key, 1);
            }
        }
    }
    CalcFacesNormals();
    if (Snap) {
        // Only the added vertices are moved. Snapping takes each vertex's normal, so normals are
        // computed before it, and again afterwards because the positions have changed.
        for (int v = Base; v < Verts.Count(); v++) {
            unsigned int Hit = 0;
            const cVec3 n = v < Normals.Count() ? Normals[v] : cVec3(0, 0, 0);
            Verts[v] = this->Snap(Verts[v], n, Hit, true);
        }
        CalcFacesNormals();
    }
    CreateTopoLists();
    ValidateFreeObjects();
    UpdatePosVisibility();
    MeshChanged = true;
    return true;
}

// Returns false when no file name is given or the loader yields nothing. The loaded container
// belongs to this method, which deletes it once its data has been copied.
bool ClusteredMesh::MergeMeshIntoScene(const char *FileName, const comms::cMat4 *Transform, bool Snap) {
    comms::cMeshConatainer *Read = FileName != nullptr ? comms::cMeshIO::LoadMesh(FileName) : nullptr;
    if (Read == nullptr) {
        return false;
    }
    const bool Done = AddMeshIntoScene(Read, Transform, Snap);
    delete Read;
    return Done;
}

// Appends the whole mesh to the container, whether faces are visible or not. All vertices and UVs
// are written, even those no face uses, so an index here needs only P0 or T0 added.
void ClusteredMesh::ToMesh(comms::cMeshConatainer *Out, float normalShift, const char *FileName) {
    const SymmExport S(*this);
    const int P0 = Out->Positions.Count(), T0 = Out->TexCoords.Count();
    for (int v = 0; v < Verts.Count(); v++) {
        Out->Positions.Add(ToPaintSpace(*this, v, normalShift, S));
    }
    for (int i = 0; i < UVVerts.Count(); i++) {
        Out->TexCoords.Add(cVec2(UVVerts[i].u, 1 - UVVerts[i].v));
    }
    DynArray<unsigned int> L, U;
    for (int f = 0; f < Faces.Count(); f++) {
        LoopOf(unsigned(f), L);
        if (L.Count() < 2 || !S.Accepts(*this, L)) {
            continue;
        }
        UVLoopOf(unsigned(f), U);
        // An invalid layer is replaced for the export only; the face itself is not changed.
        const int Layer = Faces[f].layer >= 0 && Faces[f].layer < Layers.Count() ? Faces[f].layer : 0;
        // The loop repeats its first corner at the end, so a quad has 5 entries and 4 corners.
        const int n = L.Count() - 1;
        Out->Polys.Add(T3(n, Layer, 0));
        for (int k = 0; k < n; k++) {
            Out->Polys.Add(T3(P0 + int(L[k]), U.Count() == L.Count() ? T0 + int(U[k]) : -1, -1));
        }
    }
    const std::string Name = ObjectName(*this, FileName, nullptr);
    comms::cObject o;
    o.Name = Name.c_str();
    Out->Objects.Add(o);
    comms::cUVSet u;
    u.Name = Name.c_str();
    Out->UVSets.Add(u);
    for (int i = 0; i < Layers.Count(); i++) {
        comms::cSurface s;
        s.Name = Unique(Layers[i]->Name.cpchar(), false).c_str();
        Out->Surfaces.Add(s);
    }
    Coarsen(Out);
}

// Exports only visible faces, with only the vertices, UVs and layer/set pairs they use. The first
// pass marks what is needed, the marks are then turned into output indices, and the last pass
// writes the polygons. The layer and set corrections below stay in the mesh.
void ClusteredMesh::VisToMesh(comms::cMeshConatainer *Out, float normalShift, const char *FileName) {
    // Faces naming no layer or set are put on the first ones, as the drawing shows them.
    for (int f = 0; f < Faces.Count(); f++) {
        if (Faces[f].layer < 0 || Faces[f].layer >= Layers.Count()) {
            Faces[f].layer = 0;
        }
        if (Faces[f].uvSet < 0 || Faces[f].uvSet >= UVSets.Count()) {
            Faces[f].uvSet = 0;
        }
    }
    // At least one of each, so that the table below has a cell for index 0 even when the mesh has
    // no layers or sets.
    const int NL = Layers.Count() > 0 ? Layers.Count() : 1, NS = UVSets.Count() > 0 ? UVSets.Count() : 1;
    const SymmExport S(*this);
    // One cell per pair of layer and set, at layer * NS + set: with 3 sets, layer 2 and set 1
    // share cell 7. Here and in the two index lists, -1 means unused and 0 is the mark for used.
    std::vector<int> Surface(size_t(NL) * size_t(NS), -1);
    std::vector<bool> LayerUsed(size_t(NL), false);
    std::vector<int> VertNo(size_t(Verts.Count()), -1), UVNo(size_t(UVVerts.Count()), -1);
    DynArray<unsigned int> L, U;
    std::vector<int> Shown;
    for (int f = 0; f < Faces.Count(); f++) {
        LoopOf(unsigned(f), L);
        if (!Faces[f].visible || L.Count() < 2 || !S.Accepts(*this, L)) {
            continue;
        }
        Shown.push_back(f);
        Surface[size_t(Faces[f].layer) * size_t(NS) + size_t(Faces[f].uvSet)] = 0;
        LayerUsed[size_t(Faces[f].layer)] = true;
        for (int k = 0; k + 1 < L.Count(); k++) {
            VertNo[L[k]] = 0;
        }
        UVLoopOf(unsigned(f), U);
        for (int k = 0; k + 1 < U.Count(); k++) {
            if (int(U[k]) < UVVerts.Count()) {
                UVNo[U[k]] = 0;
            }
        }
    }
    int Next = 0;
    for (int &s : Surface) {
        // Used cells are numbered in table order without gaps: marks 0, -1, 0 become 0, -1, 1.
        s = s == 0 ? Next++ : -1;
    }
    const int P0 = Out->Positions.Count(), T0 = Out->TexCoords.Count();
    for (int v = 0, n = 0; v < Verts.Count(); v++) {
        if (VertNo[size_t(v)] == 0) {
            // The mark is overwritten by the final index, which may itself be 0; this works
            // because each entry is tested once only.
            VertNo[size_t(v)] = P0 + n++;
            Out->Positions.Add(ToPaintSpace(*this, v, normalShift, S));
        }
    }
    for (int i = 0, n = 0; i < UVVerts.Count(); i++) {
        if (UVNo[size_t(i)] == 0) {
            UVNo[size_t(i)] = T0 + n++;
            Out->TexCoords.Add(cVec2(UVVerts[i].u, 1 - UVVerts[i].v));
        }
    }
    for (int f : Shown) {
        LoopOf(unsigned(f), L);
        UVLoopOf(unsigned(f), U);
        const int n = L.Count() - 1;
        Out->Polys.Add(T3(n, Surface[size_t(Faces[f].layer) * size_t(NS) + size_t(Faces[f].uvSet)], 0));
        for (int k = 0; k < n; k++) {
            // A UV index past the list was not marked in the first pass, so the corner is written
            // without a UV.
            const int uv = U.Count() == L.Count() && int(U[k]) < UVVerts.Count() ? UVNo[U[k]] : -1;
            Out->Polys.Add(T3(VertNo[L[k]], uv, -1));
        }
    }
    // LayerUsed has one entry even when there are no layers, so it is passed only when it matches
    // the layer list.
    const std::string Name = ObjectName(*this, FileName, Layers.Count() > 0 ? &LayerUsed : nullptr);
    comms::cObject o;
    o.Name = Name.c_str();
    Out->Objects.Add(o);
    comms::cUVSet u;
    u.Name = Name.c_str();
    Out->UVSets.Add(u);
    // Must go through the pairs in the same order as the numbering above, because polygons refer
    // to surfaces by that number.
    for (int l = 0; l < NL; l++) {
        for (int s = 0; s < NS; s++) {
            if (Surface[size_t(l) * size_t(NS) + size_t(s)] < 0) {
                continue;
            }
            const std::string Ln = l < Layers.Count() ? Layers[l]->Name.cpchar() : "";
            const std::string Sn = s < UVSets.Count() ? UVSets[s]->Name.cpchar() : "";
            comms::cSurface c;
            c.Name = (Ln + "_" + Sn).c_str();
            Out->Surfaces.Add(c);
        }
    }
    Coarsen(Out);
}

// Exports the selection by hiding every other face for the length of the VisToMesh call and then
// putting the visibility back. A selected face that was already hidden stays out of the export.
void ClusteredMesh::SelToMesh(comms::cMeshConatainer *Out, float normalShift, const char *FileName) {
    std::vector<uint8_t> Was(size_t(Faces.Count()));
    for (int f = 0; f < Faces.Count(); f++) {
        Was[size_t(f)] = Faces[f].visible;
    }
    std::vector<bool> Sel(size_t(Faces.Count()), false);
    for (int i = 0; i < SelFaces.Count(); i++) {
        // A selection entry beyond the face list is ignored, as it would index past the end of
        // Sel.
        if (int(SelFaces[i]) < Faces.Count()) {
            Sel[SelFaces[i]] = true;
        }
    }
    for (int f = 0; f < Faces.Count(); f++) {
        if (!Sel[size_t(f)]) {
            Faces[f].visible = 0;
        }
    }
    VisToMesh(Out, normalShift, FileName);
    for (int f = 0; f < Faces.Count() && f < int(Was.size()); f++) {
        Faces[f].visible = Was[size_t(f)];
    }
}

void ClusteredMesh::WeldMesh(float) {}
