/*
 * Builds and edits the scene graph in memory: matrix products, layer slots, polygon assembly, node
 * links, scene reset and fan triangulation. Objects made through the Create functions go to the
 * manager, which keeps them alive, while nodes and attributes link to one another by plain
 * pointers. A polygon is built by BeginPolygon, one AddPolygon per corner, then EndPolygon, which
 * fixes where it stops. Layer elements must stay in step with those corners and polygons, so
 * triangulation rewrites both together.
 */
#include "platform/fbx/KFbxScene.h"

#include "platform/fbx/KFbxImporter.h"

#include <algorithm>
#include <new>

namespace fbxsdk_2006_11_1 {

void KFbxMatrix::SetIdentity() {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            m[r][c] = r == c ? 1.0 : 0.0;
        }
    }
}

// With row vectors, p x (A x B) equals (p x A) x B, so the left operand acts first. The result is
// built in a separate matrix, which keeps a = a * b correct.
KFbxMatrix KFbxMatrix::operator*(const KFbxMatrix &b) const {
    KFbxMatrix p;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            p.m[r][c] = m[r][0] * b.m[0][c] + m[r][1] * b.m[1][c] + m[r][2] * b.m[2][c] + m[r][3] * b.m[3][c];
        }
    }
    return p;
}

// Maps the sparse type codes to the positions used in Textures; MoreUVs holds slots 1 to 3 shifted
// down by one. Bump comes before normal map here although its code (19) is higher than 16, so a
// change of order must be made in the arrays' users too.
int KFbxLayer::TextureSlot(KFbxLayerElement::ELayerElementType Type) {
    switch (Type) {
    case KFbxLayerElement::eDIFFUSE_TEXTURES:
        return 0;
    case KFbxLayerElement::eSPECULAR_TEXTURES:
        return 1;
    case KFbxLayerElement::eBUMP_TEXTURES:
        return 2;
    case KFbxLayerElement::eNORMALMAP_TEXTURES:
        return 3;
    default:
        return -1;
    }
}

KFbxLayerElementTexture *KFbxLayer::GetTextures(KFbxLayerElement::ELayerElementType Type) {
    const int k = TextureSlot(Type);
    return k >= 0 ? Textures[k].get() : nullptr;
}

// Ownership passes in on both paths: the caller must not delete or use E after a false result.
bool KFbxLayer::SetTextures(KFbxLayerElement::ELayerElementType Type, KFbxLayerElementTexture *E) {
    const int k = TextureSlot(Type);
    if (k < 0) {
        delete E;
        return false;
    }
    Textures[k].reset(E);
    return true;
}

// Slot 0 replaces the shared diffuse UVs that other types fall back to; another slot gets its own
// set. Bump, slot 2, lands in MoreUVs[1].
bool KFbxLayer::SetUVs(KFbxLayerElementUV *E, KFbxLayerElement::ELayerElementType Type) {
    const int k = TextureSlot(Type);
    if (k < 0) {
        delete E;
        return false;
    }
    (k == 0 ? UVs : MoreUVs[k - 1]).reset(E);
    return true;
}

namespace {

// A new object of type T owned by Manager and named Name; null for a null manager or when
// memory runs out.
template <class T> T *CreateOwned(KFbxSdkManager *Manager, const char *Name) {
    if (Manager == nullptr) return nullptr;
    // The unique_ptr holds the object until the manager takes it, so nothing leaks if storing the
    // name throws.
    std::unique_ptr<T> Object(new (std::nothrow) T());
    if (Object == nullptr) return nullptr;
    Object->Name = Name != nullptr ? Name : "";
    return Manager->Own(std::move(Object));
}

} // namespace

KFbxSurfacePhong *KFbxSurfacePhong::Create(KFbxSdkManager *Manager, const char *Name) { return CreateOwned<KFbxSurfacePhong>(Manager, Name); }
KFbxTexture *KFbxTexture::Create(KFbxSdkManager *Manager, const char *Name) { return CreateOwned<KFbxTexture>(Manager, Name); }
KFbxMesh *KFbxMesh::Create(KFbxSdkManager *Manager, const char *Name) { return CreateOwned<KFbxMesh>(Manager, Name); }
KFbxNode *KFbxNode::Create(KFbxSdkManager *Manager, const char *Name) { return CreateOwned<KFbxNode>(Manager, Name); }

int KFbxMesh::CreateLayer() {
    Layers.push_back(std::make_unique<KFbxLayer>());
    return int(Layers.size()) - 1;
}

// A negative count is treated as 0 and leaves the mesh without points.
void KFbxMesh::InitControlPoints(int Count) {
    KFbxVector4 Origin;
    Origin[3] = 1.0;
    ControlPoints.assign(size_t(std::max(Count, 0)), Origin);
}

// Touches only layer 0's index arrays and records no polygon start. Called once per polygon, it
// keeps entry p of each array belonging to polygon p. The elements must be attached, with their
// modes set, before the first call, or their entries are skipped.
void KFbxMesh::BeginPolygon(int Material, int Texture, int, bool Legacy) {
    if (!Legacy) return;
    KFbxLayer *Layer = GetLayer(0);
    if (Layer == nullptr) return;
    auto Append = [](auto *E, int Value) {
        if (E != nullptr && E->MappingMode == KFbxLayerElement::eBY_POLYGON && E->ReferenceMode != KFbxLayerElement::eDIRECT)
            E->Index.push_back(Value);
    };
    Append(Layer->Materials.get(), Material);
    Append(Layer->Textures[0].get(), Texture);
}

void KFbxMesh::AddPolygon(int Index, int) { PolygonVertices.push_back(Index); }

// PolygonStarts begins as {0}, and each end is also the next start: a quad followed by a triangle
// gives {0, 4, 7}. Corners added after the last EndPolygon belong to no counted polygon.
void KFbxMesh::EndPolygon() { PolygonStarts.push_back(int(PolygonVertices.size())); }

bool KFbxNode::AddNodeAttribute(KFbxNodeAttribute *A) {
    if (A == nullptr) return false;
    Attribute = A;
    A->Node = this;
    return true;
}

bool KFbxNode::AddChild(KFbxNode *Child) {
    if (Child == nullptr || Child == this || Child->Parent != nullptr) return false;
    Children.push_back(Child);
    Child->Parent = this;
    // The child gets the pointer its new parent holds now, and its own children are not updated.
    // Nodes attached from the root downwards therefore all share the scene's current take.
    Child->CurrentTake = CurrentTake;
    return true;
}

// Counts distinct UV entries in the direct array, not corners; corners reach them through
// GetTextureUVIndex.
int KFbxMesh::GetTextureUVCount(KFbxLayerElement::ELayerElementType Type) {
    KFbxLayer *Layer = GetLayer(0);
    KFbxLayerElementUV *UV = Layer != nullptr ? Layer->GetUVs(Type) : nullptr;
    return UV != nullptr ? int(UV->Direct.size()) : 0;
}

KFbxVector2 *KFbxMesh::GetTextureUV(KFbxLayerElement::ELayerElementType Type) {
    KFbxLayer *Layer = GetLayer(0);
    KFbxLayerElementUV *UV = Layer != nullptr ? Layer->GetUVs(Type) : nullptr;
    return UV != nullptr && !UV->Direct.empty() ? UV->Direct.data() : nullptr;
}

KFbxMesh *KFbxNode::GetMesh() {
    // The type tag is checked first because static_cast itself verifies nothing.
    return Attribute != nullptr && Attribute->GetAttributeType() == KFbxNodeAttribute::eMESH
               ? static_cast<KFbxMesh *>(Attribute)
               : nullptr;
}

KFbxScene *KFbxScene::Create(KFbxSdkManager *Manager, const char *Name) {
    if (Manager == nullptr) return nullptr;
    KFbxScene *Scene = Manager->Own(std::make_unique<KFbxScene>());
    Scene->Name = Name != nullptr ? Name : "";
    Scene->Clear();
    return Scene;
}

// Pointers to nodes, attributes, curves or poses obtained earlier dangle after this call.
void KFbxScene::Clear() {
    Nodes.clear();
    Objects.clear();
    Curves.clear();
    Poses.clear();
    TakeNames.clear();
    TakeInfos.clear();
    CurrentTake = 0;
    TimeSettings = KFbxGlobalTimeSettings();
    Nodes.push_back(std::make_unique<KFbxNode>());
    Nodes[0]->Name = "RootNode";
    // Points at the scene's own member, so a later change of take is seen by the nodes without
    // visiting them.
    Nodes[0]->CurrentTake = &CurrentTake;
}

KFbxGeometryConverter *KFbxGeometryConverter::Create(KFbxSdkManager *Manager, const char *Name) {
    if (Manager == nullptr) return nullptr;
    KFbxGeometryConverter *c = Manager->Own(std::make_unique<KFbxGeometryConverter>());
    c->Name = Name != nullptr ? Name : "";
    return c;
}

namespace {

// Rebuilds an element's per-corner or per-polygon data for the new corners and polygons, each
// naming the old one it comes from.
template <class T>
void Follow(KFbxLayerElementTemplate<T> *E, const std::vector<int> &CornerFrom, const std::vector<int> &PolyFrom) {
    if (E == nullptr) return;
    // Data mapped by control point or the same for all needs no change, since triangulation leaves
    // the control points alone.
    const std::vector<int> *From = E->MappingMode == KFbxLayerElement::eBY_POLYGON_VERTEX ? &CornerFrom
                                   : E->MappingMode == KFbxLayerElement::eBY_POLYGON      ? &PolyFrom
                                                                                          : nullptr;
    if (From == nullptr) return;
    if (E->ReferenceMode == KFbxLayerElement::eDIRECT) {
        std::vector<T> Direct;
        Direct.reserve(From->size());
        // An old place outside the array yields a default value, or -1 in the index branch, so the
        // new array still has one entry per new corner or polygon.
        for (int k : *From) Direct.push_back(size_t(k) < E->Direct.size() ? E->Direct[size_t(k)] : T());
        E->Direct.swap(Direct);
    } else {
        std::vector<int> Index;
        Index.reserve(From->size());
        // Only the indices are repeated; the direct values they name stay put. A quad with
        // material index 5 becomes two triangles with indices 5, 5.
        for (int k : *From) Index.push_back(size_t(k) < E->Index.size() ? E->Index[size_t(k)] : -1);
        E->Index.swap(Index);
    }
}

} // namespace

// Collects the new corners and their origins first, then swaps the mesh arrays and remaps each
// layer. A mesh already made of triangles comes out the same.
bool KFbxGeometryConverter::TriangulateInPlace(KFbxNode *Node) {
    KFbxMesh *Mesh = Node != nullptr ? Node->GetMesh() : nullptr;
    if (Mesh == nullptr) return false;
    std::vector<int> CornerFrom, PolyFrom, Vertices, Starts;
    const int Polys = Mesh->GetPolygonCount();
    CornerFrom.reserve(Mesh->PolygonVertices.size());
    PolyFrom.reserve(size_t(Polys));
    Starts.reserve(size_t(Polys) + 1);
    for (int p = 0; p < Polys; p++) {
        const int First = Mesh->PolygonStarts[size_t(p)];
        const int n = Mesh->GetPolygonSize(p);
        // A polygon of n corners gives n - 2 triangles sharing its first corner. A quad starting
        // at corner 4 gives (4, 5, 6) and (4, 6, 7); with n below 3 the loop does not run.
        for (int t = 1; t + 1 < n; t++) {
            Starts.push_back(int(CornerFrom.size()));
            for (int Corner : {First, First + t, First + t + 1}) {
                // Stores the old corner number, not the control point, because per-corner normals
                // and UVs are looked up by corner.
                CornerFrom.push_back(Corner);
                Vertices.push_back(Mesh->PolygonVertices[size_t(Corner)]);
            }
            PolyFrom.push_back(p);
        }
    }
    // The closing entry ends the last triangle. With no triangles the array is {0}, which still
    // reads as zero polygons.
    Starts.push_back(int(CornerFrom.size()));
    Mesh->PolygonVertices.swap(Vertices);
    Mesh->PolygonStarts.swap(Starts);
    for (const std::unique_ptr<KFbxLayer> &Layer : Mesh->Layers) {
        Follow(Layer->Normals.get(), CornerFrom, PolyFrom);
        Follow(Layer->UVs.get(), CornerFrom, PolyFrom);
        for (std::unique_ptr<KFbxLayerElementUV> &U : Layer->MoreUVs) Follow(U.get(), CornerFrom, PolyFrom);
        Follow(Layer->Materials.get(), CornerFrom, PolyFrom);
        for (std::unique_ptr<KFbxLayerElementTexture> &T : Layer->Textures) Follow(T.get(), CornerFrom, PolyFrom);
    }
    return true;
}

} // namespace fbxsdk_2006_11_1
