#include "excomms/cMeshFbx.h"

#include "app/core/uni_hash.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cMat4.h"
#include "excomms/cData.h"
#include "excomms/cMeshConatainer.h"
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
        uint32_t h = Bits(x) * 0x9E3779B1u ^ Bits(y) * 0x85EBCA77u ^ Bits(z) * 0xC2B2AE3Du;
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
    const int Left = Data.Size() - Data.GetPos();
    if (Left <= 0) return false;
    Bytes.resize(size_t(Left));
    return Data.Read(Bytes.data(), Left) == Left;
}

// Reads one mesh into the container as object Object (see Decode).
bool ReadMesh(const MeshNode &Item, int Object, cMeshConatainer &c) {
    KFbxMesh *Mesh = Item.Mesh;
    const int PositionBase = c.Positions.Count(), NormalBase = c.Normals.Count(), UVBase = c.TexCoords.Count();
    const int Points = Mesh->GetControlPointsCount();
    const int Polygons = Mesh->GetPolygonCount();

    // The normal element's direct array, read in place rather than copied.
    const std::vector<KFbxVector4> *LocalNormals = nullptr;
    std::vector<int> MaterialToSurface, PolygonMaterial;
    int UVSet = -1;
    if (KFbxLayer *Layer = Mesh->GetLayer(0)) {
        KFbxLayerElementNormal *Normals = Layer->GetNormals();
        if (Normals != nullptr && Normals->GetReferenceMode() == KFbxLayerElement::eDIRECT) {
            LocalNormals = &Normals->GetDirectArray();
        }
        KFbxLayerElementMaterial *Materials = Layer->GetMaterials();
        if (Materials != nullptr && !Materials->GetDirectArray().empty()) {
            UVSet = -1;
            for (int i = 0; i < c.UVSets.Count() && UVSet < 0; i++) {
                if (cStr::Compare(c.UVSets[i].Name.ToCharPtr(), Materials->GetName()) == 0) UVSet = i;
            }
            if (UVSet < 0) {
                cUVSet Set;
                Set.Name = Materials->GetName();
                UVSet = c.UVSets.Add(Set);
            }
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
                for (int p = 0; p < Polygons; p++) {
                    if (size_t(p) >= PolygonMaterial.size()) break;
                    const int m = PolygonMaterial[size_t(p)];
                    if (m < 0 || size_t(m) >= MaterialToSurface.size()) continue;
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
    if (!c.Polys.EnsureCapacity(int(std::min<long long>(c.Polys.Count() + Polygons + Corners, INT_MAX))) ||
        !c.Positions.EnsureCapacity(int(std::min<long long>(c.Positions.Count() + (long long)Points, INT_MAX))) ||
        !c.Normals.EnsureCapacity(int(std::min<long long>(c.Normals.Count() + Corners, INT_MAX)))) {
        return false;
    }

    cObject Obj;
    Obj.Name = Item.Node->GetName();
    c.Objects.Add(Obj);

    const int UVCount = Mesh->GetTextureUVCount(KFbxLayerElement::eDIFFUSE_TEXTURES);
    const KFbxVector2 *UVs = Mesh->GetTextureUV(KFbxLayerElement::eDIFFUSE_TEXTURES);
    for (int i = 0; i < UVCount; i++) c.TexCoords.Add(cVec2(float(UVs[i][0]), float(UVs[i][1])));

    uni_hash<unsigned int, WeldPosition, 3517, 512> PositionTable;
    uni_hash<unsigned int, ::hVec31, 3517, 512> NormalTable;
    PositionTable.hash_size = Buckets(Points);
    NormalTable.hash_size = Buckets(Points);
    std::vector<int> PointToPosition(static_cast<size_t>(Points));
    const KFbxVector4 *ControlPoints = Mesh->GetControlPoints();
    for (int i = 0; i < Points; i++) {
        const WeldPosition Key{{float(ControlPoints[i][0]), float(ControlPoints[i][1]), float(ControlPoints[i][2])}};
        if (const unsigned int *Found = PositionTable.get(Key)) {
            PointToPosition[size_t(i)] = int(*Found);
            continue;
        }
        const int Index = c.Positions.Add(cVec3(Key.x, Key.y, Key.z));
        if (Index < 0 || PositionTable.add(Key, unsigned(Index)) == nullptr) return false;
        PointToPosition[size_t(i)] = Index;
    }

    const bool ByPoint = LocalNormals != nullptr && LocalNormals->size() == size_t(Points);
    for (int p = 0; p < Polygons; p++) {
        const int m = size_t(p) < PolygonMaterial.size() ? PolygonMaterial[size_t(p)] : 0;
        const int Surface = m >= 0 && size_t(m) < MaterialToSurface.size() ? MaterialToSurface[size_t(m)] : 0;
        const int n = Mesh->GetPolygonSize(p);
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

    cMat4 M;
    FbxM4toM4(Item.Matrix, M);
    cVec3::TransformCoordinate(c.Positions.ToPtr() + PositionBase, c.Positions.Count() - PositionBase, M);
    cVec3::TransformNormal(c.Normals.ToPtr() + NormalBase, c.Normals.Count() - NormalBase, M);
    return true;
}

} // namespace

void CollectMeshes(KFbxNode *Node, DynArray<MeshNode, 15> &Meshes) {
    for (int i = 0; i < Node->GetChildCount(); i++) {
        KFbxNode *Child = Node->GetChild(i);
        if (KFbxMesh *Mesh = Child->GetMesh()) {
            Meshes.Add(MeshNode{Child->GetGlobalFromDefaultTake(KFbxNode::eSOURCE_SET), Mesh, Child});
        }
        CollectMeshes(Child, Meshes);
    }
}

void FbxM4toM4(const KFbxMatrix &In, cMat4 &Out) {
    for (int r = 0; r < 4; r++) {
        for (int k = 0; k < 4; k++) Out.m[r][k] = float(In.Get(r, k));
    }
}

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
        Session Kit;
        KFbxImporter *Importer = KFbxImporter::Create(Kit.Manager, "");
        if (Importer == nullptr) {
            CoreWarning("cMeshFbx::Decode(): Can't start the FBX reader for \"%s\".", Path);
            return nullptr;
        }
        KFbxIOPluginRegistry *Registry = KFbxIOPluginRegistryAccessor::Get();
        int Reader = -1;
        if (!Registry->DetectFileFormat(Bytes.data(), Bytes.size(), Reader)) {
            Reader = Registry->FindReaderIDByDescription("FBX binary (*.fbx)");
        }
        Importer->SetFileFormat(Reader);
        KFbxScene *Scene = KFbxScene::Create(Kit.Manager, "");
        if (!Importer->Initialize(Bytes.data(), Bytes.size()) || !Importer->Import(Scene) ||
            Scene->GetRootNode() == nullptr) {
            CoreWarning("cMeshFbx::Decode(): Can't read FBX file \"%s\": %s.", Path, Importer->GetLastErrorString());
            return nullptr;
        }
        std::unique_ptr<cMeshConatainer> c(new cMeshConatainer());
        DynArray<MeshNode, 15> Meshes;
        CollectMeshes(Scene->GetRootNode(), Meshes);
        for (int i = 0; i < Meshes.Count(); i++) {
            if (!ReadMesh(Meshes[i], i, *c)) {
                CoreWarning("cMeshFbx::Decode(): Out of memory reading \"%s\".", Path);
                return nullptr;
            }
        }
        if (c->Surfaces.IsEmpty()) c->Surfaces.Add(cSurface());
        return c.release();
    } catch (const std::bad_alloc &) {
        CoreWarning("cMeshFbx::Decode(): Out of memory reading \"%s\".", Path);
        return nullptr;
    }
}

bool cMeshFbx::Encode(cMeshConatainer &, cData *) {
    CoreWarning("cMeshFbx::Encode(): Writing FBX files is not available.");
    return false;
}

} // namespace comms
