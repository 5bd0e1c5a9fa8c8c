#include "platform/fbx/KFbxScene.h"

#include "platform/fbx/KFbxImporter.h"

namespace fbxsdk_2006_11_1 {

void KFbxMatrix::SetIdentity() {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            m[r][c] = r == c ? 1.0 : 0.0;
        }
    }
}

KFbxMatrix KFbxMatrix::operator*(const KFbxMatrix &b) const {
    KFbxMatrix p;
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            p.m[r][c] = m[r][0] * b.m[0][c] + m[r][1] * b.m[1][c] + m[r][2] * b.m[2][c] + m[r][3] * b.m[3][c];
        }
    }
    return p;
}

KFbxLayerElementTexture *KFbxLayer::GetTextures(KFbxLayerElement::ELayerElementType Type) {
    switch (Type) {
    case KFbxLayerElement::eDIFFUSE_TEXTURES:
        return Textures[0].get();
    case KFbxLayerElement::eSPECULAR_TEXTURES:
        return Textures[1].get();
    case KFbxLayerElement::eBUMP_TEXTURES:
        return Textures[2].get();
    case KFbxLayerElement::eNORMALMAP_TEXTURES:
        return Textures[3].get();
    default:
        return nullptr;
    }
}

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

void KFbxScene::Clear() {
    Nodes.clear();
    Objects.clear();
    Nodes.push_back(std::make_unique<KFbxNode>());
    Nodes[0]->Name = "RootNode";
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
    const std::vector<int> *From = E->MappingMode == KFbxLayerElement::eBY_POLYGON_VERTEX ? &CornerFrom
                                   : E->MappingMode == KFbxLayerElement::eBY_POLYGON      ? &PolyFrom
                                                                                          : nullptr;
    if (From == nullptr) return;
    if (E->ReferenceMode == KFbxLayerElement::eDIRECT) {
        std::vector<T> Direct;
        Direct.reserve(From->size());
        for (int k : *From) Direct.push_back(size_t(k) < E->Direct.size() ? E->Direct[size_t(k)] : T());
        E->Direct.swap(Direct);
    } else {
        std::vector<int> Index;
        Index.reserve(From->size());
        for (int k : *From) Index.push_back(size_t(k) < E->Index.size() ? E->Index[size_t(k)] : -1);
        E->Index.swap(Index);
    }
}

} // namespace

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
        for (int t = 1; t + 1 < n; t++) {
            Starts.push_back(int(CornerFrom.size()));
            for (int Corner : {First, First + t, First + t + 1}) {
                CornerFrom.push_back(Corner);
                Vertices.push_back(Mesh->PolygonVertices[size_t(Corner)]);
            }
            PolyFrom.push_back(p);
        }
    }
    Starts.push_back(int(CornerFrom.size()));
    Mesh->PolygonVertices.swap(Vertices);
    Mesh->PolygonStarts.swap(Starts);
    for (const std::unique_ptr<KFbxLayer> &Layer : Mesh->Layers) {
        Follow(Layer->Normals.get(), CornerFrom, PolyFrom);
        Follow(Layer->UVs.get(), CornerFrom, PolyFrom);
        Follow(Layer->Materials.get(), CornerFrom, PolyFrom);
        for (std::unique_ptr<KFbxLayerElementTexture> &T : Layer->Textures) Follow(T.get(), CornerFrom, PolyFrom);
    }
    return true;
}

} // namespace fbxsdk_2006_11_1
