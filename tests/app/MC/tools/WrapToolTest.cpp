// The wrap deformation: the bend and twist of single points, the frame built from the axis
// points, the preview on a voxel bar and its child layers, the slider rule, discarding, the
// segment matrices and applying, with separate instances too; and an applied bend against
// OpenVDB's level set of the previewed display mesh.
#include "app/MC/tools/WrapTool.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/reflection/BaseClass.h"
#include "tests/app/MC/CellSoup.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/MergeMeshes.h"
#include "tests/app/MC/MeshDistance.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// The axis points that the services below hand to the wrap tool. They are read through lambdas, so
// a test moves the axis by assigning them; SetUp brings back the z axis through the origin.
cVec3 g_Start(0, 0, 0), g_End(0, 0, 1);
bool g_LeftDown = false;

// Scene fixture with a recording renderer in place of a real one. The axis points and the left
// button come from the globals above, so previews run without a gizmo or mouse.
class Wrap : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        g_Start = {0, 0, 0};
        g_End = {0, 0, 1};
        g_LeftDown = false;
        cVoxelTool_Services::AxisStart = [] { return g_Start; };
        cVoxelTool_Services::AxisEnd = [] { return g_End; };
        cVoxel_Services::KeyDown = [](int Code) { return Code == 1 && g_LeftDown; };
    }
    void TearDown() override {
        // The scene goes first, while the renderer it may still use is there. The instance pointer
        // is cleared last because m_Stub dies with the fixture.
        VoxTreeScene::TearDown();
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
    }
    RecordingStub m_Stub;
};

// A bar 2 x HalfLength long on x, 8 thick, centred on (0, 14, 0) in object space, meshed.
VolumeObject *AddBar(VoxTreeBranch *Parent, const char *Name, int HalfLength = 32) {
    VoxTreeBranch *b = Parent->Add(Name, false, &cMat4::Identity);
    VolumeObject *o = b->Vob;
    VOCellCash c;
    for (int z = -8; z <= 8; z++) {
        for (int y = 4; y <= 24; y++) {
            for (int x = -HalfLength - 4; x <= HalfLength + 4; x++) {
                // Distance to the nearest face, positive inside: 4 at (0, 14, 0), 1 at (31, 14, 0)
                // with the default length and -2 at (0, 20, 0). ToDensity turns it into a sample,
                // and samples of zero are not written.
                const float d = std::min({float(HalfLength - std::abs(x)), 4.0f - std::fabs(y - 14.0f),
                                          4.0f - std::fabs(float(z))});
                if (const uint16_t v = ToDensity(d)) {
                    o->SetPreciseValue(x, y, z, v, c);
                }
            }
        }
    }
    MeshAll(*o);
    o->UpdateMesh(false);
    DropBackups(*o);
    return o;
}

// Every vertex of every cell, in cell order.
std::vector<MCVertex> Vertices(VolumeObject &o, bool Reference = false) {
    // Reference picks the kept copy RefVerts in place of the current vertices. The order follows
    // the cell table, so two calls can be compared index by index as long as the cells stay the
    // same.
    std::vector<MCVertex> Out;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if (const VolumeCellAttrib *a = (*p)->Attrib) {
            const DynArray<MCVertex> &v = Reference ? a->RefVerts : a->Verts;
            Out.insert(Out.end(), v.ToPtr(), v.ToPtr() + v.Count());
        }
    }
    return Out;
}

bool SameBytes(const std::vector<MCVertex> &a, const std::vector<MCVertex> &b) {
    // Bit for bit, with no tolerance. The empty case is answered before memcmp, since data() of an
    // empty vector may be null.
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(MCVertex)) == 0);
}

// A frame by hand: centre at the origin, U, V, W the axes x, y, z, the extent [-L/2, L/2].
void HandFrame(WrapToolParams &w, float L) {
    w.RangeMin = -L / 2;
    w.RangeMax = L / 2;
}

float Near(const cVec3 &a, const cVec3 &b) { return (a - b).Length(); }

} // namespace

TEST(WrapTransform, PointsOfTheBendAndTwist) {
    // With L = 64 the coordinate along the extent gives t: 16 / 64 = 0.25. For the bend this is
    // -360 + 0.75 * 360 = -90 degrees, and y = 10 becomes the radius, hence (0, -10, 0). For the
    // twist a quarter of 360 turns (5, 0) into (0, 5).
    const float L = 64;
    const float Ln2 = std::log(2.0f);
    struct Row {
        const char *Why;
        int Type;
        float StepScale, TwistAngle;
        cVec3 p, Expected;
    } Rows[] = {
        // Default angles: t = x / L in [-0.5, 0.5] becomes -360 .. 0 degrees.
        {"bend: the middle lies half a turn round", WrapToolParams::Bend, 1, 0, {0, 10, 3}, {-10, 0, 3}},
        {"bend: the near end a whole turn", WrapToolParams::Bend, 1, 0, {-32, 10, 3}, {10, 0, 3}},
        {"bend: the far end meets it", WrapToolParams::Bend, 1, 0, {32, 10, 3}, {10, 0, 3}},
        {"bend: a quarter", WrapToolParams::Bend, 1, 0, {16, 10, 0}, {0, -10, 0}},
        {"bend grows by s^t: 2^0.5 at the far end", WrapToolParams::Bend, 2, 0, {32, 10, 0},
         {10 * std::sqrt(2.0f), 0, 0}},
        {"bend grows by s^t: 2^-0.5 at the near end", WrapToolParams::Bend, 2, 0, {-32, 10, 2},
         {10 / std::sqrt(2.0f), 0, 2 / std::sqrt(2.0f)}},
        {"twist: a quarter turn at t = 0.25", WrapToolParams::Twist, 1, 360, {5, 0, 16}, {0, 5, 16}},
        {"twist without growth keeps the axial place", WrapToolParams::Twist, 1, 180, {5, 0, -32}, {0, -5, -32}},
        {"twist: (s^t - 1) / ln s of the length along the axis", WrapToolParams::Twist, 2, 0, {4, 2, 32},
         {4 * std::sqrt(2.0f), 2 * std::sqrt(2.0f), (std::sqrt(2.0f) - 1) / Ln2 * L}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        WrapToolParams w;
        HandFrame(w, L);
        w.WrapType = r.Type;
        w.StepScale = r.StepScale;
        w.TwistAngle = r.TwistAngle;
        EXPECT_LT(Near(w.Transform(r.p), r.Expected), 1e-3f);
    }
}

// A scale of zero has no usable logarithm and would flatten the segment matrices. Zero is
// therefore taken as MinStepScale, and the results must be equal to the last bit, not merely
// close.
TEST(WrapTransform, StepScaleZeroActsAsTheSmallestScale) {
    for (int Type : {int(WrapToolParams::Bend), int(WrapToolParams::Twist)}) {
        WrapToolParams a, b;
        HandFrame(a, 64);
        HandFrame(b, 64);
        a.WrapType = b.WrapType = Type;
        a.StepScale = 0;
        b.StepScale = WrapToolParams::MinStepScale;
        a.WrapSegments = b.WrapSegments = 3;
        const cVec3 p(7, 9, 11);
        const cVec3 q = a.Transform(p);
        EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z));
        EXPECT_EQ(Near(q, b.Transform(p)), 0.0f);
        VolumeObject o;
        DynArray<cMat4, 15> Ma, Mb;
        a.CollectTransforms(&o, Ma);
        b.CollectTransforms(&o, Mb);
        ASSERT_EQ(Ma.Count(), 3);
        for (int k = 0; k < 3; k++) {
            cMat4 Inv;
            EXPECT_TRUE(cMat4::Invert(Ma[k], &Inv)) << "segment " << k;
            EXPECT_TRUE(cMat4::Equals(Ma[k], Mb[k], 0.0f));
        }
    }
}

TEST(WrapTransform, EmptyExtentMovesNothing) {
    // Fresh parameters have not measured an object, so there is no length to divide by and the
    // point comes back exactly.
    WrapToolParams w;
    const cVec3 p(3, 4, 5);
    EXPECT_EQ(Near(w.Transform(p), p), 0.0f);
}

// The images of two points show what a segment does: the centre gives its shift, and the step from
// there to the image of centre + U gives turn and scale. For the bend with s = 2, step 5 and j = 2
// the scale is 4 and the shift 5 * (4 - 1) / ln 2, about 21.6.
TEST(WrapTransform, SegmentMatricesContinueTheBendAndTheTwist) {
    const float L = 64;
    struct Row {
        const char *Why;
        int Type;
        float StepScale, ForwardStep, TwistAngle;
        int Segment;
        cVec3 Centre, Unit; // images of the frame's centre and of centre + U
    } Rows[] = {
        {"segment 0 is the object's own place", WrapToolParams::Bend, 1, 0, 0, 0, {0, 0, 0}, {1, 0, 0}},
        {"bend of 4 segments: a quarter turn each", WrapToolParams::Bend, 1, 0, 0, 1, {0, 0, 0}, {0, 1, 0}},
        {"forward step: j x step along the axis", WrapToolParams::Bend, 1, 5, 0, 2, {0, 0, 10}, {-1, 0, 10}},
        {"growth: scaled by s^j, moved (s^j - 1) / ln s steps", WrapToolParams::Bend, 2, 5, 0, 2,
         {0, 0, 5 * 3 / std::log(2.0f)}, {-4, 0, 5 * 3 / std::log(2.0f)}},
        {"twist: one length and one twist per segment", WrapToolParams::Twist, 1, 0, 30, 3, {0, 0, 3 * L},
         {0, 1, 3 * L}},
        {"twist with growth: (s^i - 1) L / ln s", WrapToolParams::Twist, 2, 0, 0, 1, {0, 0, L / std::log(2.0f)},
         {2, 0, L / std::log(2.0f)}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        WrapToolParams w;
        HandFrame(w, L);
        w.WrapType = r.Type;
        w.WrapSegments = 4;
        w.StepScale = r.StepScale;
        w.ForwardStep = r.ForwardStep;
        w.TwistAngle = r.TwistAngle;
        VolumeObject o;
        DynArray<cMat4, 15> M;
        w.CollectTransforms(&o, M);
        ASSERT_EQ(M.Count(), 4);
        EXPECT_LT(Near(cVec3::TransformCoordinate(cVec3(0, 0, 0), M[r.Segment]), r.Centre), 1e-3f);
        EXPECT_LT(Near(cVec3::TransformCoordinate(cVec3(1, 0, 0), M[r.Segment]), r.Unit), 1e-3f);
    }
}

// The mask says which wrap type a member belongs to: bit 1 for the bend, bit 2 for the twist. A
// member registered for both lands in both lists, and the lists are compared in registration
// order.
TEST(WrapTransform, MembersAndClassMasks) {
    WrapToolParams w;
    w.RegisterMembers();
    OneClassStorage *s = w.GetClassStorage();
    ASSERT_NE(s, nullptr);
    std::vector<std::string> Bend, Twist, All;
    for (int i = 0; i < s->Members.Count(); i++) {
        const OneClassMemberStorage *m = s->Members[i];
        All.push_back(m->Name);
        (m->Mask & 1 ? Bend : Twist).push_back(m->Name);
        if (m->Mask & 1 && m->Mask & 2) {
            Twist.push_back(m->Name);
        }
    }
    const std::vector<std::string> Common = {"WrapType", "PreviewImmediately", "MergeToSeparateInstances"};
    std::vector<std::string> ExpectBend = Common, ExpectTwist = Common;
    for (const char *n : {"WrapSegments", "StartAngle", "EndAngle", "ForwardStep", "StepScale", "SelfOverlap"}) {
        ExpectBend.push_back(n);
    }
    for (const char *n : {"WrapSegments", "TwistAngle", "StepScale", "SelfOverlap"}) {
        ExpectTwist.push_back(n);
    }
    EXPECT_EQ(Bend, ExpectBend);
    EXPECT_EQ(Twist, ExpectTwist);
    EXPECT_EQ(w.GetClassMask(), 1u);
    w.WrapType = WrapToolParams::Twist;
    EXPECT_EQ(w.GetClassMask(), 2u);
    w.WrapType = -1;
    EXPECT_EQ(w.GetClassMask(), 0u);
    const WrapToolParams Fresh;
    EXPECT_EQ(Fresh.ParamStamp, -1);
    EXPECT_EQ(Fresh.WrapSegments, 1);
    EXPECT_EQ(Fresh.StartAngle, -180.0f);
    EXPECT_EQ(Fresh.EndAngle, 180.0f);
    EXPECT_EQ(Fresh.StepScale, 1.0f);
}

// In every row U = W x up and V = W x U. For the axis along z and up +y that is z x y = -x and
// then z x -x = -y. When the axis runs along up, the first product vanishes, and another
// direction, z or y, takes the place of up.
TEST_F(Wrap, FrameFromTheAxisPointsAndItsFallbacks) {
    struct Row {
        const char *Why;
        cVec3 Start, End;
        cVec3 U, V, W;
    } Rows[] = {
        {"bar above an axis along z: up is +y", {0, 0, 0}, {0, 0, 5}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
        {"axis along the up direction y: falls back to W x z", {0, 0, 0}, {0, 3, 0}, {1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {"axis along the up direction x: falls back to W x y", {-100, 14, 0}, {-90, 14, 0}, {0, 0, 1}, {0, -1, 0},
         {1, 0, 0}},
    };
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        g_Start = r.Start;
        g_End = r.End;
        WrapToolParams w;
        w.Process(o, false, true);
        EXPECT_LT(Near(w.WrapCentre, r.Start), 1e-6f);
        EXPECT_LT(Near(w.AxisU, r.U), 1e-5f);
        EXPECT_LT(Near(w.AxisV, r.V), 1e-5f);
        EXPECT_LT(Near(w.AxisW, r.W), 1e-5f);
        EXPECT_LT(w.RangeMin, w.RangeMax);
        w.DiscardWrap(o);
    }
}

TEST_F(Wrap, AnObjectWithoutVerticesGetsAFrameButNoExtent) {
    VoxTreeBranch *b = RootVTree.Add("Empty", false, &cMat4::Identity);
    g_Start = {1, 2, 3};
    g_End = {1, 2, 9};
    WrapToolParams w;
    w.Process(b->Vob, false, true);
    EXPECT_LT(Near(w.WrapCentre, g_Start), 1e-6f);
    EXPECT_LT(Near(w.AxisU, cVec3(-1, 0, 0)), 1e-6f); // the centroid stands in at start + y
    // With no vertex to measure, the ends stay the wrong way round, which marks the extent as
    // empty.
    EXPECT_LT(w.RangeMax, w.RangeMin);
}

// The overlap is a percentage of the measured length, taken off evenly at both ends. 50 leaves 32
// of 64, so RangeMin moves up by 64 * 0.5 / 2 = 16; 100 leaves a length of zero and nothing to
// bend.
TEST_F(Wrap, SelfOverlapShrinksTheExtent) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    struct Row {
        float Overlap;
        float Share; // of the measured length that remains
    } Rows[] = {{0, 1}, {50, 0.5f}, {100, 0}};
    WrapToolParams Base;
    Base.Process(o, false, true);
    const float Length = Base.RangeMax - Base.RangeMin;
    EXPECT_NEAR(Length, 64.0f, 1.0f);
    Base.DiscardWrap(o);
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Overlap);
        WrapToolParams w;
        w.SelfOverlap = r.Overlap;
        w.Process(o, false, true);
        EXPECT_NEAR(w.RangeMax - w.RangeMin, Length * r.Share, 1e-3f);
        EXPECT_NEAR(w.RangeMin, Base.RangeMin + Length * (1 - r.Share) / 2, 1e-3f);
        const bool Untouched = SameBytes(Vertices(*o), Vertices(*o, true));
        EXPECT_EQ(Untouched, r.Overlap == 100) << "the display mesh moves exactly when the extent is not empty";
        w.DiscardWrap(o);
    }
}

TEST_F(Wrap, FullTurnBendOfABarMakesARing) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    const std::vector<MCVertex> Before = Vertices(*o);
    WrapToolParams w;
    w.Process(o, false, true);
    const std::vector<MCVertex> After = Vertices(*o);
    ASSERT_EQ(After.size(), Before.size());
    ASSERT_GT(After.size(), 1000u);
    // The axis is z through the origin: distances from it become the radius (y before), the
    // axial place stays, and the angles fill a whole turn.
    std::vector<int> Sectors(36, 0);
    float Worst = 0;
    for (size_t i = 0; i < After.size(); i++) {
        const cVec3 &p = After[i].Pos, &q = Before[i].Pos;
        // A vertex at height y over the axis must end at radius |y|, which the bar spans from
        // about 10 to 18, and keep its z. Worst gathers the largest miss of both, so one check
        // covers all vertices.
        Worst = std::max({Worst, std::fabs(std::hypot(p.x, p.y) - std::fabs(q.y)), std::fabs(p.z - q.z)});
        // atan2 gives -180 to 180 degrees; the shift makes it 0 to 360. Exactly 360 would be
        // sector 36, one past the end, so it is held at 35.
        const float Deg = std::atan2(p.y, p.x) * 180.0f / float(M_PI) + 180.0f;
        Sectors[std::min(35, int(Deg / 10.0f))]++;
        EXPECT_NEAR(After[i].Normal.Length(), 1.0f, 5e-3f) << "normalised with the fast square root";
    }
    EXPECT_LT(Worst, 1e-3f);
    EXPECT_EQ(std::count(Sectors.begin(), Sectors.end(), 0), 0) << "every 10 degrees of the turn holds vertices";
}

// The steps share one WrapToolParams and build on each other, so their order matters. A recomputed
// step must change both the stamp and the vertices, any other step neither. A dragged value waits
// until the button is released, unless the immediate preview is on.
TEST_F(Wrap, SliderRuleAndFingerprint) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    WrapToolParams w;
    struct Step {
        const char *Why;
        bool LeftDown, Immediately;
        float EndAngle;
        cVec3 End;
        bool Recomputed;
    } Steps[] = {
        {"held button, no immediate preview: nothing", true, false, 180, {0, 0, 1}, false},
        {"released: the first preview", false, false, 180, {0, 0, 1}, true},
        {"nothing changed: nothing", false, false, 180, {0, 0, 1}, false},
        {"slider dragged: nothing", true, false, 90, {0, 0, 1}, false},
        {"slider released: recomputed", false, false, 90, {0, 0, 1}, true},
        {"dragged with immediate preview: recomputed", true, true, 45, {0, 0, 1}, true},
        {"axis end point moved: recomputed", false, false, 45, {0, 0.2f, 1}, true},
    };
    int Stamp = w.ParamStamp;
    for (const Step &s : Steps) {
        SCOPED_TRACE(s.Why);
        g_LeftDown = s.LeftDown;
        w.PreviewImmediately = s.Immediately;
        w.EndAngle = s.EndAngle;
        g_End = s.End;
        const std::vector<MCVertex> Before = Vertices(*o);
        w.Process(o, true, false);
        EXPECT_EQ(w.ParamStamp != Stamp, s.Recomputed);
        EXPECT_EQ(!SameBytes(Before, Vertices(*o)), s.Recomputed);
        Stamp = w.ParamStamp;
    }
    // An undo step changes the fingerprint too.
    UndoMaster::UndoLevel++;
    w.Process(o, true, false);
    EXPECT_NE(w.ParamStamp, Stamp);
    UndoMaster::UndoLevel--;
    // A recomputed preview raises the segment count to at least one.
    w.WrapSegments = 0;
    w.Process(o, true, false);
    EXPECT_EQ(w.WrapSegments, 1);
}

// A twist with growth about the x axis changes the vertices in a way that a reverse calculation
// would bring back only with rounding errors. The exact match asks for the kept reference to be
// copied back; afterwards no reference may remain.
TEST_F(Wrap, DiscardRestoresEveryVertexExactly) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    const std::vector<MCVertex> Before = Vertices(*o);
    WrapToolParams w;
    w.WrapType = WrapToolParams::Twist;
    w.TwistAngle = 200;
    w.StepScale = 1.5f;
    g_End = {1, 0, 0};
    w.Process(o, false, true);
    w.Process(o, false, true); // a second preview starts from the same reference
    ASSERT_FALSE(SameBytes(Before, Vertices(*o)));
    w.DiscardWrap(o);
    EXPECT_TRUE(SameBytes(Before, Vertices(*o)));
    EXPECT_TRUE(Vertices(*o, true).empty());
}

TEST_F(Wrap, ChildLayersShareTheFrame) {
    VolumeObject *Parent = AddBar(&RootVTree, "Bar");
    VoxTreeBranch *Node = RootVTree.find(Parent);
    VolumeObject *Shown = AddBar(Node, "Shown", 20);
    VolumeObject *Hidden = AddBar(Node, "Hidden", 20);
    Hidden->VisChanged = false;
    // An instance is a second node that shows the same object at another place, here 30 along z.
    // It is linked by hand on both sides, parent to child and back.
    VoxTreeBranch *Inst = new VoxTreeBranch;
    Inst->Vob = Shown;
    Inst->Instance = true;
    Inst->ParentBranch = Node;
    Inst->Tr = cMat4::Translation(0, 0, 30);
    Node->ChildObjects.Add(Inst);
    AssignVO(Parent);
    const std::vector<MCVertex> ShownBefore = Vertices(*Shown), HiddenBefore = Vertices(*Hidden);

    WrapToolParams w;
    w.Process(Parent, false, true);
    const std::vector<VolumeObject *> Active(w.ActiveObjects.ToPtr(), w.ActiveObjects.ToPtr() + w.ActiveObjects.Count());
    // Follows the tree: the object, then its children in order. The hidden layer is listed
    // although it is not previewed, and Shown stands there twice, once for its own node and once
    // for the instance.
    EXPECT_EQ(Active, (std::vector<VolumeObject *>{Parent, Shown, Hidden, Shown}));
    // The child is bent with the parent's frame: the same world point moves alike.
    const std::vector<MCVertex> ShownAfter = Vertices(*Shown);
    ASSERT_EQ(ShownAfter.size(), ShownBefore.size());
    // Every 97th vertex serves as a sample. Since the result equals one Transform of the old
    // position, this also holds that an object listed twice is bent just once.
    for (size_t i = 0; i < ShownAfter.size(); i += 97) {
        EXPECT_LT(Near(ShownAfter[i].Pos, w.Transform(ShownBefore[i].Pos)), 1e-4f);
    }
    EXPECT_TRUE(SameBytes(HiddenBefore, Vertices(*Hidden))) << "hidden layers are not previewed";

    w.DiscardWrap(Parent);
    EXPECT_TRUE(SameBytes(ShownBefore, Vertices(*Shown)));
    EXPECT_TRUE(Vertices(*Shown, true).empty());
}

// Three segments make two clones, because segment 0 is the object itself. The shape is voxelised
// once, and the other places are nodes that show the same object under their own matrices.
TEST_F(Wrap, SeparateInstancesVoxeliseOnceAndCloneTheSegments) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    VoxTreeBranch *Node = RootVTree.find(o);
    AssignVO(o);
    WrapToolParams w;
    w.MergeToSeparateInstances = true;
    w.WrapSegments = 3;
    w.StartAngle = -60;
    w.EndAngle = 60;
    w.Process(o, false, true);
    // The shape and the matrices are taken before ApplyWrap, as both describe the preview that it
    // replaces.
    const VdbMesh Shown = CellSoup(*o);
    DynArray<cMat4, 15> Segments;
    w.CollectTransforms(o, Segments);
    const int Level = UndoMaster::UndoLevel;

    w.ApplyWrap(o);
    EXPECT_EQ(CurVObj, o);
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 1) << "one undo step for the voxelisation";
    ASSERT_EQ(Node->ChildObjects.Count(), 2);
    for (int k = 1; k < 3; k++) {
        const VoxTreeBranch *c = Node->ChildObjects[k - 1];
        EXPECT_EQ(c->Vob, o);
        EXPECT_TRUE(cMat4::Equals(c->Tr, Segments[k], 1e-4f)) << "segment " << k;
    }
    EXPECT_EQ(RootVTree.ChildObjects.Count(), 1);
    // Each clone became current in turn, so ownership may have moved; one node still owns the
    // object and every node keeps its own place.
    comms::cList<VoxTreeBranch *> Shows;
    RootVTree.CollectInstances(o, Shows);
    ASSERT_EQ(Shows.Count(), 3);
    int Owners = 0;
    for (VoxTreeBranch *b : Shows) {
        if (!b->Instance) {
            Owners++;
            EXPECT_TRUE(cMat4::Equals(o->Transform, b->Tr, 1e-5f));
        }
    }
    EXPECT_EQ(Owners, 1);
    EXPECT_TRUE(cMat4::Equals(Node->Tr, cMat4::Identity, 0.0f));
    // The object holds the shown shape once.
    const VdbMesh Now = CellSoup(*o);
    ASSERT_GT(Now.Triangles.size(), 500u);
    // Both directions are needed: the first finds surface that should not be there, the second
    // finds parts that are missing.
    EXPECT_LE(FarthestFromSurface(Now.Points, Shown.Points, Shown.Triangles), 1.0f);
    EXPECT_LE(FarthestFromSurface(Shown.Points, Now.Points, Now.Triangles), 1.0f);
}

// The bar reaches from x = -32 to 32 and the second segment adds one length, up to about 96. So
// -20 and 10 test the first copy, 40 and 80 the second, and 110 lies past the end. The points lie
// on the centre line y = 14, z = 0.
TEST_F(Wrap, ApplyMergesEverySegmentIntoTheObject) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    WrapToolParams w;
    w.WrapType = WrapToolParams::Twist;
    w.WrapSegments = 2;
    g_End = {1, 0, 0};
    w.Process(o, false, true);
    const float L = w.RangeMax - w.RangeMin;
    ASSERT_NEAR(L, 64.0f, 1.0f);
    w.ApplyWrap(o);
    o->UpdateMesh(false);
    // Without twist the second segment continues the bar one length further along x.
    for (int x : {-20, 10, 40, 80}) {
        EXPECT_TRUE(Inside(*o, x, 14, 0)) << x;
    }
    EXPECT_FALSE(Inside(*o, 110, 14, 0));
}

TEST_F(Wrap, AppliedBendMatchesTheLevelSetOfThePreview) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    WrapToolParams w;
    w.StartAngle = -90;
    w.EndAngle = 90;
    w.Process(o, false, true);
    const VdbMesh Preview = CellSoup(*o);
    VdbLevelSet ls;
    // The reference is made from the preview before ApplyWrap replaces it. Going through a level
    // set and back resamples it on a voxel grid, as applying the bend does with the tool's own
    // voxels.
    ls.FromMesh(Preview.Points, Preview.Triangles, 3.0f);
    const VdbMesh Theirs = ls.ToMesh();

    w.ApplyWrap(o);
    o->UpdateMesh(false);
    const VdbMesh Ours = CellSoup(*o);
    ASSERT_GT(Ours.Triangles.size(), 500u);
    ASSERT_GT(Theirs.Triangles.size(), 500u);
    EXPECT_LE(FarthestFromSurface(Ours.Points, Theirs.Points, Theirs.Triangles), 1.0f) << "ours to theirs";
    EXPECT_LE(FarthestFromSurface(Theirs.Points, Ours.Points, Ours.Triangles), 1.0f) << "theirs to ours";
}

namespace {

// The samples of every cell, by cell key, in one number.
uint64_t SampleHash(VolumeObject &o) {
    // Cell hashes are added, so the order of the table does not matter, and the key is mixed into
    // each, so that the same samples in another cell change the sum.
    uint64_t Sum = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        uint64_t h = 1469598103934665603ull ^ (uint64_t(r->key.V1) * 73856093u) ^ (uint64_t(r->key.V2) * 19349663u) ^
                     (uint64_t(r->key.V3) * 83492791u);
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            // A uniform cell is hashed as if all its samples were stored, so the same content
            // gives the same number whichever way it is held.
            h = (h ^ (r->value->Vox != nullptr ? r->value->Vox[i] : r->value->Uniform)) * 1099511628211ull;
        }
        Sum += h;
    }
    return Sum;
}

} // namespace

// A preview and a surface edit both move Verts away from RefVerts. The preview must leave the
// samples alone however often it is recomputed; an edit, marked by SurfaceChangesPending, must be
// in the samples before the next preview bends the mesh.
TEST_F(Wrap, SurfaceEditsAreFoldedBackButThePreviewIsNot) {
    VolumeObject *o = AddBar(&RootVTree, "Bar");
    o->SurfaceMode = true;
    const uint64_t Samples = SampleHash(*o);
    WrapToolParams w;
    w.Process(o, false, true);
    w.StartAngle = -170;
    w.Process(o, false, true);
    EXPECT_EQ(SampleHash(*o), Samples) << "a recomputed preview stays a preview";
    w.DiscardWrap(o);

    // A pending surface edit: the far end of the bar pulled up by two voxels.
    hash_context c;
    while (VolumeCell **p = o->Cells.next(c)) {
        if (VolumeCellAttrib *a = (*p)->Attrib) {
            a->RefVerts.Clear();
            // The reference is copied before the vertices move, so that the difference between the
            // two is the edit.
            a->RefVerts.AddValues(a->Verts.ToPtr(), a->Verts.Count());
            for (int i = 0; i < a->Verts.Count(); i++) {
                if (a->Verts[i].Pos.x > 20 && a->Verts[i].Pos.y > 14) {
                    a->Verts[i].Pos.y += 2;
                }
            }
        }
    }
    o->SurfaceChangesPending = true;
    w.Process(o, false, true);
    EXPECT_FALSE(o->SurfaceChangesPending);
    EXPECT_NE(SampleHash(*o), Samples) << "the edit reached the samples before the preview";
    w.DiscardWrap(o);
}
