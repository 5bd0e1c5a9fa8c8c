// A whole scene through the running program's save and open, twice: a sphere imported for
// per-pixel painting with a layer of its own, a retopology mesh of quads and triangles, a voxel
// object and a moved camera. Each reopened scene holds what was saved (every count, vertex,
// face corner, voxel and the camera, and the same picture); the second save writes the bytes
// of the first.
#include "app/MC/voxel/VolumeObject.h"
#include "app/core/BinStream.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/tools/BasicTool.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/retopo/RetopoTool.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/PenInterface.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/main/ProgramWalk.h"
#include "tests/support/OffscreenApp.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace sceneroundtripprogramtest {

using comms::cVec3;

std::string Chosen;

// The voxel layer tree without layers.
void ClearTree() {
    RootVTree.ChildObjects.DeleteAll();
    RootVTree.Tr = RootVTree.InvTr = comms::cMat4::Identity;
    RootVTree.Vob = nullptr;
    CurVObj = nullptr;
}

// Every box the walk meets is answered with its first button (OK), once drawn.
void AnswerOk(BaseWidget *) { *MessageBoxHooks::Result() = 1; }

// A latitude-longitude sphere of radius 1 with a doubled seam, as a user's imported model may
// be: quads down to the north pole, whose corners are a ring of coincident vertices, and a fan
// of triangles around a single south pole.
retopotest::Shape PoleSphere(int Rings, int Segments) {
    retopotest::Shape S;
    const int Row = Segments + 1;
    for (int i = 0; i < Rings; i++) {
        const float Theta = 3.14159265f * float(i) / float(Rings);
        for (int j = 0; j <= Segments; j++) {
            const float Phi = 2.0f * 3.14159265f * float(j) / float(Segments);
            S.P.push_back(cVec3(std::sin(Theta) * std::cos(Phi), std::cos(Theta), std::sin(Theta) * std::sin(Phi)));
        }
    }
    S.P.push_back(cVec3(0, -1, 0));
    for (int i = 0; i + 1 < Rings; i++) {
        for (int j = 0; j < Segments; j++) {
            const unsigned a = unsigned(i * Row + j);
            S.F.push_back({a, a + 1, a + 1 + unsigned(Row), a + unsigned(Row)});
        }
    }
    const unsigned South = unsigned(S.P.size() - 1), Last = unsigned((Rings - 1) * Row);
    for (int j = 0; j < Segments; j++) {
        S.F.push_back({Last + unsigned(j), Last + unsigned(j) + 1, South});
    }
    return S;
}

// What the comparisons read of the scene in memory.
struct Scene {
    std::vector<cVec3> Positions;
    std::vector<std::vector<cVec3>> FaceCorners; // each face's corner positions, in order
    std::vector<std::string> Layers, UVSets, Targets;
    std::vector<cVec3> RetopoVerts;
    std::vector<std::vector<unsigned int>> RetopoFaces;
    std::string Voxels, VoxelName; // the current object as it stores itself
    comms::cViewer::State Camera;
};

Scene Take() {
    Scene s;
    for (int i = 0; i < PMS.Positions.Count(); i++) {
        s.Positions.push_back(PMS.Positions[i].Pos);
    }
    DynArray<unsigned int> Corners;
    for (int f = 0; f < PMS.Faces.Count(); f++) {
        Corners.Clear();
        PMS.GetFaceVerts(unsigned(f), Corners);
        std::vector<cVec3> Face;
        for (int k = 0; k < Corners.Count(); k++) {
            Face.push_back(PMS.Positions[int(PMS.Corners[int(Corners[k])].PosIndex)].Pos);
        }
        s.FaceCorners.push_back(Face);
    }
    for (int i = 0; i < PMS.LayerList.Count(); i++) {
        s.Layers.push_back(PMS.LayerList[i] != nullptr ? PMS.LayerList[i]->Name.cpchar() : "(none)");
    }
    for (int i = 0; i < PMS.UVSets.Count(); i++) {
        s.UVSets.push_back(PMS.UVSets[i]->Name.cpchar());
    }
    for (int i = 0; i < PMS.RenderTargets.Count(); i++) {
        const MRenderTarget *t = PMS.RenderTargets[i];
        s.Targets.push_back(std::string(t->Name.cpchar()) + " " + std::to_string(t->rtSizeX) + "x" +
                            std::to_string(t->rtSizeY));
    }
    ClusteredMesh &R = m_RetopoTool.Mesh;
    for (int v = 0; v < R.Verts.Count(); v++) {
        s.RetopoVerts.push_back(R.Verts[v]);
    }
    DynArray<unsigned int> L;
    for (int f = 0; f < R.Faces.Count(); f++) {
        R.LoopOf(unsigned(f), L);
        if (L.Count() > 0) {
            s.RetopoFaces.emplace_back(L.ToPtr(), L.ToPtr() + L.Count() - 1);
        }
    }
    if (CurVObj != nullptr) {
        MemoryBinStream Store;
        CurVObj->Store(Store, nullptr, false);
        s.Voxels.assign(reinterpret_cast<const char *>(Store.GetData()), Store.Size());
        s.VoxelName = CurVObj->LayerName.cpchar();
    }
    s.Camera = comms::cRender::s_Viewer->m_State;
    return s;
}

// Pictures of the test's window, row by row.
constexpr int Width = 640, Height = 480;

// The largest difference of a colour channel between two pictures, within the rectangle
// (left, top, right, bottom) when one is given.
struct Box {
    int x0 = 0, y0 = 0, x1 = Width, y1 = Height;
};
int MaxDifference(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, Box r = {}) {
    if (a.size() != b.size() || a.size() != size_t(Width * Height)) {
        return 255;
    }
    int d = 0;
    for (int y = r.y0; y < r.y1; y++) {
        for (int x = r.x0; x < r.x1; x++) {
            const uint32_t p = a[size_t(y * Width + x)], q = b[size_t(y * Width + x)];
            for (int c = 0; c < 24; c += 8) {
                d = std::max(d, std::abs(int((p >> c) & 0xFF) - int((q >> c) & 0xFF)));
            }
        }
    }
    return d;
}

float Distance(const cVec3 &a, const cVec3 &b) {
    const cVec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void ExpectSame(const Scene &a, const Scene &b) {
    ASSERT_EQ(a.Positions.size(), b.Positions.size());
    for (size_t i = 0; i < a.Positions.size(); i++) {
        ASSERT_LE(Distance(a.Positions[i], b.Positions[i]), 1e-6f) << "paint mesh vertex " << i;
    }
    ASSERT_EQ(a.FaceCorners.size(), b.FaceCorners.size());
    for (size_t f = 0; f < a.FaceCorners.size(); f++) {
        ASSERT_EQ(a.FaceCorners[f].size(), b.FaceCorners[f].size()) << "paint mesh face " << f;
        for (size_t k = 0; k < a.FaceCorners[f].size(); k++) {
            ASSERT_LE(Distance(a.FaceCorners[f][k], b.FaceCorners[f][k]), 1e-6f) << "face " << f << " corner " << k;
        }
    }
    EXPECT_EQ(a.Layers, b.Layers);
    EXPECT_EQ(a.UVSets, b.UVSets);
    EXPECT_EQ(a.Targets, b.Targets);
    ASSERT_EQ(a.RetopoVerts.size(), b.RetopoVerts.size());
    for (size_t v = 0; v < a.RetopoVerts.size(); v++) {
        ASSERT_LE(Distance(a.RetopoVerts[v], b.RetopoVerts[v]), 1e-6f) << "retopology vertex " << v;
    }
    EXPECT_EQ(a.RetopoFaces, b.RetopoFaces);
    EXPECT_EQ(a.VoxelName, b.VoxelName);
    EXPECT_TRUE(a.Voxels == b.Voxels) << a.Voxels.size() << " and " << b.Voxels.size() << " bytes";
    // The view is stored as text: its position keeps its float's last bits only.
    EXPECT_LE(Distance(a.Camera.Pos, b.Camera.Pos), 1e-6f * (1.0f + Distance(a.Camera.Pos, cVec3(0, 0, 0))));
    const comms::cQuat &p = a.Camera.Orient, &q = b.Camera.Orient;
    EXPECT_LE(std::abs(p.x - q.x) + std::abs(p.y - q.y) + std::abs(p.z - q.z) + std::abs(p.w - q.w), 1e-5f);
    EXPECT_EQ(a.Camera.IsOrtho, b.Camera.IsOrtho);
}

class SceneRoundTrip : public pelmtest::MainProgram {
protected:
    void SetUp() override {
        MainProgram::SetUp();
        char Here[4096];
        OldWork = getcwd(Here, sizeof Here) != nullptr ? Here : "";
        ASSERT_EQ(chdir(Work.Path().c_str()), 0);
        Start(Width, Height, pelmtest::CopyShippedData);
        comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *) {
            *Path = Chosen.c_str();
            return !Chosen.empty();
        };
        comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *, const char *) {
            *Path = Chosen.c_str();
            return !Chosen.empty();
        };
        MessageBoxHooks::OnModalFrame = AnswerOk;
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        m_RetopoTool.Mesh.Clear();
        ClearTree();
        MainProgram::TearDown();
        comms::cIO::s_LoadFileDialog = KeptLoad;
        comms::cIO::s_SaveFileDialog = KeptSave;
        PMS.Clear(false);
        UndoMaster::Changed = false;
        if (!OldWork.empty()) {
            EXPECT_EQ(chdir(OldWork.c_str()), 0);
        }
    }
    // The frame once drawing has settled: the voxel room refines its view over frames after a
    // load or a change of rooms, so frames are drawn until two in a row are the same.
    std::vector<uint32_t> Settled() {
        std::vector<uint32_t> Last = Picture();
        for (int i = 0; i < 120; i++) {
            App->Step();
            std::vector<uint32_t> Now = Picture();
            if (Now == Last) {
                return Now;
            }
            Last.swap(Now);
        }
        ADD_FAILURE() << "the frames did not settle";
        return Last;
    }
    std::vector<uint32_t> Picture() {
        EXPECT_TRUE(App->Shoot());
        std::vector<uint32_t> Out;
        for (int y = 0; y < App->Height(); y++) {
            for (int x = 0; x < App->Width(); x++) {
                Out.push_back(App->Pixel(x, y));
            }
        }
        return Out;
    }
    // The scene saved through the File menu's "Save as" under Name, then its bytes.
    std::string Save(const char *Name) {
        Chosen = Work.File(Name);
        EXPECT_TRUE(PenInterface::SaveMesh()) << Name;
        App->Steps(2);
        return pelmtest::ReadFile(Chosen);
    }
    // An empty scene, then Name opened through the File menu.
    void Open(const char *Name) {
        UndoMaster::Changed = false;
        PenInterface::ClearScene();
        App->Steps(2);
        ASSERT_EQ(PMS.Faces.Count(), 0);
        ASSERT_EQ(m_RetopoTool.Mesh.Verts.Count(), 0);
        Chosen = Work.File(Name);
        PenInterface::OpenMesh();
        App->Steps(3);
    }
    pelmtest::TempDir Work;
    std::string OldWork;
    decltype(comms::cIO::s_LoadFileDialog) KeptLoad = comms::cIO::s_LoadFileDialog;
    decltype(comms::cIO::s_SaveFileDialog) KeptSave = comms::cIO::s_SaveFileDialog;
};

TEST_F(SceneRoundTrip, SavedAndOpenedTwiceKeepsEveryPartOfTheScene) {
    // The shipped data folder turns the voxel room on, and with it the voxel chunk.
    ASSERT_NE(BasicTool::GetTool("VOX_SCULPT_TOOL"), nullptr) << "the voxel tool is installed";
    const int PaintRoom = pelmtest::RoomOf(BasicTool::GetTool("StdPen"));
    const int VoxelRoom = pelmtest::RoomOf(BasicTool::GetTool("VOX_SCULPT_TOOL"));
    ASSERT_GE(PaintRoom, 0);
    ASSERT_GE(VoxelRoom, 0);

    Chosen = pelmtest::SourceDir() + "/data/ToolsPresets/Sphere.obj";
    PenInterface::OpenDPObj(0);
    App->Steps(3);
    ASSERT_GT(PMS.Faces.Count(), 0);
    ASSERT_GT(PMS.UVSets.Count(), 0);
    PMS.AddLayer(true, -1, -1);
    PMS.LayerList[PMS.LayerList.Count() - 1]->Name.Assign("Scratches");

    const retopotest::Shape Topo = PoleSphere(24, 24);
    retopotest::Load(m_RetopoTool.Mesh, Topo);

    VoxTreeBranch *Vox = RootVTree.Add("Blob", false, &comms::cMat4::Identity);
    ASSERT_NE(Vox, nullptr);
    CurVObj = Vox->Vob;
    CurVObj->CreateSphere(cVec3(0, 0, 0), 40.0f, false, true);

    comms::cViewer::State &Camera = comms::cRender::s_Viewer->m_State;
    Camera.Pos = Camera.Pos + cVec3(0.3f, -0.2f, 0.5f);
    comms::cRender::s_Viewer->Update();
    App->Steps(3);
    const std::vector<uint32_t> Painted = Settled();

    // A scene with voxels opens in the voxel room: it is saved from there, through its tab.
    PenInterface::instance()->ChooseGlobalPage(VoxelRoom);
    App->Steps(2);
    ASSERT_TRUE(m_VoxelSculptTool.IsActive());
    // The first of the room's modes, in which the reader leaves the opened scene (the mode an
    // earlier program in this process left has other windows).
    m_VoxelSculptTool.SetCurrentMode(0, false);
    App->Steps(5);
    const Scene Made = Take();
    ASSERT_EQ(Made.RetopoVerts.size(), Topo.P.size());
    ASSERT_EQ(Made.RetopoFaces.size(), Topo.F.size());
    ASSERT_EQ(Made.VoxelName, "Blob");
    ASSERT_GT(Made.Voxels.size(), 1000u);
    Save("first.pmb");

    Open("first.pmb");
    {
        SCOPED_TRACE("first open");
        ASSERT_TRUE(m_VoxelSculptTool.IsActive());
        ExpectSame(Made, Take());
    }
    const std::string Second = Save("second.pmb");

    Open("second.pmb");
    {
        SCOPED_TRACE("second open");
        ExpectSame(Made, Take());
    }
    const std::string Third = Save("third.pmb");
    EXPECT_TRUE(Second == Third) << Second.size() << " and " << Third.size() << " bytes";

    // The paint room's view of the model (its side panels are laid out anew).
    PenInterface::instance()->ChooseGlobalPage(PaintRoom);
    App->Steps(5);
    EXPECT_LE(MaxDifference(Settled(), Painted, {60, 80, 460, 460}), 2) << "the model is drawn as it was saved";
}

} // namespace sceneroundtripprogramtest
