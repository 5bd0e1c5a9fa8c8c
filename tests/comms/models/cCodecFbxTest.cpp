/*
 * Checks the import of FBX scenes as models, animations and camera tracks. FbxRigTest decodes a
 * Blender file from disk and compares it with a text file of expected bones, vertices and joint
 * positions. The tests around KitScene skip the file reader: they build a small scene in memory
 * and call single import steps or a whole scene conversion. FbxBadFileTest writes damaged or
 * extreme files as bytes, runs the full codecs on them, and checks both what survives and what is
 * logged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "comms/core/cFile.h"
#include "comms/models/cAnim.h"
#include "comms/models/cCamera.h"
#include "comms/models/cCodecFbx.h"
#include "comms/models/cModel.h"
#include "comms/platform/cLog.h"
#include "tests/support/FbxBuilder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

using namespace comms;
using namespace pelmtest::fbx;

namespace {

// The length is passed explicitly because binary FBX data contains zero bytes. The name matters
// too, as import errors quote it.
void Load(const std::string &Bytes, const char *Name, cFile *File) { File->Copy(Bytes.data(), int(Bytes.size()), Name); }

// What make_blender_rig.py wrote beside the file.
struct RigExpected {
    int Fps = 0;
    std::vector<std::pair<std::string, std::string>> Bones; // name, parent ("-" for none)
    std::vector<cVec3> Vertices;
    std::map<int, std::map<std::string, cVec3>> Heads; // frame, bone
};

// Reads one record per line, chosen by its first word; other words are ignored. A file that cannot
// be opened gives an empty result, which SetUp catches through the bone count.
RigExpected ReadExpected(const std::string &Path) {
    RigExpected e;
    std::ifstream In(Path);
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream s(Line);
        std::string Kind;
        s >> Kind;
        if (Kind == "fps") {
            s >> e.Fps;
        } else if (Kind == "bone") {
            std::string a, b;
            s >> a >> b;
            e.Bones.push_back({a, b});
        } else if (Kind == "vertex") {
            cVec3 v;
            s >> v.x >> v.y >> v.z;
            e.Vertices.push_back(v);
        } else if (Kind == "head") {
            int f;
            std::string b;
            cVec3 v;
            s >> f >> b >> v.x >> v.y >> v.z;
            // Frame numbers are kept as written, starting at 1, while cAnim::Frames starts at 0.
            e.Heads[f][b] = v;
        }
    }
    return e;
}

// Compares each axis on its own, so the tolerance is a box around b rather than a distance.
bool Near(const cVec3 &a, const cVec3 &b, float Tolerance) {
    return std::fabs(a.x - b.x) <= Tolerance && std::fabs(a.y - b.y) <= Tolerance && std::fabs(a.z - b.z) <= Tolerance;
}

class FbxRigTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string Folder = pelmtest::SourceDir() + "/tests/data/fbx/";
        Bytes = pelmtest::ReadFile(Folder + "blender34_rig.fbx");
        Expected = ReadExpected(Folder + "blender34_rig.expected");
        // A fatal failure in SetUp keeps the test body from running, so the tests need not check
        // for missing data themselves.
        ASSERT_FALSE(Bytes.empty());
        ASSERT_EQ(Expected.Bones.size(), 4u);
        Load(Bytes, "rig.fbx", &File);
    }
    std::string Bytes;
    RigExpected Expected;
    cFile File;
};

TEST_F(FbxRigTest, ModelHasEveryBoneAsJointAndTheMeshInBindPose) {
    cModel Model;
    cCodecFbxModel Codec;
    ASSERT_TRUE(Codec.Decode(File, &Model));
    EXPECT_FALSE(Model.IsStatic);
    ASSERT_EQ(Model.Joints.Count(), int(Expected.Bones.size()));
    for (int j = 0; j < Model.Joints.Count(); j++) {
        EXPECT_STREQ(Model.Joints[j].Name.ToCharPtr(), Expected.Bones[size_t(j)].first.c_str());
        const int p = Model.Joints[j].Parent;
        // A root has a negative parent, which must not be used as an index; it is compared with
        // the "-" of the expected file.
        EXPECT_EQ(p < 0 ? std::string("-") : std::string(Model.Joints[p].Name.ToCharPtr()), Expected.Bones[size_t(j)].second);
    }
    // Every expected vertex is a model vertex and the other way round.
    int Vertices = 0;
    for (int m = 0; m < Model.Meshes.Count(); m++) {
        for (int k = 0; k < Model.Meshes[m].AnimVertices.Count(); k++) {
            const cVertex::Anim &v = Model.Meshes[m].AnimVertices[k];
            Vertices++;
            bool Found = false;
            for (const cVec3 &e : Expected.Vertices) Found = Found || Near(v.Pos, e, 1e-4f);
            EXPECT_TRUE(Found) << v.Pos.x << " " << v.Pos.y << " " << v.Pos.z;
            // Holds for the weights of one vertex whatever the number of joints that move it.
            EXPECT_NEAR(v.Weights.x + v.Weights.y + v.Weights.z + v.Weights.w, 1.0f, 1e-5f);
        }
    }
    // The model may hold more vertices than the list, since one position can appear in several
    // vertices. That is why the two sets are compared by position in both directions and not by
    // index.
    EXPECT_GE(Vertices, int(Expected.Vertices.size()));
    for (const cVec3 &e : Expected.Vertices) {
        bool Found = false;
        for (int m = 0; m < Model.Meshes.Count(); m++) {
            for (int k = 0; k < Model.Meshes[m].AnimVertices.Count(); k++) Found = Found || Near(Model.Meshes[m].AnimVertices[k].Pos, e, 1e-4f);
        }
        EXPECT_TRUE(Found);
    }
}

TEST_F(FbxRigTest, AnimationFollowsTheBonesOfTheModel) {
    cModel Model;
    cAnim Anim;
    ASSERT_TRUE(cCodecFbxModel().Decode(File, &Model));
    ASSERT_TRUE(cCodecFbxAnim().Decode(File, &Anim));
    EXPECT_EQ(Anim.Fps, Expected.Fps);
    ASSERT_EQ(Anim.Frames.Count(), 24);
    // Joint j of the animation must be joint j of the model, with the same name and parent,
    // because frames hold joints by index and carry no names.
    ASSERT_EQ(Anim.Hierarchies.Count(), Model.Joints.Count());
    for (int j = 0; j < Model.Joints.Count(); j++) {
        EXPECT_STREQ(Anim.Hierarchies[j].Name.ToCharPtr(), Model.Joints[j].Name.ToCharPtr());
        EXPECT_EQ(Anim.Hierarchies[j].Parent, Model.Joints[j].Parent);
    }
    for (const auto &Frame : Expected.Heads) {
        // Frame 1 of the expected file is entry 0 here.
        const cList<cAnim::FrameJoint> &Joints = Anim.Frames[Frame.first - 1];
        ASSERT_EQ(Joints.Count(), Anim.Hierarchies.Count());
        for (int j = 0; j < Joints.Count(); j++) {
            // at() throws for a bone the expected file does not list, so a wrong name fails the
            // test instead of comparing with a zero vector.
            const cVec3 &Want = Frame.second.at(Anim.Hierarchies[j].Name.ToCharPtr());
            EXPECT_TRUE(Near(Joints[j].Pos, Want, 1e-4f))
                << "frame " << Frame.first << " joint " << j << ": " << Joints[j].Pos.x << " " << Joints[j].Pos.y << " " << Joints[j].Pos.z;
        }
    }
}

TEST_F(FbxRigTest, CamerasNamedWithFramesBecomeShots) {
    cCamera Track;
    ASSERT_TRUE(cCodecFbxCamera().Decode(File, &Track));
    EXPECT_EQ(Track.Fps, 24);
    ASSERT_EQ(Track.Cameras.Count(), 2);
    EXPECT_STREQ(Track.Cameras[0].Name.ToCharPtr(), "Cam_1_10");
    EXPECT_EQ(Track.Cameras[0].StartFrame, 1);
    // Both numbers in the name count as part of the shot: 1 to 10 is ten frames, and 5 to 5 is
    // one.
    EXPECT_EQ(Track.Cameras[0].Frames.Count(), 10);
    EXPECT_STREQ(Track.Cameras[1].Name.ToCharPtr(), "Main_5_5");
    EXPECT_EQ(Track.Cameras[1].StartFrame, 5);
    EXPECT_EQ(Track.Cameras[1].Frames.Count(), 1);
    EXPECT_GT(Track.Cameras[0].Frames[0].Fov, 0.0f);
}

} // namespace

namespace {

using namespace fbxsdk_2006_11_1;

// A scene built in memory, for the import steps that work on a scene.
struct KitScene {
    // Builds scenes piece by piece. Nodes and meshes are created through the manager, while
    // attributes, skins, clusters and curves are handed to the scene, which keeps them alive. The
    // raw pointers given out therefore must not be used after the KitScene is gone.
    KitScene() : Manager(KFbxSdkManager::CreateKFbxSdkManager()), Scene(KFbxScene::Create(Manager, "")) {}
    ~KitScene() { Manager->DestroyKFbxSdkManager(); }
    template <class A> A *Own(std::unique_ptr<A> a) {
        // Taken before the move, which leaves a empty.
        A *Raw = a.get();
        Scene->Objects.push_back(std::move(a));
        return Raw;
    }
    // A null Parent puts the node directly under the scene's root, and a null Attribute leaves it
    // without one.
    KFbxNode *Node(const char *Name, KFbxNode *Parent, KFbxNodeAttribute *Attribute) {
        KFbxNode *n = KFbxNode::Create(Manager, Name);
        (Parent != nullptr ? Parent : Scene->GetRootNode())->AddChild(n);
        if (Attribute != nullptr) n->AddNodeAttribute(Attribute);
        return n;
    }
    KFbxNode *Limb(const char *Name, KFbxNode *Parent) { return Node(Name, Parent, Own(std::make_unique<KFbxSkeleton>())); }
    // One triangle at (0,0,0), (1,0,0), (0,1,0).
    KFbxMesh *Triangle() {
        KFbxMesh *m = KFbxMesh::Create(Manager, "");
        m->InitControlPoints(3);
        m->ControlPoints[1][0] = 1.0;
        m->ControlPoints[2][1] = 1.0;
        m->BeginPolygon();
        for (int i = 0; i < 3; i++) m->AddPolygon(i);
        m->EndPolygon();
        return m;
    }
    // Binds the three points of a Triangle fully to Link, which may be null to build a cluster
    // without a node. The cluster is returned so that a test can change its indices or matrices
    // before the import.
    KFbxCluster *Skin(KFbxMesh *Mesh, KFbxNode *Link, KFbxCluster::ELinkMode Mode = KFbxCluster::eNORMALIZE) {
        KFbxSkin *s = Own(std::make_unique<KFbxSkin>());
        KFbxCluster *c = Own(std::make_unique<KFbxCluster>());
        c->Link = Link;
        c->LinkMode = Mode;
        c->Indices = {0, 1, 2};
        c->Weights = {1.0, 1.0, 1.0};
        s->Clusters.push_back(c);
        Mesh->Deformers.push_back(s);
        return c;
    }
    // Times and Values are parallel, one value for each key. The returned pointer stays valid when
    // more curves are added, because the list holds pointers and growing it does not move the
    // curves.
    KFCurve *Curve(std::vector<int64_t> Times, std::vector<float> Values) {
        Scene->Curves.push_back(std::make_unique<KFCurve>());
        Scene->Curves.back()->Times = std::move(Times);
        Scene->Curves.back()->Values = std::move(Values);
        return Scene->Curves.back().get();
    }
    void Takes(std::vector<std::string> Names) { Scene->TakeNames = std::move(Names); }

    // Manager must stay declared before Scene: members are initialised in this order, and Scene is
    // created from Manager.
    KFbxSdkManager *Manager;
    KFbxScene *Scene;
};

constexpr int64_t Second = KTime::UnitsPerSecond;

// The expected numbers follow from two steps. Weights are divided by the total of the listed
// influences, unknown names included, and the largest one kept then takes whatever the others
// leave of 1. In the first row B has 0.3 but gets 1 - 0.25 - 0.2 - 0.15 = 0.4. In the second, B
// keeps 0.1 and A gets 0.9. In the third, 2 of 8 gives C 0.25 and D the remaining 0.75.
TEST(FbxWeights, KeepTheFourLargestKnownJointsSummingToOne) {
    struct Row {
        const char *Why;
        std::vector<std::pair<const char *, float>> Values;
        cVec4 Indices, Weights;
    } Rows[] = {
        {"five influences keep the four largest", {{"A", 0.1f}, {"B", 0.3f}, {"C", 0.2f}, {"D", 0.25f}, {"E", 0.15f}},
         cVec4(1, 3, 2, 4), cVec4(0.4f, 0.25f, 0.2f, 0.15f)},
        {"influences naming no joint are skipped", {{"X", 0.5f}, {"Y", 0.3f}, {"A", 0.1f}, {"B", 0.1f}}, cVec4(0, 1, 0, 0),
         cVec4(0.9f, 0.1f, 0, 0)},
        {"two influences are normalised", {{"C", 2.0f}, {"D", 6.0f}}, cVec4(3, 2, 0, 0), cVec4(0.75f, 0.25f, 0, 0)},
        {"no influence gives zeros", {}, cVec4(0, 0, 0, 0), cVec4(0, 0, 0, 0)},
    };
    cModel Model;
    // The order fixes the expected indices: A is 0 and E is 4.
    for (const char *Name : {"A", "B", "C", "D", "E"}) {
        cModel::Joint j;
        j.Name = Name;
        Model.Joints.Add(j);
    }
    for (const Row &r : Rows) {
        cCodecFbxModel_Args Args;
        // One entry for one control point. A row without values leaves its list empty, which must
        // still succeed.
        Args.JointValues.SetCount(1, cList<cCodecFbxModel_Args::JointValue>());
        for (const auto &v : r.Values) {
            cCodecFbxModel_Args::JointValue jv;
            jv.Name = v.first;
            jv.Weight = v.second;
            Args.JointValues[0].Add(jv);
        }
        cList<cVec4> Indices, Weights;
        ASSERT_TRUE(cCodecFbxModel_FillWeights(&Indices, &Weights, Model, Args)) << r.Why;
        const cVec4 &i = Indices[0], &w = Weights[0];
        EXPECT_TRUE(i.x == r.Indices.x && i.y == r.Indices.y && i.z == r.Indices.z && i.w == r.Indices.w) << r.Why;
        EXPECT_NEAR(w.x, r.Weights.x, 1e-6f) << r.Why;
        EXPECT_NEAR(w.y, r.Weights.y, 1e-6f) << r.Why;
        EXPECT_NEAR(w.z, r.Weights.z, 1e-6f) << r.Why;
        EXPECT_NEAR(w.w, r.Weights.w, 1e-6f) << r.Why;
        // Without influences there is nothing to share out, so the sum stays 0 and is not checked.
        if (!r.Values.empty()) EXPECT_NEAR(w.x + w.y + w.z + w.w, 1.0f, 1e-6f) << r.Why;
    }
}

TEST(FbxWeights, AJointIndexPast255IsRefused) {
    cModel Model;
    // Only the last joint gets the name the weight refers to, so the lookup ends at index 299,
    // above the 255 that fits in 8 bits.
    Model.Joints.SetCount(300, cModel::Joint());
    Model.Joints[299].Name = "Last";
    cCodecFbxModel_Args Args;
    Args.JointValues.SetCount(1, cList<cCodecFbxModel_Args::JointValue>());
    cCodecFbxModel_Args::JointValue v;
    v.Name = "Last";
    v.Weight = 1.0f;
    Args.JointValues[0].Add(v);
    cList<cVec4> Indices, Weights;
    EXPECT_FALSE(cCodecFbxModel_FillWeights(&Indices, &Weights, Model, Args));
}

TEST(FbxSkin, BindMatricesByLinkMode) {
    struct Row {
        const char *Why;
        KFbxCluster::ELinkMode Mode;
        bool Linked;
        int JointValues; // on control point 0
        bool Identity;
    } Rows[] = {
        {"additive link mode gives identity bind matrices", KFbxCluster::eADDITIVE, true, 1, true},
        {"total-one link mode gives identity bind matrices", KFbxCluster::eTOTAL1, true, 1, true},
        {"a cluster linked to no node adds nothing", KFbxCluster::eNORMALIZE, false, 0, true},
        {"normalize mode moves a point by its link", KFbxCluster::eNORMALIZE, true, 1, false},
    };
    for (const Row &r : Rows) {
        KitScene k;
        KFbxNode *Bone = k.Limb("Bone", nullptr);
        KFbxMesh *Mesh = k.Triangle();
        k.Node("Mesh", nullptr, Mesh);
        KFbxCluster *c = k.Skin(Mesh, r.Linked ? Bone : nullptr, r.Mode);
        // The bone moved by 5 along X since binding: its bind pose differs from its link matrix.
        KFbxXMatrix Moved;
        Moved.SetT(KFbxVector4{{5.0, 0.0, 0.0, 1.0}});
        c->TransformLink = Moved;
        // No stored poses, so the bind position has to come from the cluster's own matrices.
        cList<KFbxPose *> Poses;
        cCodecFbxModel_Args Args;
        const KFbxXMatrix MeshMatrix;
        // Both calls work on the same Args, and the checks below look at what they leave together.
        // The first one also validates the cluster, so its result is checked before going on.
        ASSERT_TRUE(cCodecFbxModel_Cluster(MeshMatrix, Mesh, Mesh->GetControlPoints(), Poses, &Args)) << r.Why;
        cCodecFbxModel_ComputeClusterDeformationBindPose(MeshMatrix, Mesh, Mesh->GetControlPoints(), Poses, &Args);
        // One matrix for each control point, present even when the cluster has no link and moves
        // nothing.
        ASSERT_EQ(Args.BindMatrices.Count(), 3) << r.Why;
        EXPECT_EQ(Args.JointValues[0].Count(), r.JointValues) << r.Why;
        // Bone stands at the origin while its link matrix is 5 along X. Without that difference
        // normalize mode would give identity as well, and the rows could not be told apart.
        EXPECT_EQ(Args.BindMatrices[0] == cMat4::Identity, r.Identity) << r.Why;
    }
}

TEST(FbxSkin, AClusterIndexOutsideTheMeshFailsIt) {
    KitScene k;
    KFbxNode *Bone = k.Limb("Bone", nullptr);
    KFbxMesh *Mesh = k.Triangle();
    k.Node("Mesh", nullptr, Mesh);
    // The triangle has points 0 to 2, so 3 is the first index that does not exist.
    k.Skin(Mesh, Bone)->Indices = {0, 1, 3};
    cList<KFbxPose *> Poses;
    cCodecFbxModel_Args Args;
    EXPECT_FALSE(cCodecFbxModel_Cluster(KFbxXMatrix(), Mesh, Mesh->GetControlPoints(), Poses, &Args));
}

// Counts static and animated vertices together, so a test can ask how much geometry was loaded
// without knowing which kind the model has.
int VertexCount(const cModel &m) {
    int n = 0;
    for (int i = 0; i < m.Meshes.Count(); i++) n += m.Meshes[i].StaticVertices.Count() + m.Meshes[i].AnimVertices.Count();
    return n;
}

TEST(FbxModel, JointsDecideWhichMeshesLoad) {
    struct Row {
        const char *Why;
        bool Limb;         // a limb node under the root
        bool LimbUnderMesh; // a limb node under the plain mesh's node
        bool Static;
        int Joints, Vertices;
    } Rows[] = {
        {"a scene with joints keeps only skinned meshes", true, false, false, 1, 3},
        {"a scene without joints keeps only unskinned meshes", false, false, true, 0, 3},
        {"a limb under a mesh node is no joint", false, true, true, 0, 3},
    };
    for (const Row &r : Rows) {
        KitScene k;
        KFbxNode *Null = k.Node("Empty", nullptr, k.Own(std::make_unique<KFbxNodeAttribute>(KFbxNodeAttribute::eNULL)));
        // Without a limb the cluster links to the empty node. The second mesh thus stays skinned
        // in each row, and only the presence of joints changes.
        KFbxNode *Bone = r.Limb ? k.Limb("Bone", nullptr) : Null;
        KFbxMesh *Plain = k.Triangle();
        KFbxNode *PlainNode = k.Node("Plain", nullptr, Plain);
        // The search for joints must not go down through a mesh node, so this limb leaves the
        // model static with no joints.
        if (r.LimbUnderMesh) k.Limb("Inner", PlainNode);
        KFbxMesh *Skinned = k.Triangle();
        k.Node("Skinned", nullptr, Skinned);
        k.Skin(Skinned, Bone);
        cModel Model;
        cCodecFbxModel_GetModel(k.Scene, &Model);
        EXPECT_EQ(Model.IsStatic, r.Static) << r.Why;
        ASSERT_EQ(Model.Joints.Count(), r.Joints) << r.Why;
        if (r.Joints > 0) EXPECT_EQ(Model.Joints[0].Parent, -1) << "a limb under the root is a root joint";
        // The scene has two triangles, 6 corners in all. A count of 3 means exactly one mesh was
        // kept, and IsStatic tells which kind.
        EXPECT_EQ(VertexCount(Model), r.Vertices) << r.Why;
    }
}

// Each mesh's normals turn with its own node, even where an earlier mesh already left an
// equal normal in the raw mesh.
TEST(FbxModel, StaticNormalsTurnWithTheirOwnNode) {
    struct Row {
        const char *Why;
        bool AFirst;    // an unturned mesh A with the same normal before B
        double ScaleZ;  // B's scaling along z; -1 mirrors it
        cVec3 Expected; // B's normal
    } Rows[] = {
        {"B alone, turned 90 degrees about x", false, 1.0, cVec3(0, -1, 0)},
        {"B turned after an unturned A", true, 1.0, cVec3(0, -1, 0)},
        {"B mirrored and turned, alone", false, -1.0, cVec3(0, 1, 0)},
        {"B mirrored and turned after A", true, -1.0, cVec3(0, 1, 0)},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        KitScene k;
        // One triangle facing +z, its normal given per control point.
        auto Facing = [&] {
            KFbxMesh *m = k.Triangle();
            m->CreateLayer();
            KFbxLayerElementNormal *N = k.Manager->CreateKFbxLayerElementNormal("");
            N->MappingMode = KFbxLayerElement::eBY_CONTROL_POINT;
            N->ReferenceMode = KFbxLayerElement::eDIRECT;
            // The fourth component is 0 because a normal is a direction, which a node's
            // translation must not move.
            N->Direct.assign(3, KFbxVector4{{0.0, 0.0, 1.0, 0.0}});
            m->GetLayer(0)->SetNormals(N);
            return m;
        };
        if (r.AFirst) k.Node("A", nullptr, Facing());
        KFbxNode *B = k.Node("B", nullptr, Facing());
        // Moved away along x, so that B's corners are told from A's by position.
        B->Props.T = KFbxVector4{{10.0, 0.0, 0.0, 1.0}};
        // A turn of 90 degrees about x takes +z to -y, hence (0, -1, 0). With z mirrored first,
        // the normal is -z and ends at +y.
        B->Props.R = KFbxVector4{{90.0, 0.0, 0.0, 1.0}};
        B->Props.S = KFbxVector4{{1.0, 1.0, r.ScaleZ, 1.0}};
        cModel Model;
        cCodecFbxModel_GetModel(k.Scene, &Model);
        int FromA = 0, FromB = 0;
        for (int i = 0; i < Model.Meshes.Count(); i++) {
            for (const cVertex::Bump &v : Model.Meshes[i].StaticVertices) {
                // A's corners lie at x 0 and 1, B's at 10 and 11, so 5 separates them.
                if (v.Pos.x < 5.0f) {
                    FromA++;
                    EXPECT_TRUE(Near(v.Normal, cVec3(0, 0, 1), 1e-6f)) << v.Normal.x << " " << v.Normal.y << " " << v.Normal.z;
                } else {
                    FromB++;
                    EXPECT_TRUE(Near(v.Normal, r.Expected, 1e-6f)) << v.Normal.x << " " << v.Normal.y << " " << v.Normal.z;
                }
            }
        }
        // The corner counts make sure the loop above really compared something; with no vertices
        // loaded its checks would pass unseen.
        EXPECT_EQ(FromA, r.AFirst ? 3 : 0);
        EXPECT_EQ(FromB, 3);
    }
}

TEST(FbxModel, AJointWhoseParentIsNoJointIsARoot) {
    KitScene k;
    // A skeleton node of type eROOT does not become a joint itself. Hip therefore becomes joint 0
    // without a parent, and Knee, whose parent is Hip, points to 0.
    KFbxNode *Top = k.Node("Top", nullptr, k.Own(std::make_unique<KFbxSkeleton>(KFbxSkeleton::eROOT)));
    KFbxNode *Hip = k.Limb("Hip", Top);
    k.Limb("Knee", Hip);
    cModel Model;
    cCodecFbxModel_GetModel(k.Scene, &Model);
    ASSERT_EQ(Model.Joints.Count(), 2);
    EXPECT_EQ(Model.Joints[0].Parent, -1);
    EXPECT_EQ(Model.Joints[1].Parent, 0);
}

// Both ends of a span are sampled, so 10 frame lengths give 11 frames and 3 give 4. The curve
// rises one unit a frame, which makes the last X equal to the index of the last frame.
TEST(FbxAnim, TakesSpansAndFrameRates) {
    struct Row {
        const char *Why;
        KTime::ETimeMode Mode;
        bool TakeInfo; // else the time line's default span
        int Fps, Frames;
        float LastX;
    } Rows[] = {
        {"a span of 10 frames at 30 fps gives 11 from the last take", KTime::eFRAMES30, true, 30, 11, 10.0f},
        {"without take information the default span is used", KTime::eFRAMES30, false, 30, 4, 3.0f},
        {"29.97 fps stores 30", KTime::eNTSC_FULL_FRAME, true, 30, 11, 10.0f},
    };
    for (const Row &r : Rows) {
        KitScene k;
        k.Takes({"First", "Second"});
        k.Scene->TimeSettings.Mode = r.Mode;
        // The span is measured in frames of the row's own mode, so 29.97 also covers ten whole
        // frames although the stored rate is rounded to 30.
        const int64_t Frame = KTime::GetFrameLength(r.Mode, 0.0);
        if (r.TakeInfo) k.Scene->TakeInfos.push_back({"Second", {KTime(0), KTime(10 * Frame)}});
        k.Scene->TimeSettings.DefaultSpan = {KTime(0), KTime(3 * Frame)};
        KFbxNode *Bone = k.Limb("Bone", nullptr);
        // A node's takes are matched by position with the scene's take names, so it needs one
        // entry for each of the two.
        Bone->Takes.resize(2);
        // One unit a frame in the last take; the first take would hold the bone still at 100.
        Bone->Takes[0].Translation[0] = k.Curve({0}, {100.0f});
        Bone->Takes[1].Translation[0] = k.Curve({0, 100 * Frame}, {0.0f, 100.0f});
        cAnim Anim;
        ASSERT_TRUE(cCodecFbxAnim_GetAnim(k.Scene, &Anim)) << r.Why;
        EXPECT_EQ(Anim.Fps, r.Fps) << r.Why;
        ASSERT_EQ(Anim.Frames.Count(), r.Frames) << r.Why;
        ASSERT_EQ(Anim.Frames[r.Frames - 1].Count(), 1) << r.Why;
        EXPECT_NEAR(Anim.Frames[r.Frames - 1][0].Pos.x, r.LastX, 1e-4f) << r.Why;
    }
}

// A scene without takes is a failure for an animation, while the camera import below accepts it
// and returns an empty track.
TEST(FbxAnim, NoTakeAnswersFalse) {
    KitScene k;
    cAnim Anim;
    EXPECT_FALSE(cCodecFbxAnim_GetAnim(k.Scene, &Anim));
}

KFbxNode *AddCamera(KitScene &k, const char *Name) { return k.Node(Name, nullptr, k.Own(std::make_unique<KFbxCamera>())); }

TEST(FbxCameras, NamesGiveFramesSortedIgnoringCase) {
    KitScene k;
    // Cam1 and Cam_5 lack the two frame numbers and are passed over. Late_9_3 has both, so it is
    // listed and dropped later. In plain byte order Beta would come before alpha, as capitals sort
    // first.
    for (const char *Name : {"Beta_10_40", "Cam1", "alpha_1_9", "Cam_5", "Late_9_3"}) AddCamera(k, Name);
    cList<cCodecFbxCamera_Camera> List;
    cCodecFbxCamera_FillCameras(k.Scene, &List);
    ASSERT_EQ(List.Count(), 3);
    EXPECT_STREQ(List[0].Name.ToCharPtr(), "alpha_1_9");
    EXPECT_STREQ(List[1].Name.ToCharPtr(), "Beta_10_40");
    EXPECT_EQ(List[1].FirstFrame, 10);
    EXPECT_EQ(List[1].LastFrame, 40);
    // Added only now because GetCamera gives no shots for a scene without takes; listing the
    // cameras by name does not need one.
    k.Takes({"Take"});
    cCamera Track;
    ASSERT_TRUE(cCodecFbxCamera_GetCamera(k.Scene, &Track));
    ASSERT_EQ(Track.Cameras.Count(), 2) << "a first frame above the last gives no shot";
    EXPECT_EQ(Track.Cameras[0].Frames.Count(), 9);
    // 10 to 40 with both ends included is 31 frames.
    EXPECT_EQ(Track.Cameras[1].Frames.Count(), 31);
}

TEST(FbxCameras, NoTakesGiveNoCamerasAndTrue) {
    KitScene k;
    AddCamera(k, "Cam_1_10");
    cCamera Track;
    EXPECT_TRUE(cCodecFbxCamera_GetCamera(k.Scene, &Track));
    EXPECT_EQ(Track.Cameras.Count(), 0);
}

TEST(FbxCameras, AtThirtyFpsFrameThirtyIsSampledAt990Ms) {
    KitScene k;
    k.Takes({"Take"});
    k.Scene->TimeSettings.Mode = KTime::eFRAMES30;
    KFbxNode *Cam = AddCamera(k, "Shot_30_30");
    Cam->Takes.resize(1);
    Cam->Takes[0].Translation[0] = k.Curve({0, Second}, {0.0f, 1000.0f}); // one unit a millisecond
    cCamera Track;
    ASSERT_TRUE(cCodecFbxCamera_GetCamera(k.Scene, &Track));
    EXPECT_EQ(Track.Fps, 30);
    ASSERT_EQ(Track.Cameras.Count(), 1);
    ASSERT_EQ(Track.Cameras[0].Frames.Count(), 1);
    // Frame times are whole milliseconds: 1000 / 30 is cut to 33, and 30 * 33 is 990. Exact time
    // would put the camera at 1000.
    EXPECT_NEAR(Track.Cameras[0].Frames[0].Pos.x, 990.0f, 1e-2f);
}

TEST(FbxCameras, WithoutTargetTheCameraLooksAlongItsLocalX) {
    struct Row {
        const char *Why;
        double TurnY; // degrees about Y
        cVec3 Looking;
    } Rows[] = {
        {"unturned it looks along +X", 0.0, cVec3(1, 0, 0)},
        {"turned a quarter about Y it looks along -Z", 90.0, cVec3(0, 0, -1)},
    };
    for (const Row &r : Rows) {
        KitScene k;
        k.Takes({"Take"});
        KFbxNode *Cam = AddCamera(k, "Shot_0_0");
        Cam->Props.R[1] = r.TurnY;
        // The interest point stays on +X in both rows. In the turned row the expected -Z shows
        // that the direction comes from the node's rotation and not from this fixed point.
        static_cast<KFbxCamera *>(Cam->GetNodeAttribute())->Interest = KFbxVector4{{5.0, 0.0, 0.0, 1.0}};
        cCamera Track;
        ASSERT_TRUE(cCodecFbxCamera_GetCamera(k.Scene, &Track)) << r.Why;
        ASSERT_EQ(Track.Cameras.Count(), 1) << r.Why;
        const cMat3 m = Track.Cameras[0].Frames[0].Orient.ToMat3();
        // Rows are right, up and backwards.
        EXPECT_NEAR(-m.m[2][0], r.Looking.x, 1e-5f) << r.Why;
        EXPECT_NEAR(-m.m[2][1], r.Looking.y, 1e-5f) << r.Why;
        EXPECT_NEAR(-m.m[2][2], r.Looking.z, 1e-5f) << r.Why;
        EXPECT_NEAR(m.m[1][1], 1.0f, 1e-5f) << r.Why << ": up follows local Y";
    }
}

} // namespace

namespace {

// Files a reader must refuse in part, quickly and with a log line.
class FbxBadFileTest : public pelmtest::LogCaptureTest {
protected:
    // A skinned triangle under a chain of Joints limb nodes; the cluster links the last one.
    static std::string SkinnedFile(int Joints, std::vector<int64_t> Indexes) {
        // Indexes are the control points the cluster names, so a test can pass ones the triangle
        // lacks. Joints must be at least 1, or there is no limb to link the cluster to.
        SceneMaker s(true);
        int64_t Parent = 0, Last = 0;
        // Each limb becomes the parent of the next, so Last ends as the deepest one, with the
        // highest joint index.
        for (int j = 0; j < Joints; j++) Parent = Last = s.Model("J" + std::to_string(j), "LimbNode", Parent);
        MeshData m;
        m.Vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
        // FBX marks the last corner of a polygon by storing -(index + 1), so -3 closes the
        // triangle with point 2.
        m.Polygons = {0, 1, -3};
        const int64_t Geo = s.Mesh(s.Model("Body", "Mesh", 0), m);
        // One weight for each index keeps the cluster's two arrays the same length, so that a bad
        // index is the only thing wrong with it.
        const std::vector<double> Weights(Indexes.size(), 1.0);
        s.Objects.Children.push_back(Rec("Deformer", {L(900001), S(std::string("Skin\0\1Deformer", 15)), S("Skin")}));
        // The name and class are joined by the bytes 0 and 1. The length has to be given, as a
        // plain C string would end at the zero: 1 + 2 + 11 is 14.
        s.Objects.Children.push_back(Rec("Deformer", {L(900002), S(std::string("C\0\1SubDeformer", 14)), S("Cluster")},
                                         {Rec("Indexes", {Ints(Indexes)}), Rec("Weights", {Doubles(Weights)})}));
        // Each connection names the child first: the skin belongs to the mesh, the cluster to the
        // skin, and the last limb to the cluster.
        s.Connect("OO", 900001, Geo);
        s.Connect("OO", 900002, 900001);
        s.Connect("OO", Last, 900002);
        return s.File();
    }
    // One take of frames 0 to 10 at the time mode, with a camera and a limb node.
    static std::string TimedFile(const char *Camera, int TimeMode, double CustomRate) {
        // The take ends a third of a second after 0, which is frame 10 at 30 frames a second.
        // CustomRate is written in any case but concerns only the eCUSTOM mode.
        SceneMaker s(true);
        s.Model(Camera, "Camera", 0);
        s.Model("Bone", "LimbNode", 0);
        s.Objects.Children.push_back(
            Rec("AnimationStack", {L(900003), S(std::string("Take\0\1AnimStack", 15)), S("")},
                {Rec("Properties70", {},
                     {Rec("P", {S("LocalStart"), S("KTime"), S("Time"), S(""), L(0)}),
                      Rec("P", {S("LocalStop"), S("KTime"), S("Time"), S(""), L(KTime::UnitsPerSecond / 3)})})}));
        // Taken after the objects were added. The global settings go into this document, so it is
        // written out directly instead of through s.File().
        FbxRecord Doc = s.Document();
        Doc.Children.push_back(Rec("GlobalSettings", {},
                                   {Rec("Properties70", {},
                                        {PropInt("TimeMode", TimeMode),
                                         Rec("P", {S("CustomFrameRate"), S("double"), S("Number"), S(""), D(CustomRate)})})}));
        return WriteBinary(Doc);
    }
    // In the engine's log or the FBX layer's.
    static bool Logged(const char *Text) {
        for (const std::string &Line : Lines) {
            if (Line.find(Text) != std::string::npos) return true;
        }
        return cLog::GetLog().find(Text) != std::string::npos;
    }
};

TEST_F(FbxBadFileTest, AClusterIndexOutsideTheMeshDropsTheMesh) {
    cFile File;
    Load(SkinnedFile(1, {0, 1, 7}), "bad_cluster.fbx", &File);
    cModel Model;
    // Decode still succeeds: the bad cluster costs the mesh its place, but the joint is kept.
    ASSERT_TRUE(cCodecFbxModel().Decode(File, &Model));
    EXPECT_EQ(Model.Joints.Count(), 1);
    EXPECT_EQ(VertexCount(Model), 0);
    EXPECT_TRUE(Logged("skin cluster names a missing control point"));
}

TEST_F(FbxBadFileTest, ASkinOfMoreThan256JointsIsRefused) {
    cFile File;
    // The cluster links the last limb of the chain, joint 299, which an 8-bit index cannot hold.
    // The joints themselves load, and only the mesh is left out.
    Load(SkinnedFile(300, {0, 1, 2}), "many_joints.fbx", &File);
    cModel Model;
    ASSERT_TRUE(cCodecFbxModel().Decode(File, &Model));
    EXPECT_EQ(Model.Joints.Count(), 300);
    EXPECT_EQ(VertexCount(Model), 0);
    EXPECT_TRUE(Logged("does not fit the 8-bit joint indices"));
}

TEST_F(FbxBadFileTest, ACameraAskingForBillionsOfFramesIsLeftOut) {
    cFile File;
    // Two billion still fits in an int, so the name parses as a valid range and the refusal has to
    // come from the number of frames.
    Load(TimedFile("Cam_0_2000000000", KTime::eFRAMES30, 0.0), "cam.fbx", &File);
    cCamera Track;
    ASSERT_TRUE(cCodecFbxCamera().Decode(File, &Track));
    EXPECT_EQ(Track.Cameras.Count(), 0);
    EXPECT_TRUE(Logged("camera \"Cam_0_2000000000\" is left out"));
    cAnim Anim;
    // The same file still gives its animation, frames 0 to 10, so the refused camera does not
    // spoil the rest.
    ASSERT_TRUE(cCodecFbxAnim().Decode(File, &Anim));
    EXPECT_EQ(Anim.Frames.Count(), 11);
}

TEST_F(FbxBadFileTest, ACustomFrameRateOfZeroIsRefused) {
    cFile File;
    // With a rate of 0 no frame length can be worked out. Unlike the oversized camera, this fails
    // the whole Decode, for the animation and for the cameras.
    Load(TimedFile("Cam_0_10", KTime::eCUSTOM, 0.0), "rate.fbx", &File);
    cAnim Anim;
    EXPECT_FALSE(cCodecFbxAnim().Decode(File, &Anim));
    EXPECT_EQ(Anim.Frames.Count(), 0);
    EXPECT_TRUE(Logged("the animation is not read"));
    cCamera Track;
    EXPECT_FALSE(cCodecFbxCamera().Decode(File, &Track));
    EXPECT_EQ(Track.Cameras.Count(), 0);
    EXPECT_TRUE(Logged("the cameras are not read"));
}

TEST_F(FbxBadFileTest, BytesThatAreNoSceneAreLogged) {
    cFile File;
    Load("not an fbx file at all", "junk.fbx", &File);
    cModel Model;
    EXPECT_FALSE(cCodecFbxModel().Decode(File, &Model));
    EXPECT_TRUE(Logged("Unable to import file \"junk.fbx\""));
    // An empty file is reported differently from one with unreadable content: it fails at opening,
    // not at import. The name is set by hand because Load is not used here.
    cFile Empty;
    Empty.SetName("empty.fbx");
    cCamera Track;
    EXPECT_FALSE(cCodecFbxCamera().Decode(Empty, &Track));
    EXPECT_TRUE(Logged("Unable to open file \"empty.fbx\""));
}

} // namespace
