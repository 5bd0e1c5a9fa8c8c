// The mesh update and the group display meshes on the recording render backend, with an
// injected clock and recording hooks.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/IRenderSystem.h"
#include "app/render/Mesh.h"
#include "app/ui/BaseWidget.h"
#include "comms/platform/cLog.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/comms/render/RecordingStub.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using comms::cMat4;
using comms::cRender;

namespace {
// The clock in milliseconds that the GetTimeMs hook hands to the update; tests move it by hand.
// SetUp leaves it as it is, so a value from an earlier test carries over. A test therefore adds to
// it, or sets it outright as CameraSettleAndSettings does.
float Now = 0;
// Returned by the RenderStateSum hook. A different number here plays the part of a changed display
// setting.
float StateSum = 0;
bool ToolOn = false, PickCurrent = true;
// The rectangle and offset of each RenderBackground call, in call order, so that a test can check
// what was repainted and how often.
std::vector<std::pair<Rct, int>> Backgrounds;

// A recording backend that also keeps what these tests ask about: the byte size of the indices in
// each index buffer and the size of the last render target.
class MeshStub : public RecordingStub {
public:
    std::vector<int> IndexSizes;
    int GetVertexSize(int) override { return 24; }
    // Size is the width of one index in bytes, 2 or 4, which is how GroupMeshCases tells 16-bit
    // from 32-bit meshes. The returned id is the same for each buffer, so ids cannot be used to
    // tell buffers apart.
    int AddIndexBuffer(const void *, int, int Size) override {
        IndexSizes.push_back(Size);
        return 1;
    }
    int AddRenderTarget(int w, int h, comms::cFormat::Enum f, int s, bool c, int u) override {
        // Slot 3 is filled before the base class runs, and CameraSettleAndSettings reads the back
        // buffer's size from it.
        TextureSizes[3] = {w, h};
        return RecordingStub::AddRenderTarget(w, h, f, s, c, u);
    }
};

// The fixture puts the stub renderer and the hooks in place. Most of the state it touches is
// static or global and would outlive a test, so SetUp sets it afresh.
class MeshUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        comms::cLog::Init();
        // The stub has to be installed before Init, which then runs against it instead of a real
        // device.
        cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(cRender::Init(nullptr, 0));
        // A viewport whose sides are not powers of two: the back buffer becomes 512 x 256, and the
        // 56 spare rows show up as the background offset in DirtRectCoversOldAndNewPlaces.
        InitVP = {0, 0, 300, 200};
        // Reset comes before the assignments below; the other way round it would wipe the hooks
        // just set.
        cVoxel_Services::ResetAll();
        cVoxel_Services::GetTimeMs = [] { return Now; };
        cVoxel_Services::RenderStateSum = [] { return StateSum; };
        cVoxel_Services::AllowIncrementalRender = [] { return true; };
        cVoxel_Services::ToolActive = [] { return ToolOn; };
        cVoxel_Services::PickCurrentPos = [] { return PickCurrent; };
        cVoxel_Services::RenderBackground = [](const Rct &r, int Offset) { Backgrounds.push_back({r, Offset}); };
        ToolOn = Widgets::lPressed = false;
        PickCurrent = true;
        StateSum = 0;
        Backgrounds.clear();
        // These ids are static, so ones handed out by the previous test's stub would still be
        // there. -1 stands for no texture yet.
        VolumeObject::BackBufferTextureID = VolumeObject::BackBufferDepthID = -1;
        GlobalMCubesShaders = -1;
    }
    void TearDown() override {
        cVoxel_Services::ResetAll();
        Widgets::lPressed = false;
        // Free runs while the stub is still installed and alive; the instance pointer is cleared
        // afterwards because m_Stub is a member and dies with the fixture.
        cRender::Free(false);
        cRender::SetInstance(nullptr);
    }
    // Brings the update to a still camera with incremental drawing and nothing to redraw.
    void Settle(VolumeObject &o) {
        IRS->SetWorldViewProjTM(cMat4::Identity);
        // The first update takes in the identity camera. The second comes 1000 ms later, past the
        // 300 ms settle time, so it sees a still view and switches to incremental drawing.
        Now += 1000;
        o.UpdateMesh(false);
        Now += 1000;
        o.UpdateMesh(false);
        // The switch to incremental itself asks for one whole redraw. Clearing the flag by hand
        // lets the third update show that nothing else asks for another.
        VolumeObject::WholeDirty = false;
        o.UpdateMesh(false);
        ASSERT_TRUE(VolumeObject::Incremental);
        ASSERT_FALSE(VolumeObject::WholeDirty);
    }
    void Ball(VolumeObject &o, float R) {
        // The full range from -24 to 24 is rewritten on each call, so calling again with a smaller
        // R also removes the old, larger ball.
        FillField(o, -24, 24, [R](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.1f, 0.2f, R); });
        hash_context c;
        while (auto *r = o.Cells.next_key(c)) {
            r->value->Compact(false, false);
            // Each cell in the table is marked, including those that have just become uniform,
            // since these must lose their old triangles. The last argument false asks for a
            // re-mesh; true would keep the vertices as they are.
            o.MarkDirtyCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), false);
        }
    }
    MeshStub m_Stub;
};

// Counts over the cells' own meshes, not the group meshes, so hidden cells count too. Faces holds
// three indices per triangle; a cell without attributes adds nothing.
int Triangles(VolumeObject &o) {
    int n = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        n += (*p)->Attrib != nullptr ? (*p)->Attrib->Faces.Count() / 3 : 0;
    }
    return n;
}
} // namespace

TEST_F(MeshUpdate, CameraSettleAndSettings) {
    VolumeObject o;
    cMat4 A = cMat4::Identity, B = cMat4::Identity;
    // Moves the view by 0.5 along x through the translation row, which is enough for the update to
    // see another camera.
    B.m[3][0] = 0.5f;
    Now = 100000;
    IRS->SetWorldViewProjTM(A);
    o.UpdateMesh(false); // whatever came before, the view is moving now
    const struct {
        float Dt;
        const cMat4 *M;
        float Sum;
        bool Incremental, WholeDirty;
        const char *Why;
    } Steps[] = {
        {5000, &B, 0, false, true, "a camera move redraws everything"},
        {100, &B, 0, false, true, "within the settle time the view still counts as moving"},
        {199, &B, 0, false, true, "299 ms after the move: still moving"},
        {1, &B, 0, true, true, "300 ms: still; switching to incremental redraws once"},
        {100, &B, 0, true, false, "nothing changed"},
        {100, &B, 2, true, true, "a watched setting changed"},
        {100, &B, 2, true, false, "nothing changed"},
        {100, &A, 2, false, true, "the camera moved again"},
    };
    // WholeDirty is cleared before each update, so what is read afterwards was set by that update
    // alone. Dt adds up from the move in the first step: 100, then 299, then 300 ms, where the
    // view first counts as still. The order of the rows matters, as each builds on the state left
    // by the one before.
    for (const auto &s : Steps) {
        VolumeObject::WholeDirty = false;
        Now += s.Dt;
        StateSum = s.Sum;
        IRS->SetWorldViewProjTM(*s.M);
        o.UpdateMesh(false);
        EXPECT_EQ(VolumeObject::Incremental, s.Incremental) << s.Why;
        EXPECT_EQ(VolumeObject::WholeDirty, s.WholeDirty) << s.Why;
    }
    EXPECT_EQ(m_Stub.TextureSizes[3], std::make_pair(512, 256)) << "back buffer of power-of-two sides";
}

// Walks one object through the life of its marked cells: first mesh, a hand-moved surface, a
// stroke that holds back the boxes, and finally emptying. Later parts rely on the state left by
// earlier ones.
TEST_F(MeshUpdate, MarkedCellsBoxesAndGroups) {
    VolumeObject o;
    Ball(o, 12);
    o.MarkDirtyCell(40, 40, 40, false); // no such cell
    ASSERT_NE(o.GetCell(-30, 0, 0, true, false, false), nullptr);
    o.MarkDirtyCell(-30, 0, 0, false); // exists, uniform, no attributes
    Settle(o);
    // One update must empty the three queues, including the entries for the missing cell and the
    // uniform one. A leftover entry would be worked on again at the next update.
    EXPECT_EQ(o.RemeshCells.elem_count(), 0);
    EXPECT_EQ(o.DirtyGroups.elem_count(), 0);
    EXPECT_EQ(o.RedrawCells.elem_count(), 0);
    EXPECT_GT(Triangles(o), 500);
    EXPECT_EQ(o.BoxTree.Levels[0]->Boxes.get(VolumeObject::Key(40, 40, 40)), nullptr) << "missing cell skipped";
    const AABoundBox *Empty = o.BoxTree.Levels[0]->Boxes.get(VolumeObject::Key(-30, 0, 0));
    ASSERT_NE(Empty, nullptr);
    EXPECT_EQ(Empty->Min.x, 100000) << "a cell without attributes enters with the empty box";
    const int Groups = o.GroupMeshes.elem_count();
    EXPECT_GE(Groups, 8) << "the ball straddles the groups around the origin";
    EXPECT_NE(o.BoxTree.Levels[5]->Boxes.get(VolumeObject::Key(0, 0, 0)), nullptr) << "upper levels filled";

    // Value 2: the surface moved by hand keeps its triangles; the box follows it.
    VolumeCell *Cell = o.GetCell(1, 0, 0, false, false, false);
    ASSERT_TRUE(Cell != nullptr && Cell->Attrib != nullptr && Cell->Attrib->Verts.Count() > 0);
    const int Verts = Cell->Attrib->Verts.Count();
    for (int i = 0; i < Verts; i++) {
        // The ball's vertices lie within about 13 voxels of the origin, so after the shift they
        // are above 80. The limit of 50 used below therefore tells the moved surface from a
        // re-meshed one.
        Cell->Attrib->Verts[i].Pos.z += 100;
    }
    o.MarkDirtyCell(1, 0, 0, true);
    o.UpdateMesh(false);
    EXPECT_EQ(Cell->Attrib->Verts.Count(), Verts);
    EXPECT_GT(Cell->Attrib->Box.Min.z, 50);
    EXPECT_GT(o.BoxTree.Levels[0]->Boxes.get(VolumeObject::Key(1, 0, 0))->Min.z, 50);

    // A stroke that picks the surface before it keeps the old boxes until the button is up.
    const AABoundBox Before = *o.BoxTree.Levels[0]->Boxes.get(VolumeObject::Key(1, 0, 0));
    // The hold needs the three conditions together: an active tool, a pressed button and a pick
    // that does not use the current position. The cell is marked for a re-mesh, yet its box in the
    // tree must still be the shifted one.
    ToolOn = Widgets::lPressed = true;
    PickCurrent = false;
    o.MarkDirtyCell(1, 0, 0, false);
    o.UpdateMesh(false);
    EXPECT_EQ(o.BoxTree.Levels[0]->Boxes.get(VolumeObject::Key(1, 0, 0))->Min.z, Before.Min.z);
    // Only the button changes; ToolOn stays true and PickCurrent stays false. The cell is marked
    // again so that the update visits it and brings its box up to date.
    Widgets::lPressed = false;
    o.MarkDirtyCell(1, 0, 0, false);
    o.UpdateMesh(false);
    EXPECT_LT(o.BoxTree.Levels[0]->Boxes.get(VolumeObject::Key(1, 0, 0))->Min.z, 50) << "re-meshed, box current";

    // Emptied cells take their group records with them.
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        VolumeCell *v = r->value;
        // A cell without a sample array has nothing to zero and is only marked. Where there is an
        // array, Compact runs after the samples are cleared and before the cell is marked.
        if (v->Vox != nullptr) {
            for (int i = 0; i < VolumeCell::NumSamples; i++) {
                v->Vox[i] = 0;
            }
            v->Compact(false, false);
        }
        o.MarkDirtyCell(int32_t(r->key.V1), int32_t(r->key.V2), int32_t(r->key.V3), false);
    }
    o.UpdateMesh(false);
    EXPECT_EQ(Triangles(o), 0);
    // With no triangles left a group must drop its record, not keep an empty mesh.
    EXPECT_EQ(o.GroupMeshes.elem_count(), 0);
}

// The boxes the remesh workers take are those of the vertices the remesh made: each cell's box
// and its level-0 box equal a fresh CalcAB after the surface grew, shrank and went away.
TEST_F(MeshUpdate, RemeshedBoxesAreThoseOfTheNewVertices) {
    VolumeObject o;
    Ball(o, 12);
    Settle(o);
    // Radius 18 reaches cells that had no surface at 12, 7 takes the surface out of cells that had
    // one, and 0 leaves no ball. The steps run on the same object, so stale boxes from the
    // previous radius would show.
    const struct {
        float R;
        const char *Why;
    } Steps[] = {{18, "grown"}, {7, "shrunk"}, {0, "gone"}};
    for (const auto &s : Steps) {
        Ball(o, s.R);
        o.UpdateMesh(false);
        int Checked = 0;
        hash_context c;
        while (auto *r = o.Cells.next_key(c)) {
            VolumeCell *Cell = r->value;
            if (Cell->Attrib == nullptr) {
                continue;
            }
            const AABoundBox Taken = Cell->Attrib->Box;
            const AABoundBox Fresh = VolumeCell::BoxOf(Cell->Attrib->Verts);
            // The bytes are compared, with no tolerance: both boxes come from the same vertices
            // and must agree exactly. This also covers cells whose vertex list is empty, where
            // both sides must be the same empty box.
            EXPECT_EQ(std::memcmp(&Taken, &Fresh, sizeof Taken), 0) << s.Why;
            const AABoundBox *Tree = o.BoxTree.Levels[0]->Boxes.get(r->key);
            ASSERT_NE(Tree, nullptr) << s.Why;
            EXPECT_EQ(std::memcmp(Tree, &Fresh, sizeof Fresh), 0) << s.Why;
            Checked++;
        }
        // Cells without attributes are skipped above, so this guards against a loop that compared
        // nothing. It holds for radius 0 too: cells that lost their surface still have attributes
        // and a box.
        EXPECT_GT(Checked, 8) << s.Why;
    }
}

// In incremental mode the redrawn rectangle has to cover a changed cell both where it was, to
// erase the old picture, and where it is now.
TEST_F(MeshUpdate, DirtRectCoversOldAndNewPlaces) {
    VolumeObject o;
    Ball(o, 12);
    Settle(o);
    // Screen space is object space here (the default projection hook); five cells on the
    // ball's +x side grow by four voxels.
    const int Cells[5][3] = {{1, 0, 0}, {1, -1, 0}, {1, 0, -1}, {1, -1, -1}, {0, 0, 0}};
    // Starts inside out, so the first cell's values replace it at once. Only x and y are gathered,
    // since the comparison is with a rectangle on screen.
    AABoundBox Old = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
    for (const auto &k : Cells) {
        VolumeCell *c = o.GetCell(k[0], k[1], k[2], false, false, false);
        ASSERT_TRUE(c != nullptr && c->Attrib != nullptr);
        Old.Min.x = std::min(Old.Min.x, c->Attrib->Box.Min.x);
        Old.Min.y = std::min(Old.Min.y, c->Attrib->Box.Min.y);
        Old.Max.x = std::max(Old.Max.x, c->Attrib->Box.Max.x);
        Old.Max.y = std::max(Old.Max.y, c->Attrib->Box.Max.y);
    }
    FillField(o, 0, 15, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.1f, 0.2f, 16); });
    // Both results are cleared after Settle, whose own updates may have filled them, so what
    // follows belongs to the one update below.
    VolumeObject::DirtRect = {0, 0, 0, 0};
    Backgrounds.clear();
    for (const auto &k : Cells) {
        o.GetCell(k[0], k[1], k[2], false, false, false)->Compact(false, false);
        o.MarkDirtyCell(k[0], k[1], k[2], false);
    }
    // Time moves on a little while the camera stays, so the view remains still and drawing remains
    // incremental, as the two assertions after the update confirm.
    Now += 10;
    o.UpdateMesh(false);
    ASSERT_TRUE(VolumeObject::Incremental);
    ASSERT_FALSE(VolumeObject::WholeDirty);
    const Rct &d = VolumeObject::DirtRect;
    EXPECT_LE(d.x, Old.Min.x);
    EXPECT_LE(d.y, Old.Min.y);
    EXPECT_GE(d.x + d.w, Old.Max.x);
    EXPECT_GE(d.y + d.h, Old.Max.y);
    for (const auto &k : Cells) {
        const AABoundBox &b = o.GetCell(k[0], k[1], k[2], false, false, false)->Attrib->Box;
        EXPECT_LE(d.x, b.Min.x);
        EXPECT_GE(d.x + d.w, b.Max.x);
        EXPECT_GE(d.y + d.h, b.Max.y);
    }
    // 300 is the viewport's width, so a rectangle that falls back to the whole view would fail
    // here even though it passes the cover checks above.
    EXPECT_LT(d.w, 300) << "only the changed cells";
    // The background is repainted once, over the same rectangle; a second call or another area
    // would show up here.
    ASSERT_EQ(Backgrounds.size(), 1u);
    EXPECT_EQ(Backgrounds[0].first.x, d.x);
    EXPECT_EQ(Backgrounds[0].first.w, d.w);
    EXPECT_EQ(Backgrounds[0].second, 256 - 200) << "power-of-two height minus the viewport's";
}

TEST_F(MeshUpdate, GroupMeshCases) {
    // Hidden or empty groups: no record.
    {
        VolumeObject o;
        Ball(o, 5);
        hash_context c;
        while (VolumeCell **p = o.Cells.next(c)) {
            (*p)->Flags |= VolumeCell::Hidden;
        }
        // Hiding comes before the first update. The cells still get triangles of their own, but
        // their group must not get a record.
        Settle(o);
        EXPECT_GT(Triangles(o), 0);
        EXPECT_EQ(o.GroupMeshes.elem_count(), 0) << "hidden cells only";
        Rct r;
        AABoundBox b = {};
        EXPECT_EQ(o.CreateMesh(10, 10, 10, r, b), nullptr) << "an empty group";
    }
    // More than 64,999 vertices: 32-bit indices. A field that flips at every sample crosses
    // every grid edge.
    {
        VolumeObject o;
        // Neighbours along an axis differ by one in x + y + z, so one is 50000 and the other 0. A
        // block of 32 samples a side has 3 x 32 x 32 x 31 = 95,232 such edges, well past the
        // limit.
        FillField(o, 0, 31, [](int x, int y, int z) { return uint16_t(((x + y + z) & 1) != 0 ? 50000 : 0); });
        MeshAll(o);
        // Cleared after MeshAll so that the list holds just the buffers made by the CreateMesh
        // call below.
        m_Stub.IndexSizes.clear();
        Rct r;
        AABoundBox b = {{1e9f, 1e9f, 1e9f}, {-1e9f, -1e9f, -1e9f}};
        StaticMesh *Mesh = o.CreateMesh(0, 0, 0, r, b);
        ASSERT_NE(Mesh, nullptr);
        EXPECT_GT(Mesh->getNVert(), 64999);
        EXPECT_EQ(m_Stub.IndexSizes, std::vector<int>{4});
        EXPECT_EQ(Mesh->getNInd() % 3, 0);
        // This mesh came from a direct call and was not put into a group record by the test, so
        // the test deletes it.
        delete Mesh;
        // No cell has a rectangle on screen yet (boxes empty): the group's is the far one.
        MCMeshInCell Record;
        o.UpdateMeshRect(0, 0, 0, &Record);
        // The stamp is set even though the group has nothing on screen, so an empty rectangle also
        // counts as worked out for this frame.
        EXPECT_EQ(Record.RectStamp, VolumeObject::RenderStamp);
        EXPECT_EQ(Record.ScreenRect.x, -10000);
        EXPECT_EQ(Record.ScreenRect.y, -10000);
        EXPECT_EQ(Record.ScreenRect.w, 0);
        EXPECT_EQ(Record.ScreenRect.h, 0);
    }
    // A small group: 16-bit indices, and the whole-object build finds every group.
    {
        VolumeObject o;
        FillField(o, -10, 10, [](int x, int y, int z) { return BallValue(x, y, z, 0.5f, 0.5f, 0.5f, 6); });
        MeshAll(o);
        m_Stub.IndexSizes.clear();
        o.CreateWholeMesh();
        EXPECT_EQ(o.GroupMeshes.elem_count(), 8) << "the ball touches the eight groups around the origin";
        // One index buffer per group and each with 2-byte indices: the list must be eight times
        // the number 2.
        EXPECT_EQ(m_Stub.IndexSizes, std::vector<int>(8, 2));
    }
}
