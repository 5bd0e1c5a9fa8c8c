/*
 * Turns the bytes of an FBX file, binary or ASCII, into a KFbxScene. Import parses the bound bytes
 * into an FbxDocument, a tree of records, and BuildScene first files the object records under
 * their ids, then reads the connections that join those ids. Meshes and other node attributes are
 * built after that, in a walk down from the root, followed by poses, curves and time settings. The
 * steps share maps from ids to raw pointers: the scene owns the objects and the document owns the
 * records, so both must stay alive until BuildScene returns. A mesh or curve that cannot be read
 * is left out with a warning, and the import goes on.
 */
#include "platform/fbx/KFbxImporter.h"

#include "comms/core/cCoreHooks.h"
#include "platform/fbx/FbxDocument.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>

namespace fbxsdk_2006_11_1 {

namespace {

// These ids are also positions in ReaderDescriptions, since FindReaderIDByDescription returns the
// index it matched. Changing one order without the other would make a description select the wrong
// parser.
constexpr int BinaryReader = 0;
constexpr int AsciiReader = 1;
constexpr const char *ReaderDescriptions[] = {"FBX binary (*.fbx)", "FBX ascii (*.fbx)"};
// Node hierarchies deeper than this are cut there, so that walks over the scene stay shallow.
constexpr int MaxNodeDepth = 512;

// Texture channels of a material, in the order of KFbxLayer::Textures, by the material
// properties a texture connects to.
constexpr int TextureChannels = 4;
// The result indexes MaterialInfo::Textures as well as KFbxLayer::Textures. Any other property
// gives -1, on which BuildScene drops the connection, so a texture on "EmissiveColor" is not
// attached to the material.
int ChannelOfProperty(const std::string &Property) {
    if (Property == "DiffuseColor" || Property == "Diffuse") return 0;
    if (Property == "SpecularColor" || Property == "Specular") return 1;
    if (Property == "Bump") return 2;
    if (Property == "NormalMap") return 3;
    return -1;
}

// "Cube\0\1Model" (binary) or "Model::Cube" (ASCII) without the class.
std::string ObjectName(const std::string &Full) {
    // The length 2 is needed because the literal begins with a zero byte. Without it the search
    // string would be empty, match at position 0 and turn every name into an empty one.
    size_t k = Full.find(std::string("\0\1", 2));
    if (k != std::string::npos) return Full.substr(0, k);
    k = Full.find("::");
    // Only the first "::" ends the class, so "Model::A::B" gives "A::B".
    if (k != std::string::npos) return Full.substr(k + 2);
    return Full;
}

// Fills Out with the array's values taken Width at a time; false when the array does not
// hold whole groups or does not read.
template <class T> bool Groups(const FbxValue &V, int Width, std::vector<T> &Out) {
    const size_t n = V.ArraySize();
    // With Width 3, an array of 7 values is refused, one of 9 gives 3 items and an empty one
    // passes with none. The second test keeps the item count within int, because the mesh code
    // casts it to int.
    if (n % size_t(Width) != 0 || n / size_t(Width) > size_t(INT_MAX)) return false;
    // Each element is written once: a resize would clear them all first.
    Out.clear();
    Out.reserve(n / size_t(Width));
    T Item;
    int Column = 0;
    const size_t w = size_t(Width);
    // The values arrive in pieces of any length, so Item and Column carry an unfinished group from
    // one call to the next. With Width 3 and pieces of 4 and 5 values, the first call stores one
    // group and keeps 1 value; the second adds 2 to finish that group, then stores its last 3
    // directly, making 3 items.
    return V.ReadDoubles([&](const double *v, size_t k) {
        size_t i = 0;
        // A group split between pieces, then whole groups straight from the piece.
        for (; Column != 0 && i < k; i++) {
            Item[Column] = v[i];
            if (++Column == Width) Column = 0, Out.push_back(Item);
        }
        for (; i + w <= k; i += w) {
            T Whole;
            for (size_t c = 0; c < w; c++) Whole[int(c)] = v[i + c];
            Out.push_back(Whole);
        }
        for (; i < k; i++) {
            Item[Column] = v[i];
            if (++Column == Width) Column = 0, Out.push_back(Item);
        }
    });
}

// Gives null for a missing record, a record without values and one whose first value is not an
// array. Callers treat the three alike, as data the file does not have.
FbxValue *ArrayOf(FbxRecord *Rec) {
    if (Rec == nullptr || Rec->Values.empty() || !Rec->Values[0].IsArray()) return nullptr;
    return &Rec->Values[0];
}

// Looks up a record's "Properties70" entries by name. Each entry is a "P" record with its name at
// position 0 and its value from position 4 on, as in "Lcl Translation", "Lcl Translation", "",
// "A", 1, 2, 3. A null record or one without the block is allowed, and every lookup then gives the
// default. It points into the document, so it must not outlive it.
class Properties {
public:
    explicit Properties(const FbxRecord *Model) : P70(Model != nullptr ? Model->Find("Properties70") : nullptr) {}

    const FbxRecord *Find(const char *Name) const {
        if (P70 == nullptr) return nullptr;
        for (const FbxRecord &P : P70->Children) {
            if (P.Name == "P" && P.TextAt(0) == Name) return &P;
        }
        return nullptr;
    }
    // Needs at least 7 values, positions 4 to 6 being x, y and z; a shorter entry counts as
    // missing. Default fills all three components, so a default that differs by axis has to be set
    // by the caller, as LoadCamera does for the up vector.
    KFbxVector4 Vector(const char *Name, double Default) const {
        KFbxVector4 v;
        const FbxRecord *P = Find(Name);
        for (int i = 0; i < 3; i++) v[i] = P != nullptr && P->Values.size() >= 7 ? P->DoubleAt(size_t(4 + i)) : Default;
        v[3] = 1.0;
        return v;
    }
    int64_t Int(const char *Name, int64_t Default) const {
        const FbxRecord *P = Find(Name);
        return P != nullptr && P->Values.size() >= 5 ? P->Values[4].AsInt() : Default;
    }
    double Double(const char *Name, double Default) const {
        const FbxRecord *P = Find(Name);
        return P != nullptr && P->Values.size() >= 5 && P->Values[4].IsNumber() ? P->Values[4].AsDouble() : Default;
    }

private:
    const FbxRecord *P70;
};

// The node's local transform properties.
KFbxTransformProps TransformProps(const Properties &P) {
    // A property the file omits takes its neutral value, 1 for scaling and 0 for the rest, so a
    // model without properties gets no translation, rotation or scaling.
    KFbxTransformProps t;
    t.T = P.Vector("Lcl Translation", 0.0);
    t.R = P.Vector("Lcl Rotation", 0.0);
    t.S = P.Vector("Lcl Scaling", 1.0);
    t.ScalingPivot = P.Vector("ScalingPivot", 0.0);
    t.RotationPivot = P.Vector("RotationPivot", 0.0);
    t.ScalingOffset = P.Vector("ScalingOffset", 0.0);
    t.RotationOffset = P.Vector("RotationOffset", 0.0);
    t.PreRotation = P.Vector("PreRotation", 0.0);
    t.PostRotation = P.Vector("PostRotation", 0.0);
    t.RotationOrder = P.Int("RotationOrder", 0);
    return t;
}

// ---- meshes

KFbxLayerElement::EMappingMode MappingOf(const FbxRecord &E) {
    const FbxRecord *r = E.Find("MappingInformationType");
    const std::string &s = r != nullptr ? r->TextAt(0) : std::string();
    if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint") return KFbxLayerElement::eBY_CONTROL_POINT;
    if (s == "ByPolygonVertex") return KFbxLayerElement::eBY_POLYGON_VERTEX;
    if (s == "ByPolygon") return KFbxLayerElement::eBY_POLYGON;
    if (s == "ByEdge") return KFbxLayerElement::eBY_EDGE;
    if (s == "AllSame") return KFbxLayerElement::eALL_SAME;
    // An unknown or missing mapping ends here. Covers then accepts the element without checking
    // its arrays, on the rule that nothing is read through such a mapping.
    return KFbxLayerElement::eNONE;
}

KFbxLayerElement::EReferenceMode ReferenceOf(const FbxRecord &E) {
    const FbxRecord *r = E.Find("ReferenceInformationType");
    const std::string &s = r != nullptr ? r->TextAt(0) : std::string();
    if (s == "IndexToDirect") return KFbxLayerElement::eINDEX_TO_DIRECT;
    if (s == "Index") return KFbxLayerElement::eINDEX;
    // A missing or unknown reference type counts as direct, so Covers measures the value array
    // itself and ignores any index array.
    return KFbxLayerElement::eDIRECT;
}

// Shared by the normal, UV and material elements. It has to run before Covers, which picks its
// checks by the two modes set here.
void NameAndModes(const FbxRecord &E, KFbxLayerElement &Out) {
    const FbxRecord *Name = E.Find("Name");
    Out.Name = Name != nullptr ? Name->TextAt(0) : std::string();
    Out.MappingMode = MappingOf(E);
    Out.ReferenceMode = ReferenceOf(E);
}

// The integers of an array record into Out; with Consume the record may give its storage
// up. False when the values are not integers of 32 bits or do not read.
bool TakeIndices(FbxRecord *Rec, std::vector<int> &Out, bool Consume) {
    FbxValue *V = ArrayOf(Rec);
    Out.clear();
    // No index array is no error: Out stays empty, and Covers decides later whether the element
    // could do without one.
    if (V == nullptr) return true;
    // Floating point data is refused unless it is empty, as an empty array carries no indices that
    // could be misread.
    if (V->Type == 'd' || V->Type == 'f') return V->ArraySize() == 0;
    // Swapping spares a copy of what may be millions of indices, but it empties the record, so it
    // is done only with Consume. Packed arrays, and those with nothing in Ints32, take the reading
    // path below.
    if (Consume && V->Packed == nullptr && !V->Ints32.empty()) {
        Out.swap(V->Ints32);
        return true;
    }
    Out.reserve(V->ArraySize());
    return V->ReadInts([&Out](const int32_t *k, size_t n) { Out.insert(Out.end(), k, k + n); });
}

// Every place the mapping needs lies inside the element's arrays.
template <class T> bool Covers(const KFbxLayerElementTemplate<T> &E, const KFbxMesh &Mesh) {
    // Need is the number of places the mapping addresses. For a cube of 8 control points and 6
    // quads it is 8 by control point, 24 by polygon vertex, 6 by polygon and 1 for all same.
    size_t Need = 0;
    switch (E.MappingMode) {
    case KFbxLayerElement::eBY_CONTROL_POINT:
        Need = Mesh.ControlPoints.size();
        break;
    case KFbxLayerElement::eBY_POLYGON_VERTEX:
        Need = Mesh.PolygonVertices.size();
        break;
    case KFbxLayerElement::eBY_POLYGON:
        Need = size_t(Mesh.GetPolygonCount());
        break;
    case KFbxLayerElement::eALL_SAME:
        Need = Mesh.GetPolygonCount() > 0 ? 1 : 0;
        break;
    default:
        return true; // nothing is read through other mappings
    }
    // Direct mode needs one value for each place. The other modes need one index for each place,
    // and each of those indices must fall inside Direct; entries past Need are not checked.
    if (E.ReferenceMode == KFbxLayerElement::eDIRECT) return E.Direct.size() >= Need;
    if (E.Index.size() < Need) return false;
    for (size_t k = 0; k < Need; k++) {
        if (E.Index[k] < 0 || size_t(E.Index[k]) >= E.Direct.size()) return false;
    }
    return true;
}

// What BuildScene gathers about one model. The objects pass sets Rec and Node, and the connections
// pass fills in the rest. Nothing here is owned. Geometry is not const because LoadMesh may take
// arrays out of it.
struct ModelInfo {
    const FbxRecord *Rec = nullptr;
    KFbxNode *Node = nullptr;
    FbxRecord *Geometry = nullptr;
    std::string AttributeClass;
    const FbxRecord *AttributeRec = nullptr;
    std::vector<KFbxSurfaceMaterial *> Materials;
    bool HasParent = false;
};

// Holds one texture for each channel of a material, null where none is connected. BuildScene fills
// it from the connections before LoadMesh reads it.
struct MaterialInfo {
    KFbxSurfaceMaterial *Material = nullptr;
    std::array<KFbxTexture *, TextureChannels> Textures{};
};

// The geometry's element of a type that layer 0 names (index 0 without a layer record).
FbxRecord *LayerElement(FbxRecord &Geo, const char *Type) {
    // Wanted starts at 0 for a geometry without a layer 0 record. Once that record is found it
    // becomes -1, so a type the layer does not list gives null even if the geometry holds an
    // element of that type. Only the first layer 0 record is looked at.
    int64_t Wanted = 0;
    for (const FbxRecord &Layer : Geo.Children) {
        if (Layer.Name != "Layer" || Layer.IntAt(0) != 0) continue;
        Wanted = -1;
        for (const FbxRecord &E : Layer.Children) {
            const FbxRecord *T = E.Find("Type");
            const FbxRecord *I = E.Find("TypedIndex");
            if (E.Name == "LayerElement" && T != nullptr && T->TextAt(0) == Type) {
                Wanted = I != nullptr ? I->IntAt(0) : 0;
                break;
            }
        }
        break;
    }
    if (Wanted < 0) return nullptr;
    for (FbxRecord &E : Geo.Children) {
        if (E.Name == Type && E.IntAt(0) == Wanted) return &E;
    }
    return nullptr;
}

// Consume lets the mesh take the record's arrays (the geometry serves no other model).
bool LoadMesh(FbxRecord &Geo, const ModelInfo &Model,
              const std::unordered_map<const KFbxSurfaceMaterial *, MaterialInfo> &Materials, bool Consume,
              KFbxMesh &Mesh, const char *&Why) {
    // Mesh is filled step by step, so after a false return it is only partly filled and must be
    // dropped. Why then points to a literal that completes the caller's warning.
    FbxValue *Vertices = ArrayOf(Geo.Find("Vertices"));
    if (Vertices != nullptr) {
        if (!Groups(*Vertices, 3, Mesh.ControlPoints)) return (Why = "its vertex list is not whole points"), false;
        for (KFbxVector4 &p : Mesh.ControlPoints) p[3] = 1.0;
    }
    // PolygonStarts holds one entry more than there are polygons: polygon p runs from entry p up
    // to entry p + 1. The leading 0 is there even for a mesh without polygons.
    Mesh.PolygonStarts.assign(1, 0);
    if (!TakeIndices(Geo.Find("PolygonVertexIndex"), Mesh.PolygonVertices, Consume) ||
        Mesh.PolygonVertices.size() > size_t(INT_MAX)) {
        return (Why = "its polygon list is not integers"), false;
    }
    const int Points = int(Mesh.ControlPoints.size());
    // The file marks the last corner of a polygon by storing it as -(k + 1). With 5 points, 0 1 2
    // -4 2 1 -5 becomes corners 0 1 2 3 2 1 4 and starts 0 4 7. Decoding before the range test
    // means it checks the real index, and adding 1 before negating keeps even the lowest int from
    // overflowing.
    for (size_t i = 0; i < Mesh.PolygonVertices.size(); i++) {
        int &k = Mesh.PolygonVertices[i];
        const bool Last = k < 0;
        if (Last) k = -(k + 1);
        if (k >= Points) return (Why = "a polygon names a missing control point"), false;
        if (Last) Mesh.PolygonStarts.push_back(int(i + 1));
    }
    // Corners after the last negative index belong to no polygon. An empty list passes, as its
    // only start is 0 and its size is 0.
    if (size_t(Mesh.PolygonStarts.back()) != Mesh.PolygonVertices.size()) return (Why = "its last polygon is not closed"), false;

    // The layer is added even when the geometry has no normals, UVs or materials, so a loaded mesh
    // has a layer 0 whose members may be null.
    auto Layer = std::make_unique<KFbxLayer>();
    if (FbxRecord *E = LayerElement(Geo, "LayerElementNormal")) {
        auto N = std::make_unique<KFbxLayerElementNormal>();
        NameAndModes(*E, *N);
        FbxValue *V = ArrayOf(E->Find("Normals"));
        if (V != nullptr) {
            if (!Groups(*V, 3, N->Direct)) return (Why = "its normal list is not whole vectors"), false;
            for (KFbxVector4 &d : N->Direct) d[3] = 1.0;
        }
        // Covers has to come after the normals and their indices are read, and after the polygons
        // above, because it compares the sizes of all of them.
        if (!TakeIndices(E->Find("NormalsIndex"), N->Index, Consume) || !Covers(*N, Mesh)) return (Why = "its normals do not cover it"), false;
        Layer->Normals = std::move(N);
    }
    if (FbxRecord *E = LayerElement(Geo, "LayerElementUV")) {
        auto U = std::make_unique<KFbxLayerElementUV>();
        NameAndModes(*E, *U);
        FbxValue *V = ArrayOf(E->Find("UV"));
        if (V != nullptr && !Groups(*V, 2, U->Direct)) return (Why = "its UV list is not whole pairs"), false;
        if (!TakeIndices(E->Find("UVIndex"), U->Index, Consume) || !Covers(*U, Mesh)) return (Why = "its UVs do not cover it"), false;
        Layer->UVs = std::move(U);
    }
    if (FbxRecord *E = LayerElement(Geo, "LayerElementMaterial")) {
        auto M = std::make_unique<KFbxLayerElementMaterial>();
        NameAndModes(*E, *M);
        // The file's index array points into the materials the model connects.
        M->ReferenceMode = KFbxLayerElement::eINDEX_TO_DIRECT;
        // Index i of the file means the i-th material connected to this model, so the same
        // geometry under another model can show other materials.
        M->Direct = Model.Materials;
        if (!TakeIndices(E->Find("Materials"), M->Index, Consume)) return (Why = "its material indices are not integers"), false;
        // The check is left out when the model connects no materials, since every index would then
        // fail and cost the mesh its shape as well. Mappings other than these two are not checked
        // either.
        if (!M->Direct.empty() && (M->MappingMode == KFbxLayerElement::eBY_POLYGON || M->MappingMode == KFbxLayerElement::eALL_SAME) &&
            !Covers(*M, Mesh)) {
            return (Why = "its material indices do not cover it"), false;
        }
        // Textures hang on the materials' properties; per polygon they follow its material.
        for (int Channel = 0; Channel < TextureChannels; Channel++) {
            // Place maps a material's position to its texture's position in T->Direct, with each
            // texture listed once. If materials 0 and 2 share a texture and 1 has none, Direct
            // holds one texture and Place is 0, -1, 0; polygons with materials 2, 1, 0 then get
            // texture indices 0, -1, 0.
            std::vector<int> Place(M->Direct.size(), -1);
            auto T = std::make_unique<KFbxLayerElementTexture>();
            for (size_t m = 0; m < M->Direct.size(); m++) {
                const auto Found = Materials.find(M->Direct[m]);
                KFbxTexture *Tex = Found != Materials.end() ? Found->second.Textures[size_t(Channel)] : nullptr;
                if (Tex == nullptr) continue;
                for (size_t k = 0; k < T->Direct.size() && Place[m] < 0; k++) {
                    if (T->Direct[k] == Tex) Place[m] = int(k);
                }
                if (Place[m] < 0) {
                    Place[m] = int(T->Direct.size());
                    T->Direct.push_back(Tex);
                }
            }
            // A channel none of the materials uses gets no element, so its entry in
            // Layer->Textures stays null.
            if (T->Direct.empty()) continue;
            T->MappingMode = M->MappingMode;
            T->ReferenceMode = KFbxLayerElement::eINDEX_TO_DIRECT;
            // A polygon whose material has no texture in this channel gets -1.
            T->Index.reserve(M->Index.size());
            // The range test is needed because the material indices may not have been checked
            // above; one outside the list becomes -1, the same as no texture.
            for (int m : M->Index) T->Index.push_back(m >= 0 && size_t(m) < Place.size() ? Place[size_t(m)] : -1);
            Layer->Textures[Channel] = std::move(T);
        }
        Layer->Materials = std::move(M);
    }
    Mesh.Layers.push_back(std::move(Layer));
    return true;
}

// ---- skins, poses, takes and cameras

// The 16 values of a matrix record; the identity when it has not exactly 16.
KFbxMatrix MatrixOf(const FbxRecord *Rec) {
    KFbxMatrix m;
    std::vector<double> v;
    const FbxValue *V = Rec != nullptr && !Rec->Values.empty() && Rec->Values[0].IsArray() ? &Rec->Values[0] : nullptr;
    if (V == nullptr || V->ArraySize() != 16 || !V->GetDoubles(v) || v.size() != 16) return m;
    // The values fill the matrix row by row, so values 12 to 14 land in row 3, columns 0 to 2.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) m.m[r][c] = v[size_t(r * 4 + c)];
    return m;
}

// A curve's keys; false when the times and values differ in count, or times fall back.
bool LoadCurve(const FbxRecord &Rec, KFCurve &Curve) {
    const FbxRecord *D = Rec.Find("Default");
    Curve.Default = D != nullptr ? D->DoubleAt(0) : 0.0;
    const FbxValue *T = ArrayOf(const_cast<FbxRecord *>(Rec.Find("KeyTime")));
    const FbxValue *V = ArrayOf(const_cast<FbxRecord *>(Rec.Find("KeyValueFloat")));
    // A curve with neither times nor values is accepted and has just its default value. One array
    // without the other cannot be paired up, so the curve fails.
    if (T == nullptr || V == nullptr) return T == nullptr && V == nullptr;
    if (T->ArraySize() != V->ArraySize()) return false;
    std::vector<double> Times, Values;
    if (!T->GetDoubles(Times) || !V->GetDoubles(Values)) return false;
    Curve.Times.reserve(Times.size());
    for (double t : Times) {
        // The limit lies just under 2^63, about 9.22e18, so the cast to int64_t cannot overflow.
        // Writing the test as a negated "less than" also turns away NaN, for which every
        // comparison is false.
        if (!(std::fabs(t) < 9.0e18)) return false;
        const int64_t k = int64_t(t);
        // Equal times are let through; only a step back in time fails the curve.
        if (!Curve.Times.empty() && k < Curve.Times.back()) return false;
        Curve.Times.push_back(k);
    }
    Curve.Values.assign(Values.begin(), Values.end());
    return true;
}

// The position in Names is the slot in KFbxTakeNode::Camera that BuildScene stores the curve in,
// so code reading those slots has to count in this order. A property outside the list gives -1 and
// its curve is not used.
int CameraCurveSlot(const std::string &Property) {
    static const char *Names[5] = {"Roll", "FieldOfView", "FieldOfViewX", "FieldOfViewY", "FocalLength"};
    for (int i = 0; i < 5; i++) {
        if (Property == Names[i]) return i;
    }
    return -1;
}

// Rec may be null, when the model itself says "Camera" but connects no attribute. Every lookup
// then returns its default, which for most numbers is the value the new KFbxCamera already holds.
void LoadCamera(const FbxRecord *Rec, KFbxCamera &Cam) {
    const Properties P(Rec);
    Cam.Position = P.Vector("Position", 0.0);
    Cam.UpVector = P.Vector("UpVector", 0.0);
    // Vector can only give one default for all axes, so a missing up vector arrives as 0, 0, 0 and
    // is made to point along y here.
    if (P.Find("UpVector") == nullptr) Cam.UpVector[1] = 1.0;
    Cam.Interest = P.Vector("InterestPosition", 0.0);
    Cam.Roll = P.Double("Roll", Cam.Roll);
    const int64_t Mode = P.Int("ApertureMode", Cam.Aperture);
    // The number is checked before the cast, so a mode outside 0 to 3 becomes the vertical
    // aperture instead of an enum value without a name. The aspect mode below is treated the same
    // way.
    Cam.Aperture = Mode >= 0 && Mode <= 3 ? KFbxCamera::EApertureMode(Mode) : KFbxCamera::eVERTICAL;
    Cam.ApertureWidth = P.Double("FilmWidth", Cam.ApertureWidth);
    Cam.ApertureHeight = P.Double("FilmHeight", Cam.ApertureHeight);
    Cam.SqueezeRatio = P.Double("FilmSqueezeRatio", Cam.SqueezeRatio);
    Cam.FieldOfView = P.Double("FieldOfView", Cam.FieldOfView);
    Cam.FieldOfViewX = P.Double("FieldOfViewX", Cam.FieldOfViewX);
    Cam.FieldOfViewY = P.Double("FieldOfViewY", Cam.FieldOfViewY);
    Cam.FocalLength = P.Double("FocalLength", Cam.FocalLength);
    Cam.NearPlane = P.Double("NearPlane", Cam.NearPlane);
    Cam.FarPlane = P.Double("FarPlane", Cam.FarPlane);
    const int64_t Aspect = P.Int("AspectRatioMode", 0);
    Cam.AspectMode = Aspect >= 0 && Aspect <= 4 ? KFbxCamera::EAspectRatioMode(Aspect) : KFbxCamera::eWINDOW_SIZE;
    Cam.Projection = P.Int("CameraProjectionType", 0) == 0 ? KFbxCamera::ePERSPECTIVE : KFbxCamera::eORTHOGONAL;
}

// Any other text, "LimbNode" and "Skeleton" included, gives a limb node, so a skeleton always gets
// a type.
KFbxSkeleton::ESkeletonType SkeletonTypeOf(const std::string &Kind) {
    if (Kind == "Root") return KFbxSkeleton::eROOT;
    if (Kind == "Limb") return KFbxSkeleton::eLIMB;
    if (Kind == "Effector") return KFbxSkeleton::eEFFECTOR;
    return KFbxSkeleton::eLIMB_NODE;
}

bool IsSkeletonKind(const std::string &Kind) { return Kind == "LimbNode" || Kind == "Limb" || Kind == "Root" || Kind == "Skeleton"; }

// Every cluster index names a control point and has its weight.
bool SkinsFit(const KFbxMesh &Mesh, const std::vector<KFbxSkin *> &Skins) {
    // BuildScene marks a cluster with unreadable arrays by one index of -1 and no weights. That
    // fails the count test here, and so the mesh is left out rather than skinned in part.
    for (const KFbxSkin *Skin : Skins) {
        for (const KFbxCluster *C : Skin->Clusters) {
            if (C->Indices.size() != C->Weights.size()) return false;
            for (int k : C->Indices) {
                if (k < 0 || k >= Mesh.GetControlPointsCount()) return false;
            }
        }
    }
    return true;
}

// Builds the scene; meshes may take arrays out of the document.
bool BuildScene(FbxDocument &Doc, KFbxScene &Scene) {
    // The order of the passes matters. Connections can name an object that comes anywhere in the
    // file, so all objects are filed first. Meshes need the materials, textures and deformers the
    // connections gave them, and curves need both their take and their node. Where two objects of
    // one kind share an id, the first is kept.
    Scene.Clear();
    KFbxNode *Root = Scene.GetRootNode();
    std::unordered_map<int64_t, ModelInfo> Models;
    // Keeps the models in file order, which the map does not. Models without a parent are hung
    // under the root in this order, so the root's children come out the same on each import.
    std::vector<int64_t> ModelOrder;
    std::unordered_map<int64_t, FbxRecord *> Geometries;
    std::unordered_map<int64_t, const FbxRecord *> Attributes;
    std::unordered_map<int64_t, KFbxSurfaceMaterial *> MaterialIds;
    std::unordered_map<const KFbxSurfaceMaterial *, MaterialInfo> Materials;
    std::unordered_map<int64_t, KFbxTexture *> Textures;
    std::unordered_map<int64_t, KFbxSkin *> Skins;
    std::unordered_map<int64_t, KFbxCluster *> Clusters;
    std::unordered_map<int64_t, KFbxVertexCacheDeformer *> Caches;
    // Keyed by the geometry record and not by node, so models that share a geometry also share its
    // deformers.
    std::unordered_map<const FbxRecord *, std::vector<KFbxDeformer *>> GeometryDeformers;
    std::unordered_map<int64_t, const FbxRecord *> Poses;
    std::vector<int64_t> PoseOrder;
    std::unordered_map<int64_t, int> Stacks;                    // id to take index
    // Holds -1 for a layer that is not the first of its take, or that no take has claimed.
    std::unordered_map<int64_t, int> Layers;                    // first layer of a take, to the take
    std::unordered_map<int64_t, const FbxRecord *> CurveNodes;  // by id
    std::unordered_map<int64_t, KFCurve *> Curves;
    // Where the curves of one curve node go. Take comes from its layer; Node, Channel and Slot
    // come from the property it drives. Node stays null until a usable property is found, and the
    // curve links rely on that.
    struct CurveNodeUse {
        int Take = -1;
        KFbxNode *Node = nullptr;
        int Channel = -1; // 0 T, 1 R, 2 S, 3 camera
        int Slot = -1;    // camera curve slot
    };
    std::unordered_map<int64_t, CurveNodeUse> CurveNodeUses;
    std::vector<std::pair<int64_t, std::pair<int64_t, std::string>>> CurveLinks; // curve, node, property
    std::vector<std::pair<int64_t, std::pair<int64_t, std::string>>> CurveNodeLinks; // curve node, model or attribute, property
    std::vector<std::pair<int64_t, int64_t>> Targets; // camera model, target model

    if (FbxRecord *Objects = Doc.Root.Find("Objects")) {
        for (FbxRecord &O : Objects->Children) {
            const int64_t Id = O.IntAt(0);
            if (Id == 0) continue; // 0 is the scene's root
            if (O.Name == "Model" && Models.find(Id) == Models.end()) {
                Scene.Nodes.push_back(std::make_unique<KFbxNode>());
                ModelInfo &M = Models[Id];
                M.Rec = &O;
                M.Node = Scene.Nodes.back().get();
                M.Node->Name = ObjectName(O.TextAt(1));
                ModelOrder.push_back(Id);
            } else if (O.Name == "Geometry" && O.TextAt(2) == "Mesh") {
                Geometries.emplace(Id, &O);
            } else if (O.Name == "NodeAttribute") {
                Attributes.emplace(Id, &O);
            } else if (O.Name == "Material" && MaterialIds.find(Id) == MaterialIds.end()) {
                auto Mat = std::make_unique<KFbxSurfaceMaterial>();
                Mat->Name = ObjectName(O.TextAt(1));
                MaterialIds[Id] = Mat.get();
                Materials[Mat.get()].Material = Mat.get();
                Scene.Objects.push_back(std::move(Mat));
            } else if (O.Name == "Deformer" && O.TextAt(2) == "Skin" && Skins.find(Id) == Skins.end()) {
                auto Skin = std::make_unique<KFbxSkin>();
                Skin->Name = ObjectName(O.TextAt(1));
                Skins[Id] = Skin.get();
                Scene.Objects.push_back(std::move(Skin));
            } else if (O.Name == "Deformer" && O.TextAt(2) == "Cluster" && Clusters.find(Id) == Clusters.end()) {
                auto C = std::make_unique<KFbxCluster>();
                C->Name = ObjectName(O.TextAt(1));
                FbxRecord *Indexes = O.Find("Indexes");
                const FbxValue *W = ArrayOf(O.Find("Weights"));
                const bool Read = TakeIndices(Indexes, C->Indices, false) && (W == nullptr || W->GetDoubles(C->Weights));
                if (!Read) {
                    // Unreadable arrays fail the mesh the cluster skins.
                    C->Indices.assign(1, -1);
                    C->Weights.clear();
                }
                const std::string Mode = O.Find("Mode") != nullptr ? O.Find("Mode")->TextAt(0) : std::string();
                C->LinkMode = Mode == "Additive" ? KFbxCluster::eADDITIVE : Mode == "Total1" ? KFbxCluster::eTOTAL1 : KFbxCluster::eNORMALIZE;
                C->TransformLink = MatrixOf(O.Find("TransformLink"));
                // The file keeps the mesh's matrix relative to the link.
                C->Transform = KFbxXMatrix(MatrixOf(O.Find("Transform"))) * C->TransformLink;
                C->TransformAssociateModel = MatrixOf(O.Find("TransformAssociateModel"));
                Clusters[Id] = C.get();
                Scene.Objects.push_back(std::move(C));
            } else if (O.Name == "Deformer" && (O.TextAt(2) == "VertexCacheDeformer" || O.TextAt(2) == "Cache") &&
                       Caches.find(Id) == Caches.end()) {
                auto C = std::make_unique<KFbxVertexCacheDeformer>();
                C->Name = ObjectName(O.TextAt(1));
                Caches[Id] = C.get();
                Scene.Objects.push_back(std::move(C));
            } else if (O.Name == "Pose" && Poses.find(Id) == Poses.end()) {
                Poses[Id] = &O;
                PoseOrder.push_back(Id);
            } else if (O.Name == "AnimationStack" && Stacks.find(Id) == Stacks.end()) {
                // The take's position in Scene.TakeNames is its index everywhere else, including
                // in each node's Takes.
                const int Take = int(Scene.TakeNames.size());
                Stacks[Id] = Take;
                Scene.TakeNames.push_back(ObjectName(O.TextAt(1)));
                const Properties P(&O);
                // Takes without a stored time span get no entry, so TakeInfos can be shorter than
                // TakeNames and must be matched by name, not by index.
                if (P.Find("LocalStart") != nullptr || P.Find("LocalStop") != nullptr) {
                    KFbxTakeInfo Info;
                    Info.mName = Scene.TakeNames.back();
                    Info.mLocalTimeSpan.Start.Set(P.Int("LocalStart", 0));
                    Info.mLocalTimeSpan.Stop.Set(P.Int("LocalStop", 0));
                    Scene.TakeInfos.push_back(Info);
                }
            } else if (O.Name == "AnimationLayer") {
                Layers.emplace(Id, -1);
            } else if (O.Name == "AnimationCurveNode") {
                CurveNodes.emplace(Id, &O);
            } else if (O.Name == "AnimationCurve" && Curves.find(Id) == Curves.end()) {
                auto Curve = std::make_unique<KFCurve>();
                if (LoadCurve(O, *Curve)) {
                    Curves[Id] = Curve.get();
                    Scene.Curves.push_back(std::move(Curve));
                } else {
                    comms::CoreWarning("FBX: an animation curve is left out: its keys do not read in order.");
                }
            } else if (O.Name == "Texture" && Textures.find(Id) == Textures.end()) {
                auto Tex = std::make_unique<KFbxTexture>();
                Tex->Name = ObjectName(O.TextAt(1));
                const FbxRecord *File = O.Find("FileName");
                // The relative name serves only when "FileName" is missing or empty.
                if (File == nullptr || File->TextAt(0).empty()) File = O.Find("RelativeFilename");
                Tex->FileName = File != nullptr ? File->TextAt(0) : std::string();
                Textures[Id] = Tex.get();
                Scene.Objects.push_back(std::move(Tex));
            }
        }
    }

    if (const FbxRecord *Connections = Doc.Root.Find("Connections")) {
        for (const FbxRecord &C : Connections->Children) {
            if (C.Name != "C") continue;
            const std::string &Kind = C.TextAt(0);
            // A connection reads kind, child, parent and, for "OP", the parent's property. "OO"
            // joins an object to an object and "OP" an object to a property.
            const int64_t Child = C.IntAt(1), Parent = C.IntAt(2);
            const auto ParentModel = Models.find(Parent);
            if (Kind == "OO") {
                // Parents that are clusters, skins, geometries, takes or layers are dealt with
                // before the child is looked at as a model. A bone is connected to its cluster as
                // well as to its parent node; if the model test came first, the cluster connection
                // would be swallowed there and the cluster would get no link.
                if (const auto Cl = Clusters.find(Parent); Cl != Clusters.end()) {
                    const auto Link = Models.find(Child);
                    if (Link != Models.end() && Cl->second->Link == nullptr) Cl->second->Link = Link->second.Node;
                    continue;
                }
                if (const auto Sk = Skins.find(Parent); Sk != Skins.end()) {
                    const auto Cl = Clusters.find(Child);
                    if (Cl != Clusters.end()) Sk->second->Clusters.push_back(Cl->second);
                    continue;
                }
                if (const auto Geo = Geometries.find(Parent); Geo != Geometries.end()) {
                    const auto Sk = Skins.find(Child);
                    const auto Ca = Caches.find(Child);
                    if (Sk != Skins.end()) GeometryDeformers[Geo->second].push_back(Sk->second);
                    if (Ca != Caches.end()) GeometryDeformers[Geo->second].push_back(Ca->second);
                    continue;
                }
                if (const auto St = Stacks.find(Parent); St != Stacks.end()) {
                    const auto La = Layers.find(Child);
                    if (La != Layers.end() && La->second < 0) {
                        // A layer gets the take only if no other layer has it yet. When two layers
                        // connect to take 0, the first is set to 0 and the second stays at -1, so
                        // the curve nodes of the second are skipped later.
                        bool First = true;
                        for (const auto &L : Layers) First = First && L.second != St->second;
                        if (First) La->second = St->second;
                    }
                    continue;
                }
                if (const auto La = Layers.find(Parent); La != Layers.end()) {
                    if (CurveNodes.find(Child) != CurveNodes.end()) CurveNodeUses[Child].Take = La->second;
                    continue;
                }
                const auto ChildModel = Models.find(Child);
                if (ChildModel != Models.end()) {
                    ModelInfo &M = ChildModel->second;
                    // A node gets one parent at most, the first that is known, and so stands in
                    // one Children list only once. The walk from the root relies on this to visit
                    // no node twice. If the parent is unknown, HasParent stays false and the node
                    // ends up under the root.
                    if (M.HasParent || Child == Parent) continue;
                    if (Parent == 0) {
                        M.HasParent = true;
                        Root->Children.push_back(M.Node);
                        M.Node->Parent = Root;
                    } else if (ParentModel != Models.end()) {
                        M.HasParent = true;
                        ParentModel->second.Node->Children.push_back(M.Node);
                        M.Node->Parent = ParentModel->second.Node;
                    }
                    continue;
                }
                if (ParentModel == Models.end()) continue;
                ModelInfo &P = ParentModel->second;
                const auto Geo = Geometries.find(Child);
                const auto Attr = Attributes.find(Child);
                const auto Mat = MaterialIds.find(Child);
                // The first geometry connected to a model is the one used; later ones are ignored.
                if (Geo != Geometries.end() && P.Geometry == nullptr) {
                    P.Geometry = Geo->second;
                } else if (Attr != Attributes.end() && P.AttributeClass.empty()) {
                    P.AttributeClass = Attr->second->TextAt(2);
                    P.AttributeRec = Attr->second;
                } else if (Mat != MaterialIds.end()) {
                    // The order of the connections is the order the geometry's material indices
                    // count in, so this list must not be sorted or freed of duplicates.
                    P.Materials.push_back(Mat->second);
                }
            } else if (Kind == "OP") {
                // Curve links and curve node links are only noted here, because their targets can
                // be settled only after all connections have given the curve nodes their takes.
                if (Curves.find(Child) != Curves.end()) {
                    CurveLinks.push_back({Child, {Parent, C.TextAt(3)}});
                    continue;
                }
                if (CurveNodes.find(Child) != CurveNodes.end()) {
                    CurveNodeLinks.push_back({Child, {Parent, C.TextAt(3)}});
                    continue;
                }
                if (ParentModel != Models.end() && C.TextAt(3) == "LookAtProperty" && Models.find(Child) != Models.end()) {
                    Targets.push_back({Parent, Child});
                    continue;
                }
                const auto Tex = Textures.find(Child);
                const auto Mat = MaterialIds.find(Parent);
                const int Channel = ChannelOfProperty(C.TextAt(3));
                if (Tex != Textures.end() && Mat != MaterialIds.end() && Channel >= 0) {
                    KFbxTexture *&Slot = Materials[Mat->second].Textures[size_t(Channel)];
                    // The first texture connected to a channel stays; later ones are ignored.
                    if (Slot == nullptr) Slot = Tex->second;
                }
            }
        }
    }
    // Models the file leaves without a parent hang under the root.
    for (int64_t Id : ModelOrder) {
        ModelInfo &M = Models[Id];
        if (!M.HasParent) {
            M.HasParent = true;
            Root->Children.push_back(M.Node);
            M.Node->Parent = Root;
        }
    }

    // The pointers lead into Models, whose entries keep their addresses as long as none is erased.
    // Nothing may be erased from it from here on.
    std::unordered_map<const KFbxNode *, const ModelInfo *> InfoOf;
    std::unordered_map<const FbxRecord *, int> Users;
    for (const auto &Entry : Models) {
        InfoOf[Entry.second.Node] = &Entry.second;
        // Counts the models that use each geometry. LoadMesh may empty the arrays of a record only
        // when this count is 1, or the next model would find them gone.
        Users[Entry.second.Geometry]++;
    }

    // Parents before children; only nodes reachable from the root are part of the scene.
    std::vector<std::pair<KFbxNode *, int>> Queue{{Root, 0}};
    // Walked by index, with the entry copied out first, because adding children can move the
    // queue's storage. Models that are each other's parents in a ring are never reached, as none
    // of them hangs under the root.
    for (size_t q = 0; q < Queue.size(); q++) {
        KFbxNode *Node = Queue[q].first;
        const int Depth = Queue[q].second;
        // The root has depth 0, so a node at depth 512 is kept and loses its children. Clearing
        // the list before the loop below keeps those children out of the queue.
        if (Depth >= MaxNodeDepth && !Node->Children.empty()) {
            comms::CoreWarning("FBX: nodes below \"%s\" lie deeper than %d levels and are left out.", Node->GetName(), MaxNodeDepth);
            Node->Children.clear();
        }
        for (KFbxNode *Child : Node->Children) Queue.push_back({Child, Depth + 1});
        // The root comes from the scene and not from a model record, so it has no entry in InfoOf
        // to read.
        if (Node == Root) continue;
        const ModelInfo &M = *InfoOf[Node];
        const Properties P(M.Rec);
        Node->Props = TransformProps(P);
        // Points at the scene's own setting, so a change of take there is seen by every node
        // without visiting them.
        Node->CurrentTake = &Scene.CurrentTake;
        Node->Local = Node->Props.Local();
        // The parent stands earlier in the queue, so its global matrix is already final. The local
        // matrix goes on the left, so it is applied first.
        Node->Global = Node->Local * Node->Parent->Global;
        Node->GeometricT = P.Vector("GeometricTranslation", 0.0);
        Node->GeometricR = P.Vector("GeometricRotation", 0.0);
        Node->GeometricS = P.Vector("GeometricScaling", 1.0);

        const std::string &Class = M.Rec->TextAt(2);
        // A geometry decides what the node is, whatever attribute is also connected. If the mesh
        // fails to load, the node stays in the scene with its transform and children, but without
        // an attribute.
        if (M.Geometry != nullptr) {
            auto Mesh = std::make_unique<KFbxMesh>();
            Mesh->Name = ObjectName(M.Geometry->TextAt(1));
            const char *Why = "";
            const auto Deformers = GeometryDeformers.find(M.Geometry);
            if (Deformers != GeometryDeformers.end()) {
                Mesh->Deformers = Deformers->second;
            }
            std::vector<KFbxSkin *> MeshSkins;
            for (KFbxDeformer *d : Mesh->Deformers) {
                if (d->GetDeformerType() == KFbxDeformer::eSKIN) MeshSkins.push_back(static_cast<KFbxSkin *>(d));
            }
            // Must follow the connections pass, which counts nothing itself but sets the geometry
            // of every model that Users was built from.
            bool Loaded = LoadMesh(*M.Geometry, M, Materials, Users[M.Geometry] == 1, *Mesh, Why);
            if (Loaded && !SkinsFit(*Mesh, MeshSkins)) {
                Loaded = false;
                Why = "a skin cluster names a missing control point";
            }
            if (Loaded) {
                Node->Attribute = Mesh.get();
                Mesh->Node = Node;
                Scene.Objects.push_back(std::move(Mesh));
            } else {
                comms::CoreWarning("FBX: mesh of \"%s\" left out: %s.", Node->GetName(), Why);
            }
            continue;
        }
        // The connected attribute's class counts before the model's own, which serves when there
        // is no attribute or its class is empty.
        const std::string &Kind = M.AttributeClass.empty() ? Class : M.AttributeClass;
        KFbxNodeAttribute::EAttributeType Type = KFbxNodeAttribute::eUNIDENTIFIED;
        std::unique_ptr<KFbxNodeAttribute> Attribute;
        if (Kind == "Null" && IsSkeletonKind(Class)) {
            // A skeleton model whose attribute only says null is still a skeleton.
            Attribute = std::make_unique<KFbxSkeleton>(SkeletonTypeOf(Class));
        } else if (Kind == "Null") {
            Type = KFbxNodeAttribute::eNULL;
        } else if (IsSkeletonKind(Kind)) {
            // "Skeleton" says nothing about the type, so the model's class is asked instead.
            Attribute = std::make_unique<KFbxSkeleton>(SkeletonTypeOf(Kind == "Skeleton" ? Class : Kind));
        } else if (Kind == "Camera") {
            auto Cam = std::make_unique<KFbxCamera>();
            LoadCamera(M.AttributeRec, *Cam);
            Attribute = std::move(Cam);
        } else if (Kind == "Mesh") {
            continue; // a mesh model without geometry has no attribute
        }
        // Reached with no attribute for plain nulls, which have Type eNULL by now, and for kinds
        // not handled above, such as "Light", which become eUNIDENTIFIED.
        if (Attribute == nullptr) Attribute = std::make_unique<KFbxNodeAttribute>(Type);
        Node->AddNodeAttribute(Attribute.get());
        Scene.Objects.push_back(std::move(Attribute));
    }

    // Bind and rest poses over the nodes of the scene.
    for (int64_t Id : PoseOrder) {
        const FbxRecord &Rec = *Poses[Id];
        auto Pose = std::make_unique<KFbxPose>();
        Pose->Name = ObjectName(Rec.TextAt(1));
        Pose->Type = Rec.TextAt(2) == "BindPose" ? 'b' : 'r';
        // Nodes and Matrices run in parallel, entry i of one belonging to entry i of the other. A
        // pose entry whose node is not a known model adds to neither, which keeps them in step.
        for (const FbxRecord &PN : Rec.Children) {
            if (PN.Name != "PoseNode") continue;
            const FbxRecord *N = PN.Find("Node");
            const auto Model = N != nullptr ? Models.find(N->IntAt(0)) : Models.end();
            if (Model == Models.end()) continue;
            Pose->Nodes.push_back(Model->second.Node);
            Pose->Matrices.push_back(MatrixOf(PN.Find("Matrix")));
        }
        Scene.Poses.push_back(Pose.get());
        Scene.Objects.push_back(std::move(Pose));
    }

    // Curves of each take's first layer, on node transforms and camera properties.
    std::unordered_map<int64_t, KFbxNode *> NodeOfAttribute;
    for (const auto &Entry : Models) {
        if (Entry.second.AttributeRec != nullptr) NodeOfAttribute[Entry.second.AttributeRec->IntAt(0)] = Entry.second.Node;
    }
    // Gives each curve node its target before the loop over CurveLinks hands out the curves, as
    // that loop reads Node, Channel and Slot.
    for (const auto &Link : CurveNodeLinks) {
        const auto Use = CurveNodeUses.find(Link.first);
        // Drops curve nodes that are in no layer, or in a layer that is not the first of its take.
        if (Use == CurveNodeUses.end() || Use->second.Take < 0) continue;
        const std::string &Property = Link.second.second;
        const auto Model = Models.find(Link.second.first);
        const auto AttrNode = NodeOfAttribute.find(Link.second.first);
        if (Model != Models.end()) {
            const int Channel = Property == "Lcl Translation" ? 0 : Property == "Lcl Rotation" ? 1 : Property == "Lcl Scaling" ? 2 : -1;
            // Leaves Node null for a model property other than the three transforms, so its curves
            // are dropped below.
            if (Channel < 0) continue;
            Use->second.Node = Model->second.Node;
            Use->second.Channel = Channel;
        } else if (AttrNode != NodeOfAttribute.end() && CameraCurveSlot(Property) >= 0) {
            Use->second.Node = AttrNode->second;
            Use->second.Channel = 3;
            Use->second.Slot = CameraCurveSlot(Property);
        }
    }
    for (const auto &Link : CurveLinks) {
        const auto Use = CurveNodeUses.find(Link.second.first);
        // Node is only set once Take was found to be 0 or more, so this test also guards the index
        // into Takes below.
        if (Use == CurveNodeUses.end() || Use->second.Node == nullptr) continue;
        const CurveNodeUse &U = Use->second;
        KFCurve *Curve = Curves[Link.first];
        // Takes is sized when a node gets its first curve, to one entry per take. With 3 takes, a
        // curve of take 1 makes 3 entries and fills the second; nodes without curves keep an empty
        // list. The resize has to come before the reference into Takes is formed.
        if (U.Node->Takes.size() < Scene.TakeNames.size()) U.Node->Takes.resize(Scene.TakeNames.size());
        KFbxTakeNode &Take = U.Node->Takes[size_t(U.Take)];
        const std::string &Axis = Link.second.second;
        // The axis matters for transforms only, and a curve on any other component is dropped.
        // Camera properties hold a single value, so their slot was already found from the property
        // name.
        const int a = Axis == "d|X" ? 0 : Axis == "d|Y" ? 1 : Axis == "d|Z" ? 2 : -1;
        if (U.Channel == 3) {
            Take.Camera[U.Slot] = Curve;
        } else if (a >= 0) {
            KFCurve **Slots = U.Channel == 0 ? Take.Translation : U.Channel == 1 ? Take.Rotation : Take.Scaling;
            Slots[a] = Curve;
        }
    }
    // Both ids were found in Models when the link was noted, so these lookups add no empty
    // entries.
    for (const auto &T : Targets) Models[T.first].Node->Target = Models[T.second].Node;

    if (const FbxRecord *Settings = Doc.Root.Find("GlobalSettings")) {
        const Properties P(Settings);
        KFbxGlobalTimeSettings &Time = Scene.TimeSettings;
        const int64_t Mode = P.Int("TimeMode", KTime::eDEFAULT_MODE);
        // A mode outside the known range falls back to the default before it is cast to the enum.
        Time.Mode = Mode >= 0 && Mode <= KTime::eFRAMES59dot94 ? KTime::ETimeMode(Mode) : KTime::eDEFAULT_MODE;
        Time.CustomFrameRate = P.Double("CustomFrameRate", 0.0);
        Time.DefaultSpan.Start.Set(P.Int("TimeSpanStart", 0));
        Time.DefaultSpan.Stop.Set(P.Int("TimeSpanStop", 0));
    }
    return true;
}

} // namespace

// Gives null when memory runs out, which the nothrow form of new allows; callers must check for
// it.
KFbxSdkManager *KFbxSdkManager::CreateKFbxSdkManager() { return new (std::nothrow) KFbxSdkManager(); }

// The manager frees itself, so neither it nor anything it owns, such as importers, may be used
// afterwards.
void KFbxSdkManager::DestroyKFbxSdkManager() { delete this; }

// ReaderId is written only on success. The ids are those Import uses to choose between the two
// parsers.
bool KFbxIOPluginRegistry::DetectFileFormat(const void *Bytes, size_t Size, int &ReaderId) const {
    if (FbxDocument::IsBinary(Bytes, Size)) {
        ReaderId = BinaryReader;
        return true;
    }
    if (FbxDocument::IsAscii(Bytes, Size)) {
        ReaderId = AsciiReader;
        return true;
    }
    return false;
}

// The text must match exactly. A null or unknown description gives -1, the same negative value
// that makes Import detect the format from the data.
int KFbxIOPluginRegistry::FindReaderIDByDescription(const char *Description) const {
    for (int i = 0; i < 2; i++) {
        if (Description != nullptr && std::strcmp(Description, ReaderDescriptions[i]) == 0) return i;
    }
    return -1;
}

// One registry serves the whole program. It is made on the first call and never freed by the
// caller.
KFbxIOPluginRegistry *KFbxIOPluginRegistryAccessor::Get() {
    static KFbxIOPluginRegistry Registry;
    return &Registry;
}

// The manager owns the importer, so the returned pointer must not be deleted and ends with the
// manager.
KFbxImporter *KFbxImporter::Create(KFbxSdkManager *Manager, const char *Name) {
    if (Manager == nullptr) return nullptr;
    KFbxImporter *Importer = Manager->Own(std::make_unique<KFbxImporter>());
    Importer->Name = Name != nullptr ? Name : "";
    return Importer;
}

// Only the pointer and length are kept, so the caller's buffer must stay alive and unchanged until
// Import returns. A failed call leaves an earlier binding in place.
bool KFbxImporter::Initialize(const void *Data, size_t Length) {
    if (Data == nullptr || Length == 0) {
        Error = "no data";
        return false;
    }
    Bytes = Data;
    Size = Length;
    Error.clear();
    return true;
}

bool KFbxImporter::Import(KFbxScene *Scene) {
    if (Scene == nullptr || Bytes == nullptr) {
        Error = "nothing to import";
        return false;
    }
    // Clearing comes before detection and parsing, so a failed import leaves an empty scene and
    // not the previous contents.
    Scene->Clear();
    // A negative Format asks for detection. A set one is taken at its word, and any value but the
    // ASCII reader's goes to the binary parser.
    int Reader = Format;
    if (Reader < 0 && !KFbxIOPluginRegistryAccessor::Get()->DetectFileFormat(Bytes, Size, Reader)) {
        Error = "not an FBX file";
        return false;
    }
    try {
        FbxDocument Doc;
        const bool Parsed = Reader == AsciiReader ? Doc.ParseAscii(Bytes, Size) : Doc.ParseBinary(Bytes, Size);
        if (!Parsed) {
            Error = Doc.Error;
            return false;
        }
        // The document ends with this block. That is possible because the scene keeps copies of
        // names and values, or arrays swapped out of the records, and no pointers to the records
        // themselves.
        BuildScene(Doc, *Scene);
    } catch (const std::bad_alloc &) {
        // Memory can run out halfway through BuildScene, so the half-built scene is cleared before
        // the failure is reported.
        Scene->Clear();
        Error = "out of memory";
        return false;
    }
    return true;
}

} // namespace fbxsdk_2006_11_1
