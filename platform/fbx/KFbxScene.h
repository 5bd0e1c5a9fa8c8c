// The scene side of our FBX layer: nodes, meshes with their layer elements, materials and
// textures, under the names and numeric codes the mesh and model readers call.
//
// A scene is filled by KFbxImporter::Import from an FBX 7.x file and owned by the manager that
// created it; every pointer it hands out lives as long as the scene. Meshes are checked when
// they load: every polygon vertex, UV, normal, material and texture index lies inside the array
// it indexes and covers what its mapping needs, so a reader may index with what it gets. A
// mesh that fails is dropped (its node keeps no mesh) with one log line. Matrices follow the
// engine's convention: a point is a row vector multiplied from the left, translation in row 3.
// No axis or unit conversion is applied. One thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace fbxsdk_2006_11_1 {

class KFbxSdkManager;
class KFbxNode;

struct KFbxVector4 {
    double mData[4] = {0.0, 0.0, 0.0, 0.0};
    double &operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
};

struct KFbxVector2 {
    double mData[2] = {0.0, 0.0};
    double &operator[](int i) { return mData[i]; }
    double operator[](int i) const { return mData[i]; }
};

// A 4 x 4 double matrix, rows after rows; p' = p x M.
class KFbxMatrix {
public:
    KFbxMatrix() { SetIdentity(); }
    double Get(int Row, int Column) const { return m[Row][Column]; }
    void SetIdentity();
    // This matrix applied first, then b.
    KFbxMatrix operator*(const KFbxMatrix &b) const;

    double m[4][4];
};

class KFbxObject {
public:
    virtual ~KFbxObject() = default;
    const char *GetName() const { return Name.c_str(); }

    std::string Name;
};

class KFbxSurfaceMaterial : public KFbxObject {};

class KFbxTexture : public KFbxObject {
public:
    // The file name the scene gives the texture ("" when none).
    const char *GetFileName() const { return FileName.c_str(); }

    std::string FileName;
};

class KFbxLayerElement {
public:
    enum EMappingMode { eNONE = 0, eBY_CONTROL_POINT = 1, eBY_POLYGON_VERTEX = 2, eBY_POLYGON = 3, eBY_EDGE = 4, eALL_SAME = 5 };
    enum EReferenceMode { eDIRECT = 0, eINDEX = 1, eINDEX_TO_DIRECT = 2 };
    enum ELayerElementType {
        eNORMAL = 1,
        eMATERIAL = 2,
        eDIFFUSE_TEXTURES = 3,
        eSPECULAR_TEXTURES = 15,
        eNORMALMAP_TEXTURES = 16,
        eBUMP_TEXTURES = 19,
    };

    virtual ~KFbxLayerElement() = default;
    const char *GetName() const { return Name.c_str(); }
    EMappingMode GetMappingMode() const { return MappingMode; }
    EReferenceMode GetReferenceMode() const { return ReferenceMode; }

    std::string Name;
    EMappingMode MappingMode = eNONE;
    EReferenceMode ReferenceMode = eDIRECT;
};

template <class T> class KFbxLayerElementTemplate : public KFbxLayerElement {
public:
    std::vector<T> &GetDirectArray() { return Direct; }
    std::vector<int> &GetIndexArray() { return Index; }

    std::vector<T> Direct;
    std::vector<int> Index;
};

using KFbxLayerElementNormal = KFbxLayerElementTemplate<KFbxVector4>;
using KFbxLayerElementUV = KFbxLayerElementTemplate<KFbxVector2>;
using KFbxLayerElementMaterial = KFbxLayerElementTemplate<KFbxSurfaceMaterial *>;
using KFbxLayerElementTexture = KFbxLayerElementTemplate<KFbxTexture *>;

class KFbxLayer {
public:
    // Null when the layer has no such element.
    KFbxLayerElementNormal *GetNormals() { return Normals.get(); }
    KFbxLayerElementMaterial *GetMaterials() { return Materials.get(); }
    // Type is one of the four texture types; any other answers null.
    KFbxLayerElementTexture *GetTextures(KFbxLayerElement::ELayerElementType Type);
    // The UVs of the texture type (every texture type shares the layer's one UV set).
    KFbxLayerElementUV *GetUVs(KFbxLayerElement::ELayerElementType Type = KFbxLayerElement::eDIFFUSE_TEXTURES) {
        const bool Texture = Type == KFbxLayerElement::eDIFFUSE_TEXTURES || Type == KFbxLayerElement::eSPECULAR_TEXTURES ||
                             Type == KFbxLayerElement::eBUMP_TEXTURES || Type == KFbxLayerElement::eNORMALMAP_TEXTURES;
        return Texture ? UVs.get() : nullptr;
    }

    std::unique_ptr<KFbxLayerElementNormal> Normals;
    std::unique_ptr<KFbxLayerElementMaterial> Materials;
    std::unique_ptr<KFbxLayerElementUV> UVs;
    std::unique_ptr<KFbxLayerElementTexture> Textures[4]; // diffuse, specular, bump, normal map
};

class KFbxNodeAttribute : public KFbxObject {
public:
    enum EAttributeType { eUNIDENTIFIED = 0, eNULL = 1, eSKELETON = 3, eMESH = 4, eCAMERA = 7 };

    explicit KFbxNodeAttribute(EAttributeType Type) : Type(Type) {}
    EAttributeType GetAttributeType() const { return Type; }

private:
    EAttributeType Type;
};

class KFbxMesh : public KFbxNodeAttribute {
public:
    KFbxMesh() : KFbxNodeAttribute(eMESH) {}

    int GetControlPointsCount() const { return int(ControlPoints.size()); }
    // GetControlPointsCount() points; null when there are none.
    KFbxVector4 *GetControlPoints() { return ControlPoints.empty() ? nullptr : ControlPoints.data(); }
    int GetPolygonCount() const { return int(PolygonStarts.size()) - 1; }
    // Corners of polygon p (0 <= p < GetPolygonCount()); -1 outside.
    int GetPolygonSize(int p) const {
        if (p < 0 || p >= GetPolygonCount()) return -1;
        return PolygonStarts[size_t(p) + 1] - PolygonStarts[size_t(p)];
    }
    // The control point of corner i of polygon p; -1 outside.
    int GetPolygonVertex(int p, int i) const {
        const int n = GetPolygonSize(p);
        return i >= 0 && i < n ? PolygonVertices[size_t(PolygonStarts[size_t(p)] + i)] : -1;
    }
    // Layer i, or null.
    KFbxLayer *GetLayer(int i) { return i >= 0 && i < int(Layers.size()) ? Layers[size_t(i)].get() : nullptr; }
    int GetLayerCount() const { return int(Layers.size()); }
    // UVs of layer 0 for a texture type: their count, and the array (null when none).
    int GetTextureUVCount(KFbxLayerElement::ELayerElementType Type = KFbxLayerElement::eDIFFUSE_TEXTURES);
    KFbxVector2 *GetTextureUV(KFbxLayerElement::ELayerElementType Type = KFbxLayerElement::eDIFFUSE_TEXTURES);
    // The index into GetTextureUV of corner i of polygon p; -1 when the mesh has no UVs.
    int GetTextureUVIndex(int p, int i, KFbxLayerElement::ELayerElementType Type = KFbxLayerElement::eDIFFUSE_TEXTURES) {
        KFbxLayer *Layer = GetLayer(0);
        KFbxLayerElementUV *UV = Layer != nullptr ? Layer->GetUVs(Type) : nullptr;
        return UV != nullptr ? ElementIndex(*UV, p, i) : -1;
    }
    // The normal of corner i of polygon p from layer 0; false (Normal zero) when there is none.
    bool GetPolygonVertexNormal(int p, int i, KFbxVector4 &Normal) {
        KFbxLayer *Layer = GetLayer(0);
        KFbxLayerElementNormal *N = Layer != nullptr ? Layer->Normals.get() : nullptr;
        const int k = N != nullptr ? ElementIndex(*N, p, i) : -1;
        if (k < 0 || size_t(k) >= N->Direct.size()) {
            Normal = KFbxVector4();
            return false;
        }
        Normal = N->Direct[size_t(k)];
        return true;
    }

    // The entry of an element's data for corner i of polygon p: the place its mapping gives,
    // through the index array unless the element is direct; -1 when the mapping does not
    // say. Loaded meshes have been checked, so the places lie inside the arrays.
    template <class T> int ElementIndex(const KFbxLayerElementTemplate<T> &E, int p, int i) const {
        const int Vertex = GetPolygonVertex(p, i);
        if (Vertex < 0) return -1;
        int Place;
        switch (E.MappingMode) {
        case KFbxLayerElement::eBY_CONTROL_POINT: Place = Vertex; break;
        case KFbxLayerElement::eBY_POLYGON_VERTEX: Place = PolygonStarts[size_t(p)] + i; break;
        case KFbxLayerElement::eBY_POLYGON: Place = p; break;
        case KFbxLayerElement::eALL_SAME: Place = 0; break;
        default: return -1;
        }
        if (E.ReferenceMode == KFbxLayerElement::eDIRECT) return size_t(Place) < E.Direct.size() ? Place : -1;
        return size_t(Place) < E.Index.size() ? E.Index[size_t(Place)] : -1;
    }

    std::vector<KFbxVector4> ControlPoints;
    std::vector<int> PolygonVertices; // control point per corner
    std::vector<int> PolygonStarts;   // first corner of each polygon, then the corner count
    std::vector<std::unique_ptr<KFbxLayer>> Layers;
};

class KFbxNode : public KFbxObject {
public:
    enum EPivotSet { eSOURCE_SET = 0, eDESTINATION_SET = 1 };

    int GetChildCount() const { return int(Children.size()); }
    KFbxNode *GetChild(int i) { return i >= 0 && i < int(Children.size()) ? Children[size_t(i)] : nullptr; }
    KFbxNode *GetParent() { return Parent; }
    KFbxNodeAttribute *GetNodeAttribute() { return Attribute; }
    // The mesh attribute, or null.
    KFbxMesh *GetMesh();
    // The global transform of the scene's default pose: the full local chain (translation,
    // rotation offset and pivot, pre-rotation, rotation in its order, post-rotation, scaling
    // offset and pivot, scaling) of this node and every parent. Geometric transforms apart.
    KFbxMatrix GetGlobalFromDefaultTake(EPivotSet = eSOURCE_SET) const { return Global; }
    KFbxVector4 GetGeometricTranslation(EPivotSet = eSOURCE_SET) const { return GeometricT; }
    KFbxVector4 GetGeometricRotation(EPivotSet = eSOURCE_SET) const { return GeometricR; }
    KFbxVector4 GetGeometricScaling(EPivotSet = eSOURCE_SET) const { return GeometricS; }

    KFbxNode *Parent = nullptr;
    std::vector<KFbxNode *> Children;
    KFbxNodeAttribute *Attribute = nullptr;
    KFbxMatrix Local, Global;
    KFbxVector4 GeometricT, GeometricR, GeometricS;
};

class KFbxScene : public KFbxObject {
public:
    // A new empty scene owned by Manager (null for a null manager).
    static KFbxScene *Create(KFbxSdkManager *Manager, const char *Name);
    // Never null: the scene's root, which stands for no object of the file.
    KFbxNode *GetRootNode() { return Nodes.empty() ? nullptr : Nodes[0].get(); }
    // Empties the scene and gives it a fresh root.
    void Clear();

    std::vector<std::unique_ptr<KFbxNode>> Nodes; // the root first
    std::vector<std::unique_ptr<KFbxObject>> Objects; // attributes, meshes, materials, textures
};

// Splits every polygon of three or more corners into a fan of triangles; polygons of fewer
// corners are dropped. Layer data by polygon corner or by polygon follows its polygons.
class KFbxGeometryConverter : public KFbxObject {
public:
    static KFbxGeometryConverter *Create(KFbxSdkManager *Manager, const char *Name);
    // False when the node has no mesh.
    bool TriangulateInPlace(KFbxNode *Node);
};

} // namespace fbxsdk_2006_11_1
