// The scene side of our FBX layer: nodes, meshes with their layer elements, materials and
// textures, under the names and numeric codes the mesh and model readers and the mesh writer
// call.
//
// A scene is filled by KFbxImporter::Import from an FBX 7.x file, or built by a writer through
// the Create functions and handed to KFbxExporter, and owned by the manager that created it;
// every pointer it hands out lives as long as the scene. Objects made with Create belong to
// their manager; layer elements belong to the layer they are given to. Meshes are checked when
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

// The material the writer makes (Phong shading, default colours).
class KFbxSurfacePhong : public KFbxSurfaceMaterial {
public:
    // Null for a null manager or when memory runs out.
    static KFbxSurfacePhong *Create(KFbxSdkManager *Manager, const char *Name);
};

class KFbxTexture : public KFbxObject {
public:
    enum ETextureUse { eSTANDARD = 0, eSHADOW_MAP = 1, eLIGHT_MAP = 2, eSPHERICAL_REFLEXION_MAP = 3, eSPHERE_REFLEXION_MAP = 4, eBUMP_NORMAL_MAP = 5 };
    enum EMappingType { eNULL = 0, ePLANAR = 1, eSPHERICAL = 2, eCYLINDRICAL = 3, eBOX = 4, eFACE = 5, eUV = 6, eENVIRONMENT = 7 };
    enum EMaterialUse { eMODEL_MATERIAL = 0, eDEFAULT_MATERIAL = 1 };

    // Null for a null manager or when memory runs out.
    static KFbxTexture *Create(KFbxSdkManager *Manager, const char *Name);
    // The file name the scene gives the texture ("" when none).
    const char *GetFileName() const { return FileName.c_str(); }
    void SetFileName(const char *Name) { FileName = Name != nullptr ? Name : ""; }
    void SetTextureUse(ETextureUse u) { Use = u; }
    void SetMappingType(EMappingType m) { Mapping = m; }
    void SetMaterialUse(EMaterialUse m) { MaterialUse = m; }
    void SetSwapUV(bool Swap) { SwapUV = Swap; }
    void SetTranslation(double u, double v) { Translation[0] = u, Translation[1] = v; }
    void SetScale(double u, double v) { Scale[0] = u, Scale[1] = v; }
    void SetRotation(double u, double v, double w = 0.0) { Rotation[0] = u, Rotation[1] = v, Rotation[2] = w; }

    std::string FileName;
    ETextureUse Use = eSTANDARD;
    EMappingType Mapping = eUV;
    EMaterialUse MaterialUse = eMODEL_MATERIAL;
    bool SwapUV = false;
    double Translation[2] = {0.0, 0.0}, Scale[2] = {1.0, 1.0}, Rotation[3] = {0.0, 0.0, 0.0};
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
    // The UVs of a texture type: its own element when one was given for it, else the layer's
    // diffuse UVs (a read file has one UV set for every texture type); null for other types.
    KFbxLayerElementUV *GetUVs(KFbxLayerElement::ELayerElementType Type = KFbxLayerElement::eDIFFUSE_TEXTURES) {
        const int k = TextureSlot(Type);
        if (k < 0) return nullptr;
        return k > 0 && MoreUVs[k - 1] != nullptr ? MoreUVs[k - 1].get() : UVs.get();
    }

    // The layer takes ownership of what it is given (a null element removes the old one).
    void SetNormals(KFbxLayerElementNormal *E) { Normals.reset(E); }
    void SetMaterials(KFbxLayerElementMaterial *E) { Materials.reset(E); }
    // False (the element freed) for a type that is not a texture type.
    bool SetTextures(KFbxLayerElement::ELayerElementType Type, KFbxLayerElementTexture *E);
    bool SetUVs(KFbxLayerElementUV *E, KFbxLayerElement::ELayerElementType Type = KFbxLayerElement::eDIFFUSE_TEXTURES);

    // 0 to 3 for the diffuse, specular, bump and normal-map types, -1 for others.
    static int TextureSlot(KFbxLayerElement::ELayerElementType Type);

    std::unique_ptr<KFbxLayerElementNormal> Normals;
    std::unique_ptr<KFbxLayerElementMaterial> Materials;
    std::unique_ptr<KFbxLayerElementUV> UVs;        // diffuse, and every type without its own
    std::unique_ptr<KFbxLayerElementUV> MoreUVs[3]; // specular, bump, normal map when given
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
    // Null for a null manager or when memory runs out.
    static KFbxMesh *Create(KFbxSdkManager *Manager, const char *Name);

    // Building: a new empty layer, answering its index.
    int CreateLayer();
    // Count control points at the origin (w = 1); earlier ones are dropped.
    void InitControlPoints(int Count);
    // Starts a polygon. With Legacy, Material and Texture are appended to the index arrays of
    // layer 0's material and diffuse texture elements when those map by polygon through an
    // index. Group is not kept.
    void BeginPolygon(int Material = -1, int Texture = -1, int Group = -1, bool Legacy = true);
    // Adds a corner naming control point Index; TextureUVIndex is not kept (UVs go through the
    // UV elements' index arrays).
    void AddPolygon(int Index, int TextureUVIndex = -1);
    void EndPolygon();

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
    std::vector<int> PolygonVertices;    // control point per corner
    std::vector<int> PolygonStarts{0};   // first corner of each polygon, then the corner count
    std::vector<std::unique_ptr<KFbxLayer>> Layers;
};

class KFbxNode : public KFbxObject {
public:
    enum EPivotSet { eSOURCE_SET = 0, eDESTINATION_SET = 1 };
    enum EShadingMode { eHARD_SHADING = 0, eWIRE_FRAME = 1, eFLAT_SHADING = 2, eLIGHT_SHADING = 3, eTEXTURE_SHADING = 4, eLIGHT_TEXTURE_SHADING = 5 };

    // Null for a null manager or when memory runs out.
    static KFbxNode *Create(KFbxSdkManager *Manager, const char *Name);
    // The node's one attribute (a later one replaces it); false for null.
    bool AddNodeAttribute(KFbxNodeAttribute *A);
    void SetShadingMode(EShadingMode Mode) { Shading = Mode; }
    EShadingMode GetShadingMode() const { return Shading; }
    // False for null, the node itself or a node that already has a parent.
    bool AddChild(KFbxNode *Child);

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
    EShadingMode Shading = eHARD_SHADING;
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
