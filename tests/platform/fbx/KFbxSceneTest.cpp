/*
 * Checks the importer from FBX bytes to scene: node transforms and hierarchy, mesh layers,
 * textures, triangulation, reader ids and errors. Most tests describe a scene with SceneMaker,
 * pass its file through the fixture's Import and examine the nodes that come back. The fixture
 * diverts the log hook into g_Warnings for the length of a test, so that tests can also require a
 * warning. Broken input is expected to cost as little as possible: a bad mesh is dropped while its
 * node and the other models stay, and an endless or overlong parent chain is cut off.
 */
#include <gtest/gtest.h>

#include "comms/core/cCoreHooks.h"
#include "platform/fbx/KFbxImporter.h"
#include "tests/support/FbxBuilder.h"

#include <cmath>
#include <string>
#include <vector>

using namespace pelmtest::fbx;
using namespace fbxsdk_2006_11_1;

namespace {

// Global because the log hook is a plain function pointer and cannot carry the fixture. SetUp
// empties it before each test.
std::vector<std::string> g_Warnings;
void CatchLine(comms::cLogLevel Level, const char *Text) {
    if (Level == comms::cLogLevel::Warning) g_Warnings.push_back(Text);
}

// Imports the bytes; the scene lives as long as the fixture's manager.
class SceneTest : public testing::Test {
protected:
    // The old hook is saved before it is replaced, and the manager is created after that, so
    // warnings from its creation are caught as well.
    void SetUp() override {
        m_Saved = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = CatchLine;
        g_Warnings.clear();
        Manager = KFbxSdkManager::CreateKFbxSdkManager();
    }
    // The manager goes first, while the hook is still diverted; then the saved hook returns for
    // the tests that follow.
    void TearDown() override {
        Manager->DestroyKFbxSdkManager();
        comms::cCoreHooks::LogLine = m_Saved;
    }
    // Initialize gets a pointer and a size, so the bytes are copied into Keep, where they outlast
    // the caller's temporary string. The importer and the scene are made through Manager and are
    // not deleted here. A failed step is reported but does not stop the function.
    KFbxScene *Import(const std::string &Bytes) {
        Keep.push_back(Bytes);
        KFbxImporter *Importer = KFbxImporter::Create(Manager, "");
        int Reader = -1;
        EXPECT_TRUE(KFbxIOPluginRegistryAccessor::Get()->DetectFileFormat(Keep.back().data(), Keep.back().size(), Reader));
        Importer->SetFileFormat(Reader);
        KFbxScene *Scene = KFbxScene::Create(Manager, "");
        EXPECT_TRUE(Importer->Initialize(Keep.back().data(), Keep.back().size()));
        EXPECT_TRUE(Importer->Import(Scene)) << Importer->GetLastErrorString();
        return Scene;
    }
    // (x, y, z) through the node's global transform.
    static std::vector<double> Apply(const KFbxMatrix &m, double x, double y, double z) {
        std::vector<double> r(3);
        // The point is a row vector multiplied from the left, so row 3 of the matrix holds the
        // translation.
        for (int c = 0; c < 3; c++) r[size_t(c)] = x * m.Get(0, c) + y * m.Get(1, c) + z * m.Get(2, c) + m.Get(3, c);
        return r;
    }

    KFbxSdkManager *Manager = nullptr;
    std::vector<std::string> Keep;

private:
    void (*m_Saved)(comms::cLogLevel, const char *) = nullptr;
};

// A unit square with one polygon. The closing index -4 stands for vertex 3, as ~(-4) = 3.
MeshData Quad() {
    MeshData m;
    m.Vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    m.Polygons = {0, 1, 2, -4};
    return m;
}

// The tolerance absorbs rounding, since the cosine of 90 degrees does not come out as exactly
// zero. A size mismatch leaves this helper but not the test that called it.
void ExpectNear(const std::vector<double> &Got, const std::vector<double> &Want) {
    ASSERT_EQ(Got.size(), Want.size());
    for (size_t i = 0; i < Got.size(); i++) EXPECT_NEAR(Got[i], Want[i], 1e-9) << "component " << i;
}

} // namespace

TEST_F(SceneTest, GlobalTransformFollowsTheWholeChain) {
    // The points are chosen so that a wrong order gives a different result. With order XYZ, (0, 1,
    // 0) turns about x to (0, 0, 1) and then about y to (1, 0, 0); with YXZ the turn about y
    // leaves it alone and the turn about x gives (0, 0, 1). For the rotation pivot, (2, 0, 0) less
    // the pivot is (1, 0, 0), turns to (0, 1, 0) and moves back to (1, 1, 0).
    struct Row {
        const char *Why;
        std::vector<FbxRecord> Props;
        std::vector<double> Point, Want;
    } Rows[] = {
        {"translation", {Prop3("Lcl Translation", 1, 2, 3)}, {1, 1, 1}, {2, 3, 4}},
        {"rotation about z", {Prop3("Lcl Rotation", 0, 0, 90)}, {1, 0, 0}, {0, 1, 0}},
        {"x then y (order XYZ)", {Prop3("Lcl Rotation", 90, 90, 0)}, {0, 1, 0}, {1, 0, 0}},
        {"y then x (order YXZ)", {Prop3("Lcl Rotation", 90, 90, 0), PropInt("RotationOrder", 3)}, {0, 1, 0}, {0, 0, 1}},
        {"scaling before rotation", {Prop3("Lcl Scaling", 2, 1, 1), Prop3("Lcl Rotation", 0, 0, 90)}, {1, 0, 0}, {0, 2, 0}},
        {"pre-rotation after rotation", {Prop3("PreRotation", 0, 0, 90), Prop3("Lcl Rotation", 90, 0, 0)}, {0, 1, 0}, {0, 0, 1}},
        {"post-rotation undone before rotation", {Prop3("PostRotation", 0, 0, 90)}, {0, 1, 0}, {1, 0, 0}},
        {"rotation pivot", {Prop3("RotationPivot", 1, 0, 0), Prop3("Lcl Rotation", 0, 0, 90)}, {2, 0, 0}, {1, 1, 0}},
        {"scaling pivot", {Prop3("ScalingPivot", 1, 0, 0), Prop3("Lcl Scaling", 3, 3, 3)}, {2, 0, 0}, {4, 0, 0}},
        {"offsets", {Prop3("RotationOffset", 1, 0, 0), Prop3("ScalingOffset", 0, 1, 0)}, {0, 0, 0}, {1, 1, 0}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        SceneMaker s(true);
        s.Model("N", "Null", 0, r.Props);
        KFbxScene *Scene = Import(s.File());
        ASSERT_EQ(Scene->GetRootNode()->GetChildCount(), 1);
        // The parent id 0 given to Model puts the node directly below the scene's root.
        KFbxNode *Node = Scene->GetRootNode()->GetChild(0);
        ExpectNear(Apply(Node->GetGlobalFromDefaultTake(), r.Point[0], r.Point[1], r.Point[2]), r.Want);
    }
}

TEST_F(SceneTest, NodesKeepTheirHierarchyAttributesAndParentTransforms) {
    SceneMaker s(false);
    const int64_t Parent = s.Model("Parent", "Mesh", 0, {Prop3("Lcl Translation", 10, 0, 0)});
    s.Mesh(Parent, Quad());
    const int64_t Child = s.Model("Child", "Mesh", Parent, {Prop3("Lcl Rotation", 0, 0, 90)});
    s.Mesh(Child, Quad());
    s.Model("Bone", "LimbNode", Child);
    s.Model("Cam", "Camera", 0, {Prop3("GeometricTranslation", 1, 2, 3)});
    KFbxScene *Scene = Import(s.File());
    KFbxNode *Root = Scene->GetRootNode();
    ASSERT_EQ(Root->GetChildCount(), 2);
    KFbxNode *P = Root->GetChild(0);
    EXPECT_STREQ(P->GetName(), "Parent");
    ASSERT_NE(P->GetMesh(), nullptr);
    ASSERT_EQ(P->GetChildCount(), 1);
    KFbxNode *C = P->GetChild(0);
    EXPECT_EQ(C->GetParent(), P);
    // The child's own rotation comes first and takes (1, 0, 0) to (0, 1, 0); the parent's
    // translation then adds 10 in x.
    ExpectNear(Apply(C->GetGlobalFromDefaultTake(), 1, 0, 0), {10, 1, 0});
    ASSERT_EQ(C->GetChildCount(), 1);
    EXPECT_EQ(C->GetChild(0)->GetNodeAttribute()->GetAttributeType(), KFbxNodeAttribute::eSKELETON);
    KFbxNode *Cam = Root->GetChild(1);
    EXPECT_EQ(Cam->GetNodeAttribute()->GetAttributeType(), KFbxNodeAttribute::eCAMERA);
    // A camera has a node attribute as well, so GetMesh must look at its type and not just at its
    // presence.
    EXPECT_EQ(Cam->GetMesh(), nullptr);
    EXPECT_EQ(Cam->GetGeometricTranslation()[2], 3.0);
}

TEST_F(SceneTest, MeshElementsAndTexturesOnMaterialProperties) {
    SceneMaker s(true);
    const int64_t Model = s.Model("M", "Mesh", 0);
    MeshData m;
    m.Vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0};
    // A triangle 0, 1, 2 and a quad 1, 4, 2, 3, seven corners in all. Hence the seven UV indices
    // and the 21 normal components below.
    m.Polygons = {0, 1, -3, 1, 4, 2, -4};
    m.UVs = {0, 0, 1, 0, 1, 1};
    m.UVIndex = {0, 1, 2, 2, 1, 0, 1};
    m.Normals = std::vector<double>(21, 0.0);
    // One index per polygon into the model's materials in the order they are added: the triangle
    // uses B and the quad uses A.
    m.Materials = {1, 0};
    m.MaterialLayerName = "set";
    s.Mesh(Model, m);
    const int64_t A = s.Material("A", Model), B = s.Material("B", Model);
    s.Texture("a_diffuse.png", A, "DiffuseColor");
    s.Texture("b_spec.png", B, "SpecularColor");
    s.Texture("b_bump.png", B, "Bump");
    s.Texture("b_normal.png", B, "NormalMap");
    KFbxScene *Scene = Import(s.File());
    KFbxMesh *Mesh = Scene->GetRootNode()->GetChild(0)->GetMesh();
    ASSERT_NE(Mesh, nullptr);
    ASSERT_EQ(Mesh->GetPolygonCount(), 2);
    EXPECT_EQ(Mesh->GetPolygonSize(1), 4);
    EXPECT_EQ(Mesh->GetPolygonVertex(1, 3), 3);
    EXPECT_EQ(Mesh->GetTextureUVCount(), 3);
    // Corner 2 of the quad is the sixth corner of the mesh, behind the three of the triangle, and
    // the sixth UV index is 0.
    EXPECT_EQ(Mesh->GetTextureUVIndex(1, 2), 0);
    KFbxLayer *Layer = Mesh->GetLayer(0);
    KFbxLayerElementMaterial *Mat = Layer->GetMaterials();
    ASSERT_NE(Mat, nullptr);
    EXPECT_STREQ(Mat->GetName(), "set");
    EXPECT_EQ(Mat->GetMappingMode(), KFbxLayerElement::eBY_POLYGON);
    ASSERT_EQ(Mat->GetDirectArray().size(), 2u);
    EXPECT_STREQ(Mat->GetDirectArray()[1]->GetName(), "B");
    // Textures hang on materials in the file but are read per polygon here. The diffuse texture
    // belongs to A, which only polygon 1 uses, so its index list is -1, 0; the textures of B give
    // 0, -1.
    struct Channel {
        KFbxLayerElement::ELayerElementType Type;
        const char *File;
        std::vector<int> Index; // per polygon; -1 where its material has none
    } Channels[] = {{KFbxLayerElement::eDIFFUSE_TEXTURES, "a_diffuse.png", {-1, 0}},
                    {KFbxLayerElement::eSPECULAR_TEXTURES, "b_spec.png", {0, -1}},
                    {KFbxLayerElement::eBUMP_TEXTURES, "b_bump.png", {0, -1}},
                    {KFbxLayerElement::eNORMALMAP_TEXTURES, "b_normal.png", {0, -1}}};
    for (const Channel &c : Channels) {
        SCOPED_TRACE(c.File);
        KFbxLayerElementTexture *T = Layer->GetTextures(c.Type);
        ASSERT_NE(T, nullptr);
        ASSERT_EQ(T->GetDirectArray().size(), 1u);
        EXPECT_STREQ(T->GetDirectArray()[0]->GetFileName(), c.File);
        EXPECT_EQ(T->GetIndexArray(), c.Index);
    }
}

TEST_F(SceneTest, MeshesWithIndicesOutsideTheirArraysAreLeftOut) {
    struct Row {
        const char *Why;
        // Takes a sound mesh and damages it. The lambdas capture nothing, so they convert to a
        // plain function pointer.
        void (*Spoil)(MeshData &);
    } Rows[] = {
        {"polygon vertex past the control points", [](MeshData &m) { m.Polygons = {0, 1, -5}; }},
        {"last polygon not closed", [](MeshData &m) { m.Polygons = {0, 1, 2}; }},
        {"UV index past the UVs", [](MeshData &m) { m.UVIndex = {0, 1, 2, 3}; }},
        {"UV index negative", [](MeshData &m) { m.UVIndex = {0, -1, 0, 0}; }},
        {"too few UV indices", [](MeshData &m) { m.UVIndex = {0, 1}; }},
        {"direct normals shorter than the corners", [](MeshData &m) { m.Normals.resize(9); }},
        {"normals by control point, too few", [](MeshData &m) { m.NormalMapping = "ByVertice", m.Normals.resize(9); }},
        {"material index past the materials", [](MeshData &m) { m.Materials = {1}; }},
        {"material index negative", [](MeshData &m) { m.Materials = {-1}; }},
        {"no material index for the polygon", [](MeshData &m) { m.Materials.clear(), m.Materials.push_back(0), m.MaterialMapping = "ByPolygon", m.Polygons = {0, 1, -3, 1, 2, -4}; }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        g_Warnings.clear();
        // The sound start: a quad with 3 UVs, 4 UV indices, 4 normals of 3 components and material
        // 0. The limits follow from that: UV index 3 and material index 1 are each one too far,
        // and 9 normal components cover just 3 of the 4 corners.
        MeshData m = Quad();
        m.UVs = {0, 0, 1, 0, 1, 1};
        m.UVIndex = {0, 1, 2, 2};
        m.Normals = std::vector<double>(12, 0.5);
        m.Materials = {0};
        r.Spoil(m);
        SceneMaker s(true);
        const int64_t Bad = s.Model("Bad", "Mesh", 0);
        s.Mesh(Bad, m);
        s.Material("only", Bad);
        // A second, intact model in the same file shows that the fault stays with the mesh that
        // has it.
        const int64_t Good = s.Model("Good", "Mesh", 0);
        s.Mesh(Good, Quad());
        KFbxScene *Scene = Import(s.File());
        ASSERT_EQ(Scene->GetRootNode()->GetChildCount(), 2);
        // The node survives without its mesh, so the hierarchy keeps its shape.
        EXPECT_EQ(Scene->GetRootNode()->GetChild(0)->GetMesh(), nullptr);
        EXPECT_NE(Scene->GetRootNode()->GetChild(1)->GetMesh(), nullptr) << "the rest of the scene loads";
        // Exactly one warning is expected, and it has to name the model so that a user can find
        // it.
        ASSERT_EQ(g_Warnings.size(), 1u);
        EXPECT_NE(g_Warnings[0].find("\"Bad\""), std::string::npos) << g_Warnings[0];
    }
}

TEST_F(SceneTest, TriangulationCarriesCornerAndPolygonData) {
    SceneMaker s(true);
    const int64_t Model = s.Model("M", "Mesh", 0);
    MeshData m;
    m.Vertices = {0, 0, 0, 1, 0, 0, 2, 1, 0, 1, 2, 0, 0, 1, 0, 5, 5, 5};
    m.Polygons = {0, 1, 2, 3, -5, 5, -1}; // a pentagon and a two-corner polygon
    // No UVIndex is given, so the seven UVs belong to the corners directly. Like the normals
    // below, each holds its corner number in the first component, so a value read back tells which
    // corner it came from.
    m.UVs = {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
    m.Normals.resize(21);
    for (int i = 0; i < 7; i++) m.Normals[size_t(3 * i)] = i;
    m.Materials = {1, 0};
    s.Mesh(Model, m);
    s.Material("A", Model);
    s.Material("B", Model);
    KFbxScene *Scene = Import(s.File());
    KFbxNode *Node = Scene->GetRootNode()->GetChild(0);
    KFbxGeometryConverter *Converter = KFbxGeometryConverter::Create(Manager, "");
    ASSERT_TRUE(Converter->TriangulateInPlace(Node));
    KFbxMesh *Mesh = Node->GetMesh();
    // The pentagon gives 5 - 2 = 3 triangles, and the polygon with two corners gives none.
    ASSERT_EQ(Mesh->GetPolygonCount(), 3);
    // The triangles fan out from the first corner. The pentagon's vertex numbers equal its corner
    // numbers, so this one table serves for positions, UVs and normals.
    const int Fan[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    for (int p = 0; p < 3; p++) {
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(Mesh->GetPolygonVertex(p, i), Fan[p][i]);
            EXPECT_EQ(Mesh->GetTextureUV()[Mesh->GetTextureUVIndex(p, i)][0], Fan[p][i]) << "direct UVs follow their corners";
            KFbxVector4 n;
            EXPECT_TRUE(Mesh->GetPolygonVertexNormal(p, i, n));
            EXPECT_EQ(n[0], Fan[p][i]);
        }
        // All three triangles inherit material 1 from the pentagon; a 0 here would have come from
        // the dropped polygon.
        EXPECT_EQ(Mesh->GetLayer(0)->GetMaterials()->GetIndexArray()[size_t(p)], 1) << "polygon data follows";
    }
    EXPECT_FALSE(Converter->TriangulateInPlace(Scene->GetRootNode())) << "the root has no mesh";
}

TEST_F(SceneTest, ReaderIdsAndImportFailures) {
    KFbxIOPluginRegistry *Registry = KFbxIOPluginRegistryAccessor::Get();
    // The ids double as arguments to SetFileFormat, which is how the binary reader is forced onto
    // text below.
    EXPECT_EQ(Registry->FindReaderIDByDescription("FBX binary (*.fbx)"), 0);
    EXPECT_EQ(Registry->FindReaderIDByDescription("FBX ascii (*.fbx)"), 1);
    EXPECT_EQ(Registry->FindReaderIDByDescription("nothing"), -1);
    int Id = -1;
    const std::string Text = "hello";
    EXPECT_FALSE(Registry->DetectFileFormat(Text.data(), Text.size(), Id));
    // The binary reader on text fails with its reason and leaves the scene with its root.
    KFbxImporter *Importer = KFbxImporter::Create(Manager, "");
    KFbxScene *Scene = KFbxScene::Create(Manager, "");
    Importer->SetFileFormat(0);
    // Initialize accepts the bytes without judging their format; the mismatch comes out in Import.
    ASSERT_TRUE(Importer->Initialize(Text.data(), Text.size()));
    EXPECT_FALSE(Importer->Import(Scene));
    EXPECT_STREQ(Importer->GetLastErrorString(), "not a binary FBX file");
    ASSERT_NE(Scene->GetRootNode(), nullptr);
    EXPECT_EQ(Scene->GetRootNode()->GetChildCount(), 0);
    EXPECT_FALSE(Importer->Initialize(nullptr, 0));
}

TEST_F(SceneTest, ConnectionCyclesAndDeepChainsStayBounded) {
    SceneMaker s(true);
    // Two models that name each other as parent never reach the root.
    s.Connections.Children.clear();
    const int64_t A = s.Model("A", "Null", 0), B = s.Model("B", "Null", 0);
    // Removes the links to the root that were made with the models, so that the two below are the
    // only ones A and B have.
    s.Connections.Children.clear();
    s.Connect("OO", A, B);
    s.Connect("OO", B, A);
    int64_t Parent = 0;
    // Each model becomes the parent of the next, and the first hangs below the root because Parent
    // starts at 0.
    for (int i = 0; i < 600; i++) Parent = s.Model("chain", "Null", Parent);
    KFbxScene *Scene = Import(s.File());
    KFbxNode *Root = Scene->GetRootNode();
    // The chain is the root's only child: A and B, reachable only from each other, do not appear.
    ASSERT_EQ(Root->GetChildCount(), 1);
    int Depth = 0;
    for (KFbxNode *n = Root->GetChild(0); n != nullptr; n = n->GetChild(0)) Depth++;
    // Of the 600 links in the chain 512 remain, and the cut has to leave a warning.
    EXPECT_EQ(Depth, 512);
    EXPECT_FALSE(g_Warnings.empty());
}
