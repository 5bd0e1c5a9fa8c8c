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
//
// Animation: the file's animation stacks are the scene's takes; the first layer of each gives
// the curves of node transforms and camera properties. Times are kit units (KTime,
// 46,186,158 a millisecond). Skins, clusters and bind poses keep the file's values; cluster
// control-point indices are checked against the mesh when it loads.
#pragma once

#include <cstdint>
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

// A matrix that also composes from translation, Euler rotation (degrees, X applied first) and
// scaling: p' = p x S x R x T once set through SetT, SetR and SetS.
class KFbxXMatrix : public KFbxMatrix {
public:
    KFbxXMatrix() = default;
    KFbxXMatrix(const KFbxMatrix &m) : KFbxMatrix(m) {}
    void SetT(const KFbxVector4 &t);
    void SetR(const KFbxVector4 &Degrees);
    void SetS(const KFbxVector4 &s);
    // Translation row; rotation as Euler angles (degrees) of the upper 3 x 3 part with the
    // scaling divided out.
    KFbxVector4 GetT() const;
    KFbxVector4 GetR() const;
    // The inverse; the identity for a singular matrix.
    KFbxXMatrix Inverse() const;
    // The point (v, 1) through the matrix (w kept as 1).
    KFbxVector4 MultT(const KFbxVector4 &v) const;
    KFbxXMatrix operator*(const KFbxMatrix &b) const { return KFbxXMatrix(KFbxMatrix::operator*(b)); }

private:
    void Compose();
    KFbxVector4 T, R, S{{1.0, 1.0, 1.0, 1.0}};
};

// A time in kit units.
class KTime {
public:
    static constexpr int64_t UnitsPerSecond = 46186158000LL;
    // The file's time modes; eCUSTOM runs at the scene's custom frame rate.
    enum ETimeMode {
        eDEFAULT_MODE = 0, eFRAMES120 = 1, eFRAMES100 = 2, eFRAMES60 = 3, eFRAMES50 = 4, eFRAMES48 = 5,
        eFRAMES30 = 6, eFRAMES30_DROP = 7, eNTSC_DROP_FRAME = 8, eNTSC_FULL_FRAME = 9, ePAL = 10, eCINEMA = 11,
        eFRAMES1000 = 12, eCINEMA_ND = 13, eCUSTOM = 14, eFRAMES96 = 15, eFRAMES72 = 16, eFRAMES59dot94 = 17
    };
    KTime(int64_t t = 0) : Value(t) {}
    // Hours, minutes, seconds, frames and fields (two to a frame) in the mode; a mode whose
    // frame length is 0 (a custom rate that is 0, negative, not a number or above one frame a
    // unit) counts only the hours, minutes and seconds.
    void SetTime(int Hours, int Minutes, int Seconds, int Frames, int Fields, ETimeMode Mode, double CustomRate = 0.0);
    void Set(int64_t t) { Value = t; }
    int64_t Get() const { return Value; }
    double GetSecondDouble() const { return double(Value) / double(UnitsPerSecond); }
    // The length of one frame in units; 0 when the mode gives none (see SetTime).
    static int64_t GetFrameLength(ETimeMode Mode, double CustomRate);

private:
    int64_t Value;
};

struct KTimeSpan {
    KTime Start, Stop;
    KTime GetStart() const { return Start; }
    KTime GetStop() const { return Stop; }
};

// One animated value: keys at rising times, linear between keys and held outside them;
// Default without keys.
class KFCurve {
public:
    double Evaluate(KTime t) const;

    double Default = 0.0;
    std::vector<int64_t> Times;
    std::vector<float> Values;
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
    // The node that holds the attribute (null before it is given to one).
    KFbxNode *GetNode() const { return Node; }

    KFbxNode *Node = nullptr;

private:
    EAttributeType Type;
};

class KFbxSkeleton : public KFbxNodeAttribute {
public:
    enum ESkeletonType { eROOT = 0, eLIMB = 1, eLIMB_NODE = 2, eEFFECTOR = 3 };
    explicit KFbxSkeleton(ESkeletonType Kind = eLIMB_NODE) : KFbxNodeAttribute(eSKELETON), Kind(Kind) {}
    ESkeletonType GetSkeletonType() const { return Kind; }

private:
    ESkeletonType Kind;
};

class KFbxCamera : public KFbxNodeAttribute {
public:
    enum EApertureMode { eHORIZONTAL_AND_VERTICAL = 0, eHORIZONTAL = 1, eVERTICAL = 2, eFOCAL_LENGTH = 3 };
    enum EProjectionType { ePERSPECTIVE = 0, eORTHOGONAL = 1 };
    enum EAspectRatioMode { eWINDOW_SIZE = 0, eFIXED_RATIO = 1, eFIXED_RESOLUTION = 2, eFIXED_WIDTH = 3, eFIXED_HEIGHT = 4 };

    KFbxCamera() : KFbxNodeAttribute(eCAMERA) {}
    void SetPosition(const KFbxVector4 &p) { Position = p; }
    KFbxVector4 GetPosition() const { return Position; }
    KFbxVector4 GetUpVector() const { return UpVector; }
    KFbxVector4 GetDefaultCameraInterestPosition() const { return Interest; }
    void SetRoll(double r) { Roll = r; }
    double GetRoll() const { return Roll; }
    EApertureMode GetApertureMode() const { return Aperture; }
    // Film width and height in inches.
    double GetApertureWidth() const { return ApertureWidth; }
    double GetApertureHeight() const { return ApertureHeight; }
    double GetSqueezeRatio() const { return SqueezeRatio; }
    void SetSqueezeRatio(double r) { SqueezeRatio = r; }
    void SetDefaultFieldOfView(double d) { FieldOfView = d; }
    double GetDefaultFieldOfView() const { return FieldOfView; }
    void SetDefaultFieldOfViewX(double d) { FieldOfViewX = d; }
    void SetDefaultFieldOfViewY(double d) { FieldOfViewY = d; }
    double GetDefaultFieldOfViewY() const { return FieldOfViewY; }
    void SetDefaultFocalLength(double f) { FocalLength = f; }
    double GetDefaultFocalLength() const { return FocalLength; }
    // The horizontal view angle in degrees of a focal length (millimetres) over the aperture
    // width; 0 for a focal length that is not positive.
    double ComputeFieldOfView(double Focal) const;
    double GetNearPlane() const { return NearPlane; }
    double GetFarPlane() const { return FarPlane; }
    EAspectRatioMode GetAspectRatioMode() const { return AspectMode; }
    EProjectionType GetProjectionType() const { return Projection; }

    KFbxVector4 Position, UpVector{{0.0, 1.0, 0.0, 1.0}}, Interest;
    double Roll = 0.0, ApertureWidth = 0.816, ApertureHeight = 0.612, SqueezeRatio = 1.0;
    double FieldOfView = 25.114999, FieldOfViewX = 40.0, FieldOfViewY = 40.0, FocalLength = 34.89327;
    double NearPlane = 10.0, FarPlane = 4000.0;
    EApertureMode Aperture = eVERTICAL;
    EAspectRatioMode AspectMode = eWINDOW_SIZE;
    EProjectionType Projection = ePERSPECTIVE;
};

class KFbxDeformer : public KFbxObject {
public:
    enum EDeformerType { eUNIDENTIFIED = 0, eSKIN = 1, eVERTEX_CACHE = 2 };
    explicit KFbxDeformer(EDeformerType Type) : Type(Type) {}
    EDeformerType GetDeformerType() const { return Type; }

private:
    EDeformerType Type;
};

class KFbxCluster : public KFbxObject {
public:
    enum ELinkMode { eNORMALIZE = 0, eADDITIVE = 1, eTOTAL1 = 2 };
    ELinkMode GetLinkMode() const { return LinkMode; }
    // The node the cluster moves with; null when none.
    KFbxNode *GetLink() const { return Link; }
    KFbxNode *GetAssociateModel() const { return AssociateModel; }
    // The mesh's, the link's and the associate model's global matrices at binding.
    KFbxXMatrix &GetTransformMatrix(KFbxXMatrix &m) const { return m = Transform; }
    KFbxXMatrix &GetTransformLinkMatrix(KFbxXMatrix &m) const { return m = TransformLink; }
    KFbxXMatrix &GetTransformAssociateModelMatrix(KFbxXMatrix &m) const { return m = TransformAssociateModel; }
    int GetControlPointIndicesCount() const { return int(Indices.size()); }
    // GetControlPointIndicesCount() entries each (null when none); every index names a
    // control point of the mesh.
    const int *GetControlPointIndices() const { return Indices.empty() ? nullptr : Indices.data(); }
    const double *GetControlPointWeights() const { return Weights.empty() ? nullptr : Weights.data(); }

    ELinkMode LinkMode = eNORMALIZE;
    KFbxNode *Link = nullptr, *AssociateModel = nullptr;
    KFbxXMatrix Transform, TransformLink, TransformAssociateModel;
    std::vector<int> Indices;
    std::vector<double> Weights; // one per index
};

class KFbxSkin : public KFbxDeformer {
public:
    KFbxSkin() : KFbxDeformer(eSKIN) {}
    int GetClusterCount() const { return int(Clusters.size()); }
    KFbxCluster *GetCluster(int i) const { return i >= 0 && i < int(Clusters.size()) ? Clusters[size_t(i)] : nullptr; }

    std::vector<KFbxCluster *> Clusters;
};

// Point caches are not played here: every one answers inactive.
class KFbxVertexCacheDeformer : public KFbxDeformer {
public:
    KFbxVertexCacheDeformer() : KFbxDeformer(eVERTEX_CACHE) {}
    bool IsActive() const { return false; }
};

class KFbxPose : public KFbxObject {
public:
    // 'b' for a bind pose, 'r' for a rest pose.
    char GetPoseType() const { return Type; }
    bool IsBindPose() const { return Type == 'b'; }
    int GetCount() const { return int(Nodes.size()); }
    // The entry of Node, or -1.
    int Find(const KFbxNode *Node) const;
    // The matrix of entry i (the identity outside).
    KFbxMatrix GetMatrix(int i) const { return i >= 0 && i < int(Matrices.size()) ? Matrices[size_t(i)] : KFbxMatrix(); }

    char Type = 'r';
    std::vector<KFbxNode *> Nodes;
    std::vector<KFbxMatrix> Matrices;
};

// The curves of a node in one take; null where the value is not animated there.
class KFbxTakeNode {
public:
    KFCurve *GetCameraRoll() const { return Camera[0]; }
    KFCurve *GetCameraFieldOfView() const { return Camera[1]; }
    KFCurve *GetCameraFieldOfViewX() const { return Camera[2]; }
    KFCurve *GetCameraFieldOfViewY() const { return Camera[3]; }
    KFCurve *GetCameraFocalLength() const { return Camera[4]; }

    KFCurve *Translation[3] = {}, *Rotation[3] = {}, *Scaling[3] = {};
    KFCurve *Camera[5] = {};
};

// A node's local transform properties (degrees for the rotations).
struct KFbxTransformProps {
    KFbxVector4 T, R, S{{1.0, 1.0, 1.0, 1.0}};
    KFbxVector4 ScalingPivot, RotationPivot, ScalingOffset, RotationOffset, PreRotation, PostRotation;
    int64_t RotationOrder = 0;
    // The local matrix (see KFbxNode::GetGlobalFromDefaultTake).
    KFbxMatrix Local() const;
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
    std::vector<KFbxDeformer *> Deformers;

    int GetDeformerCount(KFbxDeformer::EDeformerType Type) const;
    // The i-th deformer of the type, or null.
    KFbxDeformer *GetDeformer(int i, KFbxDeformer::EDeformerType Type) const;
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
    // The global transform at time t in the scene's current take: the default pose with the
    // take's curves of this node and its parents applied.
    KFbxXMatrix GetGlobalFromCurrentTake(KTime t, EPivotSet = eSOURCE_SET) const;
    // The local transform at time t in the current take: the default pose's with the take's
    // curves of this node applied.
    KFbxXMatrix GetLocalFromCurrentTake(KTime t) const;
    // This node's curves in the current take (all null without them).
    const KFbxTakeNode *GetCurrentTakeNode() const;
    // The node a camera looks at, or null.
    KFbxNode *GetTarget() const { return Target; }

    KFbxNode *Parent = nullptr;
    std::vector<KFbxNode *> Children;
    KFbxNodeAttribute *Attribute = nullptr;
    KFbxMatrix Local, Global;
    KFbxVector4 GeometricT, GeometricR, GeometricS{{1.0, 1.0, 1.0, 1.0}};
    EShadingMode Shading = eHARD_SHADING;
    KFbxTransformProps Props;
    std::vector<KFbxTakeNode> Takes; // per take of the scene; may be shorter
    const int *CurrentTake = nullptr; // the scene's, for a node of a scene
    KFbxNode *Target = nullptr;
};

class KFbxGlobalTimeSettings {
public:
    KTime::ETimeMode GetTimeMode() const { return Mode; }
    double GetCustomFrameRate() const { return CustomFrameRate; }
    void GetTimelineDefautTimeSpan(KTimeSpan &Span) const { Span = DefaultSpan; }

    KTime::ETimeMode Mode = KTime::eFRAMES30;
    double CustomFrameRate = 0.0;
    KTimeSpan DefaultSpan;
};

struct KFbxTakeInfo {
    std::string mName;
    KTimeSpan mLocalTimeSpan;
};

class KFbxScene : public KFbxObject {
public:
    // A new empty scene owned by Manager (null for a null manager).
    static KFbxScene *Create(KFbxSdkManager *Manager, const char *Name);
    // Never null: the scene's root, which stands for no object of the file.
    KFbxNode *GetRootNode() { return Nodes.empty() ? nullptr : Nodes[0].get(); }
    // Empties the scene and gives it a fresh root.
    void Clear();

    int GetPoseCount() const { return int(Poses.size()); }
    KFbxPose *GetPose(int i) const { return i >= 0 && i < int(Poses.size()) ? Poses[size_t(i)] : nullptr; }
    // Names of the takes in file order (replaces Names).
    void FillTakeNameArray(std::vector<std::string> &Names) const;
    // False, the current take unchanged, for a name that is no take.
    bool SetCurrentTake(const char *Name);
    // Null for a name that is no take or a take the file gives no span.
    const KFbxTakeInfo *GetTakeInfo(const char *Name) const;
    KFbxGlobalTimeSettings &GetGlobalTimeSettings() { return TimeSettings; }

    std::vector<std::unique_ptr<KFbxNode>> Nodes; // the root first
    std::vector<std::unique_ptr<KFbxObject>> Objects; // attributes, meshes, materials, textures, poses, deformers
    std::vector<std::unique_ptr<KFCurve>> Curves;
    std::vector<KFbxPose *> Poses;
    std::vector<std::string> TakeNames;
    std::vector<KFbxTakeInfo> TakeInfos; // with a span; named as a take
    int CurrentTake = 0;
    KFbxGlobalTimeSettings TimeSettings;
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
