/*
 * Converts between FBX data and the mesh container in both directions. Decode loads all bytes into
 * memory, lets the importer build a scene, collects the mesh nodes depth first and appends them
 * one by one to a new container, welding equal points and normals within each mesh. Encode checks
 * and groups the polygon stream by object, builds one node per object that has polygons, exports
 * the scene into a memory buffer and then copies that to the output stream. In both, a local
 * Session owns the SDK manager, and raw scene pointers are used only while it exists.
 */
#include "excomms/cMeshFbx.h"

#include "app/core/uni_hash.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cMat4.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
#include "platform/fbx/KFbxExporter.h"
#include "platform/fbx/KFbxImporter.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

namespace comms {

using namespace fbxsdk_2006_11_1;

namespace {

// The texture layer types in the order of the surface's maps 0 to 3.
constexpr KFbxLayerElement::ELayerElementType TextureTypes[4] = {
    KFbxLayerElement::eDIFFUSE_TEXTURES, KFbxLayerElement::eSPECULAR_TEXTURES, KFbxLayerElement::eBUMP_TEXTURES,
    KFbxLayerElement::eNORMALMAP_TEXTURES};

// Bucket counts follow the mesh instead of a fixed prime; the welding is the same.
int Buckets(int Count) { return Count > 1 ? Count | 1 : 1; }

// hVec3's equality with a hash that mixes the three bit patterns: their plain sum puts the
// points of a regular grid that lie on one diagonal into one bucket, hundreds to a chain.
struct WeldPosition : ::hVec3 {
    uint32_t hash() const {
        using namespace uni_hash_detail;
        // Each coordinate has its own odd multiplier, so exchanging two coordinates normally
        // changes the result. With a plain sum (1, 0, 0) and (0, 1, 0) would collide.
        uint32_t h = Bits(x) * 0x9E3779B1u ^ Bits(y) * 0x85EBCA77u ^ Bits(z) * 0xC2B2AE3Du;
        // Floats such as 1.0 have zeros in their low 23 bits, and multiplying leaves those bits
        // zero. The shift brings the mixed high bits down, so that a bucket chosen from the low
        // bits still varies.
        return h ^ (h >> 15);
    }
};

// All bytes of the stream from its position, or of its file when it has no read stream.
bool ReadAll(cData &Data, std::vector<unsigned char> &Bytes) {
    if (Data.ReadStream == nullptr) {
        cFile File;
        if (!cIO::LoadFile(Data.FilePn.ToCharPtr(), &File, false)) return false;
        Bytes.assign(File.GetData().ToPtr(), File.GetData().ToPtr() + File.GetSize());
        return true;
    }
    // Reading starts at the current position: a stream of 1000 bytes at position 200 yields 800.
    // Nothing left counts as a failure, and so does a short read below.
    const int Left = Data.Size() - Data.GetPos();
    if (Left <= 0) return false;
    Bytes.resize(size_t(Left));
    return Data.Read(Bytes.data(), Left) == Left;
}

// Reads one mesh into the container as object Object (see Decode).
bool ReadMesh(const MeshNode &Item, int Object, cMeshConatainer &c) {
    KFbxMesh *Mesh = Item.Mesh;
    // List sizes before this mesh is added. UVBase shifts the mesh's own UV indices, and the other
    // two mark where the transform at the end has to start, so that earlier meshes are not
    // transformed again.
    const int PositionBase = c.Positions.Count(), NormalBase = c.Normals.Count(), UVBase = c.TexCoords.Count();
    const int Points = Mesh->GetControlPointsCount();
    const int Polygons = Mesh->GetPolygonCount();

    // The normal element's direct array, read in place rather than copied.
    const std::vector<KFbxVector4> *LocalNormals = nullptr;
    std::vector<int> MaterialToSurface, PolygonMaterial;
    int UVSet = -1;
    if (KFbxLayer *Layer = Mesh->GetLayer(0)) {
        KFbxLayerElementNormal *Normals = Layer->GetNormals();
        // Only direct normals are read in place. With another reference mode LocalNormals stays
        // null and each corner asks the mesh for its normal.
        if (Normals != nullptr && Normals->GetReferenceMode() == KFbxLayerElement::eDIRECT) {
            LocalNormals = &Normals->GetDirectArray();
        }
        KFbxLayerElementMaterial *Materials = Layer->GetMaterials();
        if (Materials != nullptr && !Materials->GetDirectArray().empty()) {
            UVSet = -1;
            // The name of the material element serves as the UV set name, the counterpart of what
            // AddObject writes. Meshes with the same name share one set, and the loop ends at the
            // first match.
            for (int i = 0; i < c.UVSets.Count() && UVSet < 0; i++) {
                if (cStr::Compare(c.UVSets[i].Name.ToCharPtr(), Materials->GetName()) == 0) UVSet = i;
            }
            if (UVSet < 0) {
                cUVSet Set;
                Set.Name = Materials->GetName();
                UVSet = c.UVSets.Add(Set);
            }
            // Surfaces are shared by name across materials and meshes. Materials A, B, A read into
            // an empty container give MaterialToSurface = {0, 1, 0}. A null material still takes
            // an entry, since the polygons index this list by material position.
            for (KFbxSurfaceMaterial *Material : Materials->GetDirectArray()) {
                const char *Name = Material != nullptr ? Material->GetName() : "";
                int Surface = -1;
                for (int s = 0; s < c.Surfaces.Count() && Surface < 0; s++) {
                    if (cStr::Compare(c.Surfaces[s].Name.ToCharPtr(), Name) == 0) Surface = s;
                }
                if (Surface < 0) {
                    cSurface Made;
                    Made.Name = Name;
                    Surface = c.Surfaces.Add(Made);
                }
                MaterialToSurface.push_back(Surface);
            }
            const std::vector<int> &Index = Materials->GetIndexArray();
            if (Materials->GetMappingMode() == KFbxLayerElement::eBY_POLYGON) {
                // Cut to the polygon count when the index array is longer. When it is shorter, the
                // remaining polygons use material 0 further down, as they do with a mapping mode
                // not handled here.
                PolygonMaterial.assign(Index.begin(), Index.begin() + std::min<size_t>(Index.size(), size_t(Polygons)));
            } else if (Materials->GetMappingMode() == KFbxLayerElement::eALL_SAME && !Index.empty()) {
                PolygonMaterial.assign(size_t(Polygons), Index[0]);
            }
        }
        if (Materials != nullptr) {
            for (int k = 0; k < 4; k++) {
                KFbxLayerElementTexture *Textures = Layer->GetTextures(TextureTypes[k]);
                if (Textures == nullptr || Textures->GetDirectArray().empty()) continue;
                const KFbxLayerElement::EMappingMode Mode = Textures->GetMappingMode();
                if (Mode != KFbxLayerElement::eBY_POLYGON && Mode != KFbxLayerElement::eALL_SAME) continue;
                const std::vector<KFbxTexture *> &Direct = Textures->GetDirectArray();
                const std::vector<int> &Index = Textures->GetIndexArray();
                // Follows each polygon to its material, from there to the surface, and hands that
                // surface the file name of the polygon's texture. The first name found stays, so a
                // later polygon or mesh using the same surface does not replace it.
                for (int p = 0; p < Polygons; p++) {
                    // Polygons past the end of PolygonMaterial have no material index of their
                    // own, and neither do the ones after them, so the loop can stop.
                    if (size_t(p) >= PolygonMaterial.size()) break;
                    const int m = PolygonMaterial[size_t(p)];
                    if (m < 0 || size_t(m) >= MaterialToSurface.size()) continue;
                    // With one texture for the whole mesh the index array is read at entry 0 for
                    // each polygon.
                    const size_t Entry = Mode == KFbxLayerElement::eBY_POLYGON ? size_t(p) : 0;
                    // -1 marks a polygon whose material has no texture of this kind.
                    const int t = Entry < Index.size() ? Index[Entry] : -1;
                    if (t < 0 || size_t(t) >= Direct.size() || Direct[size_t(t)] == nullptr) continue;
                    cStr &FileName = c.Surfaces[MaterialToSurface[size_t(m)]].Maps[k].FileName;
                    if (FileName.IsEmpty()) FileName = Direct[size_t(t)]->GetFileName();
                }
            }
        }
    }

    // One allocation per list for the whole mesh; normals are at most one per corner.
    const long long Corners = (long long)Mesh->PolygonVertices.size();
    // The stream needs one element per polygon header and one per corner, so two quads take 2 + 8
    // = 10. The sums are capped at INT_MAX before the conversion to int.
    if (!c.Polys.EnsureCapacity(int(std::min<long long>(c.Polys.Count() + Polygons + Corners, INT_MAX))) ||
        !c.Positions.EnsureCapacity(int(std::min<long long>(c.Positions.Count() + (long long)Points, INT_MAX))) ||
        !c.Normals.EnsureCapacity(int(std::min<long long>(c.Normals.Count() + Corners, INT_MAX)))) {
        return false;
    }

    // The transform keeps its identity default because the node's matrix is applied to the
    // positions themselves at the end. One object is added per call, and its place in the list has
    // to equal the Object argument written into the headers.
    cObject Obj;
    Obj.Name = Item.Node->GetName();
    c.Objects.Add(Obj);

    const int UVCount = Mesh->GetTextureUVCount(KFbxLayerElement::eDIFFUSE_TEXTURES);
    const KFbxVector2 *UVs = Mesh->GetTextureUV(KFbxLayerElement::eDIFFUSE_TEXTURES);
    // UVs are appended unwelded and in order, so a file index becomes a container index by adding
    // UVBase: index 5 after 100 earlier UVs is 105.
    for (int i = 0; i < UVCount; i++) c.TexCoords.Add(cVec2(float(UVs[i][0]), float(UVs[i][1])));

    uni_hash<unsigned int, WeldPosition, 3517, 512> PositionTable;
    uni_hash<unsigned int, ::hVec31, 3517, 512> NormalTable;
    // Buckets makes the size odd: 1000 points give 1001 buckets, and 0 or 1 point gives 1. The
    // tables are local to this call, so points of different meshes are not merged.
    PositionTable.hash_size = Buckets(Points);
    NormalTable.hash_size = Buckets(Points);
    // Maps control points to container positions after welding. For points A, B, A added after 10
    // positions it holds 10, 11, 10.
    std::vector<int> PointToPosition(static_cast<size_t>(Points));
    const KFbxVector4 *ControlPoints = Mesh->GetControlPoints();
    for (int i = 0; i < Points; i++) {
        // The key is narrowed to float first, so points that differ only beyond float precision
        // get the same key and share a position.
        const WeldPosition Key{{float(ControlPoints[i][0]), float(ControlPoints[i][1]), float(ControlPoints[i][2])}};
        if (const unsigned int *Found = PositionTable.get(Key)) {
            PointToPosition[size_t(i)] = int(*Found);
            continue;
        }
        const int Index = c.Positions.Add(cVec3(Key.x, Key.y, Key.z));
        if (Index < 0 || PositionTable.add(Key, unsigned(Index)) == nullptr) return false;
        PointToPosition[size_t(i)] = Index;
    }

    // As many direct normals as control points are taken to be indexed by control point. Meshes
    // built by AddObject meet this too: they have one control point per corner in corner order, so
    // indexing by point or by corner finds the same normal.
    const bool ByPoint = LocalNormals != nullptr && LocalNormals->size() == size_t(Points);
    for (int p = 0; p < Polygons; p++) {
        // A polygon without a material index takes material 0, and an index outside the material
        // list takes surface 0. Decode sees to it that surface 0 exists.
        const int m = size_t(p) < PolygonMaterial.size() ? PolygonMaterial[size_t(p)] : 0;
        const int Surface = m >= 0 && size_t(m) < MaterialToSurface.size() ? MaterialToSurface[size_t(m)] : 0;
        const int n = Mesh->GetPolygonSize(p);
        // Converted to unsigned and shifted, a UV set of -1 fills the high half with ones and
        // leaves the low half to the surface: surface 2 without a set gives 0xFFFF0002.
        c.Polys.Add(cVec<int, 3>{n, int(unsigned(Surface) + (unsigned(UVSet) << 16)), Object});
        for (int i = 0; i < n; i++) {
            const int Point = Mesh->GetPolygonVertex(p, i);
            const int Position = PointToPosition[size_t(Point)];
            const int UV = Mesh->GetTextureUVIndex(p, i, KFbxLayerElement::eDIFFUSE_TEXTURES);
            KFbxVector4 Normal;
            if (ByPoint) {
                Normal = (*LocalNormals)[size_t(Point)];
            } else {
                Mesh->GetPolygonVertexNormal(p, i, Normal);
            }
            // The position is part of the key, so a normal is shared only by corners at the same
            // position. A cube with flat faces ends up with 8 positions and 24 normals, three at
            // each position.
            const ::hVec31 Key{float(Normal[0]), float(Normal[1]), float(Normal[2]), unsigned(Position)};
            int NormalIndex;
            if (const unsigned int *Found = NormalTable.get(Key)) {
                NormalIndex = int(*Found);
            } else {
                NormalIndex = c.Normals.Add(cVec3(Key.x, Key.y, Key.z));
                if (NormalIndex < 0 || NormalTable.add(Key, unsigned(NormalIndex)) == nullptr) return false;
            }
            // A corner without a UV stays without one rather than borrowing an earlier mesh's.
            c.Polys.Add(cVec<int, 3>{Position, UV >= 0 ? UV + UVBase : -1, NormalIndex});
        }
    }

    // The transform comes after welding, so points are compared in the mesh's own coordinates, and
    // it covers just the entries added by this call.
    cMat4 M;
    FbxM4toM4(Item.Matrix, M);
    cVec3::TransformCoordinate(c.Positions.ToPtr() + PositionBase, c.Positions.Count() - PositionBase, M);
    cVec3::TransformNormal(c.Normals.ToPtr() + NormalBase, c.Normals.Count() - NormalBase, M);
    return true;
}

} // namespace

// Visits the children of Node depth first, a child before its own descendants; Node itself is not
// examined. The resulting order decides the object indices in Decode. The stored matrix is the
// global one, so ReadMesh has no parent transforms to combine.
void CollectMeshes(KFbxNode *Node, DynArray<MeshNode, 15> &Meshes) {
    for (int i = 0; i < Node->GetChildCount(); i++) {
        KFbxNode *Child = Node->GetChild(i);
        if (KFbxMesh *Mesh = Child->GetMesh()) {
            Meshes.Add(MeshNode{Child->GetGlobalFromDefaultTake(KFbxNode::eSOURCE_SET), Mesh, Child});
        }
        CollectMeshes(Child, Meshes);
    }
}

// Copies element by element at the same row and column, without transposing, and narrows the
// values to float.
void FbxM4toM4(const KFbxMatrix &In, cMat4 &Out) {
    for (int r = 0; r < 4; r++) {
        for (int k = 0; k < 4; k++) Out.m[r][k] = float(In.Get(r, k));
    }
}

// Returns a new container that the caller must delete, or null after a warning. A file without
// meshes still succeeds, giving a container with no polygons and one default surface.
cMeshConatainer *cMeshFbx::Decode(cData &Data) {
    const char *Path = Data.FilePn.ToCharPtr();
    // The manager takes the importer and the scene with it on every way out.
    struct Session {
        KFbxSdkManager *Manager = KFbxSdkManager::CreateKFbxSdkManager();
        ~Session() {
            if (Manager != nullptr) Manager->DestroyKFbxSdkManager();
        }
    };
    try {
        std::vector<unsigned char> Bytes;
        if (!ReadAll(Data, Bytes)) {
            CoreWarning("cMeshFbx::Decode(): Can't read \"%s\".", Path);
            return nullptr;
        }
        // Declared after Bytes and therefore destroyed before it, so the buffer handed to the
        // importer outlives the importer.
        Session Kit;
        KFbxImporter *Importer = KFbxImporter::Create(Kit.Manager, "");
        if (Importer == nullptr) {
            CoreWarning("cMeshFbx::Decode(): Can't start the FBX reader for \"%s\".", Path);
            return nullptr;
        }
        KFbxIOPluginRegistry *Registry = KFbxIOPluginRegistryAccessor::Get();
        int Reader = -1;
        // The format is detected from the content, not from the file name; when that fails, the
        // binary FBX reader is tried.
        if (!Registry->DetectFileFormat(Bytes.data(), Bytes.size(), Reader)) {
            Reader = Registry->FindReaderIDByDescription("FBX binary (*.fbx)");
        }
        Importer->SetFileFormat(Reader);
        KFbxScene *Scene = KFbxScene::Create(Kit.Manager, "");
        // The order matters: the format is set first, then Initialize gets the bytes, and Import
        // runs only if that succeeded. The root node is checked last because CollectMeshes uses it
        // without a test.
        if (!Importer->Initialize(Bytes.data(), Bytes.size()) || !Importer->Import(Scene) ||
            Scene->GetRootNode() == nullptr) {
            CoreWarning("cMeshFbx::Decode(): Can't read FBX file \"%s\": %s.", Path, Importer->GetLastErrorString());
            return nullptr;
        }
        // Held by a unique_ptr so that an early return or an exception frees the partly filled
        // container; release hands it to the caller at the end.
        std::unique_ptr<cMeshConatainer> c(new cMeshConatainer());
        DynArray<MeshNode, 15> Meshes;
        CollectMeshes(Scene->GetRootNode(), Meshes);
        // The mesh number doubles as object index. This holds because the container starts empty
        // and each successful ReadMesh adds exactly one object.
        for (int i = 0; i < Meshes.Count(); i++) {
            if (!ReadMesh(Meshes[i], i, *c)) {
                CoreWarning("cMeshFbx::Decode(): Out of memory reading \"%s\".", Path);
                return nullptr;
            }
        }
        // Polygons of a mesh without materials name surface 0, so one must exist; SortPolygons
        // would otherwise reject the container when it is written.
        if (c->Surfaces.IsEmpty()) c->Surfaces.Add(cSurface());
        return c.release();
    } catch (const std::bad_alloc &) {
        CoreWarning("cMeshFbx::Decode(): Out of memory reading \"%s\".", Path);
        return nullptr;
    }
}

namespace {

// Texture use of the surface's maps 0 to 3 (colour, specular, bump, normal map).
constexpr KFbxTexture::ETextureUse MapUse[4] = {KFbxTexture::eSTANDARD, KFbxTexture::eLIGHT_MAP, KFbxTexture::eSTANDARD,
                                                KFbxTexture::eBUMP_NORMAL_MAP};

// The polygons of the stream: where each header starts, by object. False for a damaged
// stream (a corner count below 0 or running past the end). Polygons with an index outside its
// list, their object's included, are counted in Skipped and left out; a surface index outside
// Surfaces fails the whole container (BadSurface).
bool SortPolygons(const cMeshConatainer &c, std::vector<std::vector<int>> &ByObject, int &Skipped, bool &BadSurface) {
    const int Size = c.Polys.Count();
    // One list per object, empty ones included, so BuildFbxScene can index it by object number.
    ByObject.assign(size_t(std::max(c.Objects.Count(), 0)), {});
    for (int At = 0; At < Size;) {
        const cVec<int, 3> &h = c.Polys[At];
        const int n = h[0];
        // Compared by subtraction, so a huge n cannot overflow a sum. With Size 4 and At 0, n = 3
        // fits and n = 4 does not.
        if (n < 0 || n > Size - At - 1) return false;
        // The shift keeps the sign, so a high half of 0xFFFF becomes -1, meaning no UV set.
        const int Surface = int(unsigned(h[1]) & 0xFFFFu), Set = h[1] >> 16;
        // Tested before the index checks, so a wrong surface fails the whole mesh even on a
        // polygon that would have been skipped.
        if (Surface >= c.Surfaces.Count()) {
            BadSurface = true;
            return false;
        }
        bool Bad = n == 0 || Set < -1 || Set >= c.UVSets.Count() || h[2] < 0 || h[2] >= c.Objects.Count();
        for (int k = 1; k <= n && !Bad; k++) {
            const cVec<int, 3> &v = c.Polys[At + k];
            Bad = v[0] < 0 || v[0] >= c.Positions.Count() || v[1] < -1 || v[1] >= c.TexCoords.Count() || v[2] < -1 ||
                  v[2] >= c.Normals.Count();
        }
        if (Bad) Skipped++;
        else ByObject[size_t(h[2])].push_back(At);
        // A skipped polygon is stepped over like a good one, since its corner count has already
        // been checked: after a quad at 0 the next header is at 5.
        At += n + 1;
    }
    return true;
}

// Place of Key in an order of first appearance, appending it when new.
int PlaceOf(uni_hash<unsigned int, unsigned int, 3517, 512> &Table, std::vector<int> &Order, int Key) {
    // Table leads from key to place and Order from place to key, so both must grow together. Keys
    // 7, 3, 7 return 0, 1, 0 and leave Order = {7, 3}. A key of -1 works as well, through its
    // unsigned value.
    if (unsigned int *Found = Table.get(unsigned(Key))) return int(*Found);
    Table.add(unsigned(Key), unsigned(Order.size()));
    Order.push_back(Key);
    return int(Order.size()) - 1;
}

// One object as a node with its mesh under the scene's root; false when memory runs out.
bool AddObject(const cMeshConatainer &c, int i, const std::vector<int> &Polygons, KFbxSdkManager *Manager, KFbxScene *Scene) {
    std::vector<int> SetOrder, SurfaceOrder, UVOrder, Corners, CornerNormals;
    uni_hash<unsigned int, unsigned int, 3517, 512> SetTable, SurfaceTable, UVTable;
    UVTable.hash_size = Buckets(c.TexCoords.Count());
    size_t CornerCount = 0;
    for (int At : Polygons) CornerCount += size_t(c.Polys[At][0]);
    Corners.reserve(CornerCount);
    CornerNormals.reserve(CornerCount);
    // The first pass registers the surfaces and UVs in use and flattens the corners. The second
    // pass below has to walk the polygons in the same order, as it counts on these places and
    // corner numbers.
    for (int At : Polygons) {
        const cVec<int, 3> &h = c.Polys[At];
        PlaceOf(SetTable, SetOrder, h[1] >> 16);
        PlaceOf(SurfaceTable, SurfaceOrder, int(unsigned(h[1]) & 0xFFFFu));
        for (int k = 1; k <= h[0]; k++) {
            const cVec<int, 3> &v = c.Polys[At + k];
            Corners.push_back(v[0]);
            if (v[1] >= 0) PlaceOf(UVTable, UVOrder, v[1]);
            // Corners without a normal leave no gap here, so the list lines up with Corners only
            // when both have the same length.
            if (v[2] != -1) CornerNormals.push_back(v[2]);
        }
    }
    // An object without polygons gets no node, which counts as success.
    if (Corners.empty()) return true;

    const char *Name = c.Objects[i].Name.ToCharPtr();
    KFbxNode *Node = KFbxNode::Create(Manager, Name);
    KFbxMesh *Mesh = KFbxMesh::Create(Manager, Name);
    if (Node == nullptr || Mesh == nullptr) return false;

    // Materials and textures: one material per surface in order of use, a texture per named map.
    Mesh->CreateLayer();
    KFbxLayer *Layer = Mesh->GetLayer(0);
    const int FirstSet = SetOrder[0];
    // Carries the name of the object's first UV set as the element name, where ReadMesh looks for
    // it. The names of further sets used by the same object are not written.
    KFbxLayerElementMaterial *Materials =
        Manager->CreateKFbxLayerElementMaterial(FirstSet >= 0 && FirstSet < c.UVSets.Count() ? c.UVSets[FirstSet].Name.ToCharPtr() : "");
    if (Materials == nullptr) return false;
    Materials->MappingMode = KFbxLayerElement::eBY_POLYGON;
    Materials->ReferenceMode = KFbxLayerElement::eINDEX_TO_DIRECT;
    Layer->SetMaterials(Materials);
    KFbxLayerElementTexture *Tex[4];
    for (int k = 0; k < 4; k++) {
        Tex[k] = Manager->CreateKFbxLayerElementTexture("");
        if (Tex[k] == nullptr) return false;
        Tex[k]->MappingMode = KFbxLayerElement::eBY_POLYGON;
        Tex[k]->ReferenceMode = KFbxLayerElement::eINDEX_TO_DIRECT;
        Layer->SetTextures(TextureTypes[k], Tex[k]);
    }
    // Slots[k][s] is the index of surface s's texture among the textures of map k, or -1 if it has
    // none. If surfaces 0 and 2 have a map and surface 1 does not, the list is {0, -1, 1}.
    std::vector<int> Slots[4];
    for (int Surface : SurfaceOrder) {
        const cSurface Copy = c.Surfaces[Surface];
        KFbxSurfacePhong *Phong = KFbxSurfacePhong::Create(Manager, Copy.Name.ToCharPtr());
        if (Phong == nullptr) return false;
        // Materials are added in the order of SurfaceOrder, so a surface's place in SurfaceTable
        // is also its material index.
        Materials->Direct.push_back(Phong);
        for (int k = 0; k < 4; k++) {
            const char *File = Copy.Maps[k].FileName.ToCharPtr();
            if (Copy.Maps[k].FileName.IsEmpty()) {
                Slots[k].push_back(-1);
                continue;
            }
            KFbxTexture *t = KFbxTexture::Create(Manager, File);
            if (t == nullptr) return false;
            t->SetFileName(File);
            t->SetTextureUse(MapUse[k]);
            t->SetMappingType(KFbxTexture::eUV);
            t->SetMaterialUse(KFbxTexture::eMODEL_MATERIAL);
            t->SetSwapUV(false);
            t->SetTranslation(0.0, 0.0);
            t->SetScale(1.0, 1.0);
            t->SetRotation(0.0, 0.0, 0.0);
            // The size before the append is the index the new texture is about to get.
            Slots[k].push_back(int(Tex[k]->Direct.size()));
            Tex[k]->Direct.push_back(t);
        }
    }

    // One control point per corner.
    Mesh->InitControlPoints(int(Corners.size()));
    KFbxVector4 *Points = Mesh->GetControlPoints();
    // Shared positions are written once per corner: a cube of six quads has 24 control points,
    // which ReadMesh welds back to 8.
    for (size_t k = 0; k < Corners.size(); k++) {
        const cVec3 &p = c.Positions[Corners[k]];
        Points[k][0] = p.x, Points[k][1] = p.y, Points[k][2] = p.z;
    }
    // Normals only when every corner has one: a shorter array would shift them onto other corners.
    if (!CornerNormals.empty() && CornerNormals.size() == Corners.size()) {
        KFbxLayerElementNormal *N = Manager->CreateKFbxLayerElementNormal("");
        if (N == nullptr) return false;
        Layer->SetNormals(N);
        N->MappingMode = KFbxLayerElement::eBY_POLYGON_VERTEX;
        N->ReferenceMode = KFbxLayerElement::eDIRECT;
        N->Direct.resize(CornerNormals.size());
        for (size_t k = 0; k < CornerNormals.size(); k++) {
            const cVec3 &n = c.Normals[CornerNormals[k]];
            N->Direct[k][0] = n.x, N->Direct[k][1] = n.y, N->Direct[k][2] = n.z, N->Direct[k][3] = 1.0;
        }
    }
    // The same UV table for each texture type.
    KFbxLayerElementUV *UV[4] = {};
    // Without a single UV in the object the four pointers stay null and the polygon loop skips
    // them.
    if (!UVOrder.empty()) {
        for (int k = 0; k < 4; k++) {
            UV[k] = Manager->CreateKFbxLayerElementUV("");
            if (UV[k] == nullptr) return false;
            Layer->SetUVs(UV[k], TextureTypes[k]);
            UV[k]->MappingMode = KFbxLayerElement::eBY_POLYGON_VERTEX;
            UV[k]->ReferenceMode = KFbxLayerElement::eINDEX_TO_DIRECT;
            UV[k]->Direct.resize(UVOrder.size());
            // Only the UVs in use are written, in order of first appearance. Texture coordinates
            // 10, 12, 10 become the places 0, 1, 0 in a table of two.
            for (size_t u = 0; u < UVOrder.size(); u++) {
                const cVec2 &t = c.TexCoords[UVOrder[u]];
                UV[k]->Direct[u][0] = t.x, UV[k]->Direct[u][1] = t.y;
            }
            UV[k]->Index.reserve(Corners.size());
        }
    }
    // Polygons; a corner without a UV in an object with UVs takes UV 0.
    Mesh->PolygonVertices.reserve(Corners.size());
    Mesh->PolygonStarts.reserve(Polygons.size() + 1);
    Materials->Index.reserve(Polygons.size());
    for (KFbxLayerElementTexture *t : Tex) t->Index.reserve(Polygons.size());
    int Counter = 0;
    for (int At : Polygons) {
        const cVec<int, 3> &h = c.Polys[At];
        // The lookup can be dereferenced directly because the first pass entered the surface of
        // each of these polygons; the same goes for the UV lookup below.
        const int Local = int(*SurfaceTable.get(unsigned(h[1]) & 0xFFFFu));
        // The slot of map 0 is passed along here, and the loop after it adds those of maps 1 to 3,
        // one entry per polygon.
        Mesh->BeginPolygon(Local, Slots[0][size_t(Local)], -1, true);
        for (int k = 1; k < 4; k++) Tex[k]->Index.push_back(Slots[k][size_t(Local)]);
        for (int k = 1; k <= h[0]; k++) {
            const int t = c.Polys[At + k][1];
            const int Place = t >= 0 ? int(*UVTable.get(unsigned(t))) : 0;
            for (KFbxLayerElementUV *u : UV) {
                if (u != nullptr) u->Index.push_back(Place);
            }
            // Counter runs through the corners in the order of the first pass, so corner number k
            // refers to control point k, which was filled from Corners[k].
            Mesh->AddPolygon(Counter++);
        }
        Mesh->EndPolygon();
    }
    Node->AddNodeAttribute(Mesh);
    Node->SetShadingMode(KFbxNode::eTEXTURE_SHADING);
    // The node joins the scene last, so a failure further up leaves no half-built node in it.
    Scene->GetRootNode()->AddChild(Node);
    return true;
}

} // namespace

// Checks the whole stream before building anything, then adds the objects in order. After running
// out of memory the scene may already hold earlier objects, so a caller should discard it on
// false, as Encode does.
bool BuildFbxScene(cMeshConatainer &Mesh, KFbxSdkManager *Manager, KFbxScene *Scene) {
    if (Manager == nullptr || Scene == nullptr || Scene->GetRootNode() == nullptr) return false;
    std::vector<std::vector<int>> ByObject;
    int Skipped = 0;
    bool BadSurface = false;
    if (!SortPolygons(Mesh, ByObject, Skipped, BadSurface)) {
        CoreWarning(BadSurface ? "cMeshFbx::Encode(): A polygon names a surface the mesh does not have."
                               : "cMeshFbx::Encode(): The polygon list is damaged.");
        return false;
    }
    // Skipped polygons cause a warning but not a failure, unlike a damaged stream or a bad surface
    // index.
    if (Skipped > 0) CoreWarning("cMeshFbx::Encode(): %d polygons with an index outside its list were left out.", Skipped);
    for (int i = 0; i < Mesh.Objects.Count(); i++) {
        if (!AddObject(Mesh, i, ByObject[size_t(i)], Manager, Scene)) {
            CoreWarning("cMeshFbx::Encode(): Out of memory.");
            return false;
        }
    }
    return true;
}

bool cMeshFbx::Encode(cMeshConatainer &Mesh, cData *Data) {
    if (Data == nullptr || Data->WriteStream == nullptr) {
        CoreWarning("cMeshFbx::Encode(): No file to write to.");
        return false;
    }
    const char *Path = Data->FilePn.ToCharPtr();
    struct Session {
        KFbxSdkManager *Manager = KFbxSdkManager::CreateKFbxSdkManager();
        ~Session() {
            if (Manager != nullptr) Manager->DestroyKFbxSdkManager();
        }
    };
    try {
        // The file is assembled in memory, so nothing reaches the output stream unless the export
        // has succeeded.
        FbxBytes Bytes;
        {
            // The inner block ends the session before the copy, releasing the scene while Bytes,
            // declared outside, stays.
            Session Kit;
            KFbxExporter *Exporter = KFbxExporter::Create(Kit.Manager, "");
            KFbxScene *Scene = KFbxScene::Create(Kit.Manager, "");
            if (Exporter == nullptr || Scene == nullptr) {
                CoreWarning("cMeshFbx::Encode(): Can't start the FBX writer for \"%s\".", Path);
                return false;
            }
            if (!BuildFbxScene(Mesh, Kit.Manager, Scene)) return false;
            Exporter->SetFileFormat(KFbxIOPluginRegistryAccessor::Get()->GetNativeWriterFormat());
            if (!Exporter->Initialize(&Bytes) || !Exporter->Export(Scene)) {
                CoreWarning("cMeshFbx::Encode(): Can't write FBX file \"%s\": %s.", Path, Exporter->GetLastErrorString());
                return false;
            }
            Exporter->Destroy(false, false);
        }
        for (size_t At = 0; At < Bytes.size();) {
            // The length is passed as an int, so the buffer goes out in pieces of at most 1 GiB:
            // 2.5 GiB takes three writes.
            const int n = int(std::min<size_t>(Bytes.size() - At, 1u << 30));
            Data->Write(Bytes.data() + At, n);
            At += size_t(n);
        }
        return true;
    } catch (const std::bad_alloc &) {
        CoreWarning("cMeshFbx::Encode(): Out of memory writing \"%s\".", Path);
        return false;
    }
}

} // namespace comms
