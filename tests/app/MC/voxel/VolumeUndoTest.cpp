// The voxel undo records through the real undo store: edits back cells up, Drop files the step,
// UndoMaster::Undo and Redo replay it. The voxel tool, its spline boxes, selections and the
// layer tree are recording stand-ins installed through the hook tables.
#include "app/MC/voxel/VolumeUndo.h"

#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/MC/voxel/VoxToolSettings.h"
#include "app/ui/BaseWidget.h"
#include "comms/core/cCoreHooks.h"
#include "tests/app/MC/VoxelSceneUtil.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/comms/render/RecordingStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// ---- the recording voxel tool and layer tree
struct ToolWorld {
    int Merges = 0;
    bool Surface = false;
    cVec3 LastPos{0, 0, 0}, LastAngle{0, 0, 0}, LastScale{1, 1, 1};
    cVec3 CurrPos{0, 0, 0}, CurrAngle{0, 0, 0}, CurrScale{0, 0, 0};
    VoxUndoToolState Stored{}, Restored{};
    int StateStoredCalls = 0;
    std::string Tree;
    std::string Spline[2];
    std::string SplineRead[2];
    std::map<const VolumeObject *, std::string> Shader;
    std::vector<std::string> Flips;
};
ToolWorld W;

std::vector<std::string> s_Log;

void InstallWorld() {
    W = ToolWorld{};
    W.Stored.A = cMat4::Identity;
    W.Stored.B = cMat4::Identity;
    W.Stored.C = cMat4::Identity;
    VoxToolSettings::CurrentMode = 0;
    cVoxel_Services::SupportSurfaceApprach = [] { return W.Surface; };
    using S = cVolumeUndo_Services;
    S::NumMerges = [] { return W.Merges; };
    S::SetNumMerges = [](int n) { W.Merges = n; };
    S::SetCurrentMode = [](int m) { VoxToolSettings::CurrentMode = m; };
    S::GetGizmo = [](cVec3 &p, cVec3 &a, cVec3 &s) {
        p = W.LastPos;
        a = W.LastAngle;
        s = W.LastScale;
    };
    S::SetGizmo = [](const cVec3 &p, const cVec3 &a, const cVec3 &s) {
        W.CurrPos = p;
        W.CurrAngle = a;
        W.CurrScale = s;
    };
    S::GetToolState = [](VoxUndoToolState &t) { t = W.Stored; };
    S::ToolStateStored = [] { W.StateStoredCalls++; };
    S::SetToolState = [](const VoxUndoToolState &t) { W.Restored = t; };
    // A spline box as a length and its text.
    S::StoreSplineBox = [](int Box, BinStream &Out) {
        Out.WriteDWORD(unsigned(W.Spline[Box].size()));
        Out.Write(W.Spline[Box].data(), unsigned(W.Spline[Box].size()));
    };
    S::RestoreSplineBox = [](int Box, BinStream &In) {
        const unsigned n = In.ReadDWORD();
        std::string t(n < 1000 ? n : 0, ' ');
        In.Read(t.data(), unsigned(t.size()));
        W.SplineRead[Box] = t;
    };
    S::Flip = [](VolumeObject *v, bool x, bool y, bool z) {
        W.Flips.push_back(std::string(v->LayerName.cpchar()) + (x ? "x" : "") + (y ? "y" : "") + (z ? "z" : ""));
    };
    cVoxelStore_Services::StoreVOTree = [](DString &t) { t.Assign(W.Tree.c_str()); };
    cVoxelStore_Services::RestoreVOTree = [](const char *t, unsigned n, bool) { W.Tree.assign(t, n); };
    cVoxelStore_Services::ShaderName = [](VolumeObject *v) { return W.Shader[v].c_str(); };
    cVoxelStore_Services::AssignShader = [](VolumeObject *v, const char *n) { W.Shader[v] = n; };
}

VolumeObject *AddVolume(const char *Name) {
    VolumeObject *v = new VolumeObject;
    v->LayerName.Assign(Name);
    VTree.Add(v);
    return v;
}

// Every non-empty cell: samples, hidden flag, surface arrays. Cells that read as absent (uniform
// 0 without array, surface or flags of note) are left out: undo may keep such a cell.
uint64_t StateHash(VolumeObject &o) {
    uint64_t Sum = 0;
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        const VolumeCell &Cell = *r->value;
        const bool Surface = Cell.Attrib != nullptr && (Cell.Attrib->Verts.Count() > 0 || Cell.Attrib->RefVerts.Count() > 0);
        if (Cell.Vox == nullptr && Cell.Uniform == 0 && !Surface && (Cell.Flags & VolumeCell::Hidden) == 0) {
            continue;
        }
        uint64_t h = 1469598103934665603ull;
        auto Mix = [&h](const void *p, size_t n) {
            for (size_t i = 0; i < n; i++) h = (h ^ static_cast<const uint8_t *>(p)[i]) * 1099511628211ull;
        };
        Mix(&r->key, sizeof(r->key));
        const uint8_t Hidden = Cell.Flags & VolumeCell::Hidden;
        Mix(&Hidden, 1);
        for (int i = 0; i < VolumeCell::NumSamples; i++) {
            const uint16_t s = Cell.Vox != nullptr ? Cell.Vox[i] : Cell.Uniform;
            Mix(&s, 2);
        }
        if (Cell.Attrib != nullptr) {
            Mix(Cell.Attrib->Verts.ToPtr(), sizeof(MCVertex) * size_t(Cell.Attrib->Verts.Count()));
            Mix(Cell.Attrib->Faces.ToPtr(), 2 * size_t(Cell.Attrib->Faces.Count()));
            Mix(Cell.Attrib->RefVerts.ToPtr(), sizeof(MCVertex) * size_t(Cell.Attrib->RefVerts.Count()));
        }
        Sum += h;
    }
    return Sum;
}

// A brush dab: density Value inside the ball (or carved out with Value 0), with undo copies.
void Dab(VolumeObject &o, int cx, int cy, int cz, int R, uint16_t Value) {
    VOCellCash Cache;
    for (int z = cz - R; z <= cz + R; z++) {
        for (int y = cy - R; y <= cy + R; y++) {
            for (int x = cx - R; x <= cx + R; x++) {
                const float d = std::sqrt(float((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)));
                if (d > float(R)) continue;
                const int Old = o.GetPreciseValue(x, y, z, Cache, false);
                const int New = Value != 0 ? std::max(Old, int(Value * std::min(1.0f, float(R) - d))) : 0;
                if (New != Old) {
                    VOCellCash w;
                    o.SetPreciseValue(x, y, z, uint16_t(New), w);
                }
            }
        }
    }
    hash_context c;
    while (auto *r = o.Cells.next_key(c)) {
        if (r->value->Backup != nullptr) r->value->Compact(true, false);
    }
}

// Vertex normals read the samples around them: the cells next to changed ones are remeshed
// too, so that every state compared holds meshes of its own samples.
void MarkAround(VolumeObject &o) {
    for (int i = 0; i < o.BackupList.Count(); i++) {
        const int x = int(o.BackupList[i].V1), y = int(o.BackupList[i].V2), z = int(o.BackupList[i].V3);
        for (int d = 0; d < 27; d++) {
            o.MarkDirtyCell(x + d % 3 - 1, y + d / 3 % 3 - 1, z + d / 9 - 1, false);
        }
    }
}

std::vector<uint8_t> StepBytes(int n) {
    std::ifstream f(UndoMaster::StepPath(n).ToCharPtr(), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Little-endian bytes of a record written field by field.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes &DW(uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes &W(uint16_t v) { return B(uint8_t(v)).B(uint8_t(v >> 8)); }
    Bytes &B(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    Bytes &F(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return DW(u);
    }
    Bytes &Zeros(int n) {
        b.insert(b.end(), size_t(n), 0);
        return *this;
    }
    Bytes &Name(const char *s) {
        DW(uint32_t(std::strlen(s) + 1));
        for (const char *p = s; *p != 0; p++) B(uint8_t(*p));
        return B(0);
    }
    Bytes &Identity() {
        for (int i = 0; i < 16; i++) F(i % 5 == 0 ? 1.0f : 0.0f);
        return *this;
    }
};

// Header and trailer of a record written with the default-like world of the golden cases.
Bytes Header(uint32_t HideTag) {
    Bytes r;
    r.DW(BinTag("VOL3")).DW(HideTag).DW(0).F(1.0f).DW(0).DW(0);
    r.DW(0);                     // empty tree
    r.DW(7).Name("A").DW(1);     // current volume, one volume
    r.DW(7).Name("A").Identity().B(0).DW(4).DW(0);
    return r;
}
void Trailer(Bytes &r) {
    r.Zeros(36);
    for (int i = 0; i < 16; i++) r.F(i % 5 == 0 ? 1.0f : 0.0f);  // matrix A
    for (int i = 0; i < 16; i++) r.F(i % 5 == 0 ? 1.0f : 0.0f);  // matrix B
    r.Zeros(72);
    for (int i = 0; i < 16; i++) r.F(i % 5 == 0 ? 1.0f : 0.0f);  // matrix C
    r.DW(0).DW(0);                                               // two empty spline boxes
}

class VolumeUndo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static pelmtest::TempDir Home;
        cMain_WorkPath = Home.Path().c_str();
        ForgetSafeUserFolders(); // an earlier suite may have fixed the user folder to its own
        SetTempFileFolder(Home.Path().c_str());
        UndoMaster::ResetFolder(); // another suite of this program may have chosen one
        VolumeUndo_InstallHooks();
        UndoMaster::Init();
    }
    void SetUp() override {
        m_PrevLog = comms::cCoreHooks::LogLine;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *Line) { s_Log.push_back(Line); };
        s_Log.clear();
        comms::cRender::SetInstance(&m_Stub);
        ASSERT_TRUE(comms::cRender::Init(nullptr, 0));
        ClearScene();
        cVolumeUndo_Services::ResetAll();
        InstallWorld();
        UndoMaster::RemoveAllFromDisk();
        UndoMaster_Services::ResetAll();
        DropHideMode = false;
        PMS.ModelScale = 1.0f;
    }
    void TearDown() override {
        ClearScene();
        cVolumeUndo_Services::ResetAll();
        VoxToolSettings::CurrentMode = 0;
        comms::cRender::Free(false);
        comms::cRender::SetInstance(nullptr);
        comms::cCoreHooks::LogLine = m_PrevLog; // later suites in this program log too
    }
    RecordingStub m_Stub;
    void (*m_PrevLog)(comms::cLogLevel, const char *) = nullptr;
};

TEST_F(VolumeUndo, KindsRegisteredByNumber) {
    // Init registered both kinds: a flip record written to disk replays through the store.
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    VoxFlipUndo::Drop(true, false, true);
    UndoMaster::Undo();
    EXPECT_EQ(W.Flips, std::vector<std::string>{"Axz"});
    EXPECT_EQ(BinTag("VOL3"), Volume_Undo().GetMagic());
    EXPECT_EQ(BinTag("VFLI"), VoxFlipUndo().GetMagic());
}

TEST_F(VolumeUndo, UnchangedStepRestoresPlacementsTreeAndGizmo) {
    VolumeObject *A = AddVolume("A");
    VolumeObject *B = AddVolume("B");
    A->SetTransform(cMat4::Translation({1, 2, 3}));
    CurVObj = LastUsedVO = A;
    W.Tree = "<tree1/>";
    W.LastPos = {4, 5, 6};
    W.LastAngle = {0.5f, 0, 0};
    W.LastScale = {2, 2, 2};
    W.Stored.R = {7, 8, 9};
    W.Spline[0] = "first";
    W.Spline[1] = "second";
    VoxToolSettings::CurrentMode = 9;
    Volume_Undo::Drop(nullptr, nullptr);
    EXPECT_EQ(W.StateStoredCalls, 1) << "the previous vectors follow the record";

    A->SetTransform(cMat4::Translation({10, 0, 0}));
    B->SetTransform(cMat4::Translation({0, 10, 0}));
    W.Tree = "<tree2/>";
    CurVObj = B;
    VoxToolSettings::CurrentMode = 38;
    UndoMaster::Undo();
    EXPECT_EQ(A->Transform.m[3][0], 1.0f);
    EXPECT_EQ(B->Transform.m[3][1], 0.0f);
    EXPECT_EQ(W.Tree, "<tree1/>");
    EXPECT_EQ(VoxToolSettings::CurrentMode, 9) << "the stored mode is set again";
    EXPECT_EQ(W.CurrPos.y, 5.0f);
    EXPECT_EQ(W.CurrScale.x, 2.0f);
    EXPECT_EQ(W.Restored.R.z, 9.0f);
    EXPECT_EQ(W.SplineRead[0], "first");
    EXPECT_EQ(W.SplineRead[1], "second");
    EXPECT_EQ(CurVObj, A);
    UndoMaster::Redo();
    EXPECT_EQ(W.Tree, "<tree2/>") << "the redo record holds the tree from before the undo";
}

TEST_F(VolumeUndo, UndoRedoReturnsEveryCellVertexAndHiddenFlag) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    Dab(*A, 4, 4, 4, 6, 65535);
    A->UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);
    const uint64_t Before = StateHash(*A);

    Dab(*A, 9, 4, 4, 5, 65535);
    ASSERT_NE(A->CreateBackup(0, 0, 0), nullptr);
    A->GetCell(0, 0, 0, false, false, false)->Flags |= VolumeCell::Hidden;
    A->UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);
    const uint64_t After = StateHash(*A);
    ASSERT_NE(Before, After);

    UndoMaster::Undo();
    EXPECT_EQ(StateHash(*A), Before);
    EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Flags & VolumeCell::Hidden, 0);
    UndoMaster::Redo();
    EXPECT_EQ(StateHash(*A), After);
    UndoMaster::Undo();
    EXPECT_EQ(StateHash(*A), Before);
    hash_context c;
    while (auto *r = A->Cells.next_key(c)) {
        EXPECT_EQ(r->value->Backup, nullptr) << "every copy went into the redo record";
    }
    EXPECT_EQ(A->BackupList.Count(), 0);
}

// A record carries the volume's surface selection, its picked pool's cells: undo lists the
// cells again and rebuilds the pool's vertices and triangles from them.
TEST_F(VolumeUndo, UndoGivesBackTheSurfaceSelection) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    Dab(*A, 4, 4, 4, 6, 65535);
    A->UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);
    tri_DWORD Key{};
    int Faces = 0;
    hash_context c;
    while (auto *r = A->Cells.next_key(c)) {
        if (r->value->Attrib != nullptr && r->value->Attrib->Faces.Count() >= 3) {
            Key = r->key;
            Faces = r->value->Attrib->Faces.Count();
            break;
        }
    }
    ASSERT_GT(Faces, 0);
    A->PickPool.CellSet.add(Key, 7u);
    Dab(*A, 9, 4, 4, 5, 65535);
    A->UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);
    A->PickPool.ClearTemp();

    UndoMaster::Undo();
    const PickedPool &P = A->PickPool;
    const unsigned *Value = A->PickPool.CellSet.get(Key);
    ASSERT_NE(Value, nullptr) << "the selected cell is listed again";
    EXPECT_EQ(*Value, 7u);
    EXPECT_EQ(A->PickPool.CellSet.elem_count(), 1);
    EXPECT_GT(P.Entries.Count(), 0);
    EXPECT_EQ(P.Tris.Count(), Faces) << "one pool triangle per triangle of the cell";
    for (int i = 0; i < P.Tris.Count(); i++) {
        EXPECT_GE(P.Tris[i], 0);
        EXPECT_LT(P.Tris[i], P.Entries.Count());
    }
}

// An undo's refresh and its redo record's Drop keep boxes its own update took rather than
// taking them again: every box kept so is still that of the cell's vertices (CalcAB again is the
// reference), after undo and redo with boxes taken, and with boxes held by a stroke in progress
// (the update keeps the old ones). A plain Drop after vertices moved in place takes them anew.
TEST_F(VolumeUndo, BoxesStayThoseOfTheVertices) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    Dab(*A, 4, 4, 4, 6, 65535);
    A->UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);
    Dab(*A, 11, 5, 4, 6, 65535);
    MarkAround(*A);
    std::vector<tri_DWORD> Stroke;
    hash_context c;
    while (auto *r = A->Cells.next_key(c)) {
        if (r->value->Backup != nullptr) Stroke.push_back(r->key);
    }
    ASSERT_GT(Stroke.size(), 8u);
    A->UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);

    // Whole: every cell's box, and the box tree's, is checked; else the stroke's cells only.
    auto Check = [&](const char *When, bool Whole) {
        int Boxes = 0;
        auto One = [&](const tri_DWORD &k, VolumeCell *Cell) {
            VolumeCellAttrib *a = Cell->Attrib;
            if (a == nullptr || a->Verts.Count() == 0) return;
            const AABoundBox Kept = a->Box;
            const uint16_t Stamp = Cell->RectStamp;
            Cell->CalcAB(a->Verts);
            Cell->RectStamp = Stamp;
            EXPECT_EQ(std::memcmp(&Kept, &a->Box, sizeof Kept), 0) << When << " " << k.V1 << "," << k.V2 << "," << k.V3;
            if (Whole) {
                const AABoundBox *t = A->BoxTree.Levels[0]->Boxes.get(k);
                ASSERT_NE(t, nullptr) << When;
                EXPECT_EQ(std::memcmp(t, &a->Box, sizeof Kept), 0) << When;
            }
            Boxes++;
        };
        if (Whole) {
            hash_context h;
            while (auto *r = A->Cells.next_key(h)) One(r->key, r->value);
        } else {
            for (const tri_DWORD &k : Stroke) One(k, A->GetCell(int(k.V1), int(k.V2), int(k.V3), false, false, false));
        }
        EXPECT_GT(Boxes, 3) << When;
    };
    static bool Holding = false;
    const auto Tool = cVoxel_Services::ToolActive, Pick = cVoxel_Services::PickCurrentPos;
    cVoxel_Services::ToolActive = [] { return Holding; };
    cVoxel_Services::PickCurrentPos = [] { return false; };
    for (const bool Hold : {false, true}) {
        Holding = Hold;
        Widgets::lPressed = Hold;
        UndoMaster::Undo();
        Check(Hold ? "undo, boxes held" : "undo", !Hold);
        UndoMaster::Redo();
        Check(Hold ? "redo, boxes held" : "redo", !Hold);
    }
    Holding = false;
    Widgets::lPressed = false;
    cVoxel_Services::ToolActive = Tool;
    cVoxel_Services::PickCurrentPos = Pick;

    Dab(*A, 6, 12, 4, 5, 65535);
    A->UpdateMesh(false);
    Stroke.clear();
    c = hash_context();
    while (auto *r = A->Cells.next_key(c)) {
        if (r->value->Backup != nullptr && r->value->Attrib != nullptr) {
            Stroke.push_back(r->key);
            DynArray<MCVertex> &V = r->value->Attrib->Verts;
            for (int i = 0; i < V.Count(); i++) V[i].Pos.x += 0.5f;
        }
    }
    Volume_Undo::Drop(nullptr, nullptr);
    Check("drop after vertices moved", false);
}

TEST_F(VolumeUndo, HideRecordRestoresOnlyHiddenFlags) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    Dab(*A, 4, 4, 4, 5, 65535);
    A->UpdateMesh(false);
    Volume_Undo::Drop(nullptr, nullptr);

    VolumeCell *Cell = A->GetCell(0, 0, 0, false, true, false);
    Cell->Flags |= VolumeCell::Hidden;
    DropHideMode = true;
    Volume_Undo::Drop(nullptr, nullptr);
    EXPECT_FALSE(DropHideMode);
    const std::vector<uint8_t> Step = StepBytes(UndoMaster::UndoLevel - 1);
    ASSERT_GT(Step.size(), 4u);
    EXPECT_EQ(Step[4], 'H') << "a \"VOLH\" record";
    // A later change without copies: the hide step must not take it back.
    Cell->Explicit(3, false);
    Cell->Vox[0] = 1234;
    const uint64_t Samples = StateHash(*A);

    UndoMaster::Undo();
    EXPECT_EQ(Cell->Flags & VolumeCell::Hidden, 0);
    EXPECT_EQ(Cell->Vox[0], 1234);
    Cell->Flags |= VolumeCell::Hidden;
    EXPECT_EQ(StateHash(*A), Samples);
    Cell->Flags &= ~VolumeCell::Hidden;
    UndoMaster::Redo();
    EXPECT_NE(Cell->Flags & VolumeCell::Hidden, 0) << "the redo record is a normal one with images";
}

TEST_F(VolumeUndo, ManyCellsPastTheListAreRecorded) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    constexpr int N = 20000;
    for (int i = 0; i < N; i++) {
        A->GetCell(i % 40, (i / 40) % 25, i / 1000, true, false, false)->Uniform = 100;
    }
    for (int i = 0; i < N; i++) {
        A->GetCell(i % 40, (i / 40) % 25, i / 1000, false, true, false)->Uniform = 200;
    }
    ASSERT_EQ(A->BackupList.Count(), VolumeObject::MaxBackupList) << "the list stopped growing";
    Volume_Undo::Drop(nullptr, nullptr);
    UndoMaster::Undo();
    int Restored = 0;
    hash_context c;
    while (auto *r = A->Cells.next_key(c)) {
        Restored += r->value->Uniform == 100 ? 1 : 0;
    }
    EXPECT_EQ(Restored, N);
    UndoMaster::Redo();
    int Again = 0;
    hash_context c2;
    while (auto *r = A->Cells.next_key(c2)) {
        Again += r->value->Uniform == 200 ? 1 : 0;
    }
    EXPECT_EQ(Again, N);
}

// Heads of many entries are coded in blocks on the workers and samples move into the copies:
// undoing and redoing 800 cells with arrays files the very record of the stroke again. With
// no gizmo to ask, the record holds zeros in its place, never stack memory.
TEST_F(VolumeUndo, ManyArrayCellsFileTheSameRecordAgain) {
    cVolumeUndo_Services::GetGizmo = [](cVec3 &, cVec3 &, cVec3 &) {};
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    for (int i = 0; i < 800; i++) {
        VolumeCell *c = A->GetCell(i % 10, i / 10 % 10, i / 100, true, false, false);
        c->Explicit(3, false);
        for (int k = 0; k < VolumeCell::NumSamples; k++) c->Vox[k] = uint16_t(k * 37 + i);
    }
    A->UpdateMesh(false);
    for (int i = 0; i < 800; i++) {
        VolumeCell *c = A->GetCell(i % 10, i / 10 % 10, i / 100, false, true, false);
        for (int k = 0; k < VolumeCell::NumSamples; k += 3) c->Vox[k] = uint16_t(c->Vox[k] + 5);
    }
    MarkAround(*A);
    A->UpdateMesh(false);
    const uint64_t After = StateHash(*A);
    Volume_Undo::Drop(nullptr, nullptr);
    const std::vector<uint8_t> Stroke = StepBytes(0);
    ASSERT_GT(Stroke.size(), 800u * 100u);
    const size_t Gizmo = Stroke.size() - 8 - 264 - 36;
    EXPECT_EQ(std::vector<uint8_t>(Stroke.begin() + long(Gizmo), Stroke.begin() + long(Gizmo) + 36),
              std::vector<uint8_t>(36, 0));
    UndoMaster::Undo();
    EXPECT_NE(StateHash(*A), After);
    UndoMaster::Redo();
    EXPECT_EQ(StateHash(*A), After);
    EXPECT_EQ(StepBytes(0), Stroke);
}

// A record of a few megabytes goes on to its file a piece at a time while the rest is coded:
// undo brings back the state before the stroke, and redo files the same bytes again.
TEST_F(VolumeUndo, LongRecordComesBackWhole) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    constexpr int Cells = 2500;
    auto Cell = [A](int i, bool Backup) { return A->GetCell(i % 25, i / 25 % 10, i / 250, !Backup, Backup, false); };
    for (int i = 0; i < Cells; i++) {
        VolumeCell *c = Cell(i, false);
        c->Explicit(3, false);
        for (int k = 0; k < VolumeCell::NumSamples; k++) c->Vox[k] = uint16_t(k * 41 + i * 7);
    }
    A->UpdateMesh(false);
    const uint64_t Before = StateHash(*A);
    for (int i = 0; i < Cells; i++) {
        VolumeCell *c = Cell(i, true);
        for (int k = i % 2; k < VolumeCell::NumSamples; k += 2) c->Vox[k] = uint16_t(c->Vox[k] + 11);
    }
    MarkAround(*A);
    A->UpdateMesh(false);
    const uint64_t After = StateHash(*A);
    Volume_Undo::Drop(nullptr, nullptr);
    const std::vector<uint8_t> Stroke = StepBytes(0);
    ASSERT_GT(Stroke.size(), size_t(3) << 20) << "several pieces";
    UndoMaster::Undo();
    EXPECT_EQ(StateHash(*A), Before);
    UndoMaster::Redo();
    EXPECT_EQ(StateHash(*A), After);
    EXPECT_EQ(StepBytes(0), Stroke);
}

// Entry heads are coded a block at a time on the workers before they are written. The bytes
// must be those of one thread coding each head just before it is written, also for a key
// listed twice, whose second head is coded after the first entry released the copy.
TEST_F(VolumeUndo, RecordBytesDoNotDependOnHowHeadsAreCoded) {
    cVolumeUndo_Services::GetGizmo = [](cVec3 &, cVec3 &, cVec3 &) {};
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    constexpr int Cells = 700; // three blocks of heads
    auto Key = [](int i) { return std::array<int, 3>{i % 9, i / 9 % 9, i / 81}; };
    for (int i = 0; i < Cells; i++) {
        VolumeCell *c = A->GetCell(Key(i)[0], Key(i)[1], Key(i)[2], true, false, false);
        c->Explicit(3, false);
        for (int k = 0; k < VolumeCell::NumSamples; k++) c->Vox[k] = uint16_t(i % 3 == 0 ? 40000 : k * 53 + i);
    }
    A->UpdateMesh(false);
    for (int i = 0; i < Cells; i++) {
        VolumeCell *c = A->GetCell(Key(i)[0], Key(i)[1], Key(i)[2], false, true, false);
        for (int k = i % 5; k < VolumeCell::NumSamples; k += 4) c->Vox[k] = uint16_t(c->Vox[k] + 9);
    }
    MarkAround(*A);
    A->UpdateMesh(false);
    const uint64_t After = StateHash(*A);
    Volume_Undo::Drop(nullptr, nullptr);
    const std::vector<uint8_t> Stroke = StepBytes(0);
    ASSERT_GT(Stroke.size(), size_t(Cells) * 100u);
    {
        tbb::global_control One(tbb::global_control::max_allowed_parallelism, 1);
        UndoMaster::Undo();
        UndoMaster::Redo();
    }
    EXPECT_EQ(StateHash(*A), After);
    EXPECT_EQ(StepBytes(0), Stroke) << "refiled with the heads coded on one thread";

    // A key listed again: the second entry of that cell, whose copy the first released,
    // carries no image. The first entry is the last one of the same block, or one in the block
    // before (whose copies are released while the next block's heads may be coded); the bytes
    // are those of one thread either way.
    UndoMaster::Undo();
    const uint64_t Before = StateHash(*A);
    UndoMaster::Redo();
    for (const int First : {Cells - 1, 300}) {
        SCOPED_TRACE(First);
        std::vector<uint8_t> OneThread;
        for (const bool One : {true, false}) {
            ASSERT_EQ(A->BackupList.Count(), 0);
            for (int i = 0; i < Cells; i++) A->GetCell(Key(i)[0], Key(i)[1], Key(i)[2], false, true, false);
            A->BackupList.Add(A->BackupList[First]);
            if (One) {
                tbb::global_control Limit(tbb::global_control::max_allowed_parallelism, 1);
                Volume_Undo::Drop(nullptr, nullptr);
                OneThread = StepBytes(UndoMaster::UndoLevel - 1);
            } else {
                Volume_Undo::Drop(nullptr, nullptr);
                EXPECT_EQ(StepBytes(UndoMaster::UndoLevel - 1), OneThread);
            }
            EXPECT_EQ(A->BackupList.Count(), 0);
            UndoMaster::Undo();
            EXPECT_EQ(StateHash(*A), After) << "the copies were of the state after the stroke";
            UndoMaster::Undo();
            EXPECT_EQ(StateHash(*A), Before);
            UndoMaster::Redo();
        }
    }
}

TEST_F(VolumeUndo, ModeSixteenLeavesNoRedoStep) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    A->GetCell(0, 0, 0, true, false, false)->Uniform = 100;
    A->GetCell(0, 0, 0, false, true, false)->Uniform = 300;
    Volume_Undo::Drop(nullptr, nullptr);
    VoxToolSettings::CurrentMode = 16;
    UndoMaster::Undo();
    EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Uniform, 100);
    EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Backup, nullptr) << "no copies in mode 16";
    EXPECT_EQ(GetFSize(UndoMaster::StepPath(1).ToCharPtr()), 0);
    UndoMaster::Redo();
    EXPECT_EQ(UndoMaster::UndoLevel, 0);
    EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Uniform, 100);
}

TEST_F(VolumeUndo, VolumePassedInTheListComesBack) {
    VolumeObject *A = AddVolume("A");
    VolumeObject *Gone = AddVolume("Doomed");
    CurVObj = A;
    Gone->SetTransform(cMat4::Translation({0, 0, 5}));
    W.Shader[Gone] = "Clay";
    Dab(*Gone, 4, 4, 4, 4, 65535);
    Gone->UpdateMesh(false);
    DropBackups(*Gone);
    const uint64_t Cells = StateHash(*Gone);
    const uint32_t Id = Gone->ObjectId;
    ASSERT_EQ(LastUsedVO, Gone) << "the volume last edited is the one deleted";
    DynArray<VolumeObject *, 15> List;
    List.Add(Gone);
    Volume_Undo::Drop(&List, nullptr);
    VTree.DelElement(1);

    UndoMaster::Undo();
    ASSERT_EQ(VTree.Count(), 2);
    VolumeObject *Back = VTree[1];
    EXPECT_STREQ(Back->LayerName.cpchar(), "Doomed");
    EXPECT_EQ(Back->ObjectId, Id);
    EXPECT_EQ(Back->Transform.m[3][2], 5.0f);
    EXPECT_EQ(W.Shader[Back], "Clay");
    EXPECT_EQ(StateHash(*Back), Cells);
}

// The tree of the step removes the volume edited last: the volumes left still file the redo
// record, and their copies go into it.
TEST_F(VolumeUndo, TreeRemovingTheLastUsedVolumeStillFilesTheRedo) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    A->GetCell(0, 0, 0, true, false, false)->Uniform = 100;
    A->GetCell(0, 0, 0, false, true, false)->Uniform = 200;
    W.Tree = "<A/>";
    Volume_Undo::Drop(nullptr, nullptr);
    VolumeObject *Later = AddVolume("Later");
    LastUsedVO = Later;
    W.Tree = "<A/><Later/>";
    cVoxelStore_Services::RestoreVOTree = [](const char *t, unsigned n, bool) {
        W.Tree.assign(t, n);
        for (int i = 0; W.Tree.find("Later") == std::string::npos && i < VTree.Count(); i++) {
            if (std::strcmp(VTree[i]->LayerName.cpchar(), "Later") == 0) {
                VTree.DelElement(i);
            }
        }
    };

    UndoMaster::Undo();
    ASSERT_EQ(VTree.Count(), 1);
    VolumeCell *Cell = A->GetCell(0, 0, 0, false, false, false);
    EXPECT_EQ(Cell->Uniform, 100);
    EXPECT_EQ(Cell->Backup, nullptr) << "the copy went into the redo record";
    EXPECT_EQ(A->BackupList.Count(), 0);
    EXPECT_EQ(LastUsedVO, A);
    UndoMaster::Redo();
    EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Uniform, 200);
}

TEST_F(VolumeUndo, FlipRedoRecordHoldsTheSameFlags) {
    VolumeObject *A = AddVolume("A");
    AddVolume("B");
    CurVObj = A;
    VoxFlipUndo::Drop(true, true, false);
    CurVObj = nullptr;
    UndoMaster::Undo();
    EXPECT_EQ(W.Flips, std::vector<std::string>{"Axy"});
    EXPECT_EQ(CurVObj, A);
    const std::vector<uint8_t> Redo = StepBytes(UndoMaster::UndoLevel + 1);
    ASSERT_EQ(Redo.size(), 11u);
    EXPECT_EQ(std::vector<uint8_t>(Redo.begin() + 4, Redo.begin() + 7), (std::vector<uint8_t>{1, 1, 0}));
    // A flip of a volume that no longer exists is ignored.
    VTree.DelElement(0);
    UndoMaster::Redo();
    EXPECT_EQ(W.Flips.size(), 1u);
}

TEST_F(VolumeUndo, GoldenRecords) {
    VolumeObject *A = AddVolume("A");
    A->ObjectId = 7;
    CurVObj = A;
    W.LastScale = {0, 0, 0};
    FillCell(*A, 0, 0, 0, [](int i) { return uint16_t(i == 0 ? 5 : 0); });
    A->CreateBackup(0, 0, 0);
    A->GetCell(0, 0, 0, false, false, false)->Uniform = 9;
    Volume_Undo::Drop(nullptr, nullptr);
    Bytes One = Header(0);
    One.DW(1).DW(0).DW(0).DW(0).B(1);
    One.Zeros(16).DW(1).W(5).W(0).B(VolumeCell::HasOutside | VolumeCell::Dirty).B(9).W(0);
    One.W(5).B(221).W(uint16_t(-5)).B(219).B(219).B(219).B(70);  // RLE2: 5, then 728 zeros
    One.B(0).B(0).DW(0).DW(0).DW(0);
    Trailer(One);
    EXPECT_EQ(StepBytes(0), One.b);

    A->GetCell(0, 0, 0, false, true, false)->Flags |= VolumeCell::Hidden;
    DropHideMode = true;
    Volume_Undo::Drop(nullptr, nullptr);
    Bytes Hide = Header(BinTag("VOLH"));
    Hide.DW(1).DW(0).DW(0).DW(0).B(0);
    Trailer(Hide);
    EXPECT_EQ(StepBytes(1), Hide.b);

    VoxFlipUndo::Drop(true, false, true);
    Bytes Flip;
    Flip.DW(BinTag("VFLI")).B(1).B(0).B(1).DW(7);
    EXPECT_EQ(StepBytes(2), Flip.b);
}

// A cell entry without an image changed only the surface: its samples stay, and the earlier
// surface is released once.
TEST_F(VolumeUndo, SurfaceOnlyEntryKeepsTheSamples) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    W.Surface = true;
    VolumeCell *Cell = FillCell(*A, 0, 0, 0, [](int i) { return uint16_t(i * 50); });
    ASSERT_TRUE(Cell->AllocAttributes());
    Cell->Attrib->Verts.Add(MCVertex{{1, 1, 1}, {0, 0, 1}, 0xFFFF, 0});
    LastUsedVO = A;
    // A surface tool keeps the old vertices and moves the live ones.
    Cell->Attrib->Verts.CopyArrayTo(Cell->Attrib->VertsBackup);
    A->BackupList.Add(VolumeObject::Key(0, 0, 0));
    Cell->Attrib->Verts[0].Pos = {2, 2, 2};
    Volume_Undo::Drop(nullptr, nullptr);
    UndoMaster::Undo();
    Cell = A->GetCell(0, 0, 0, false, false, false);
    ASSERT_NE(Cell->Vox, nullptr) << "the voxels are not emptied";
    EXPECT_EQ(Cell->Vox[3], 150);
    ASSERT_NE(Cell->Attrib, nullptr);
    ASSERT_EQ(Cell->Attrib->Verts.Count(), 1);
    EXPECT_EQ(Cell->Attrib->Verts[0].Pos.x, 1.0f);
    UndoMaster::Redo();
    Cell = A->GetCell(0, 0, 0, false, false, false);
    ASSERT_NE(Cell->Attrib, nullptr);
    EXPECT_EQ(Cell->Attrib->Verts[0].Pos.x, 2.0f);
    EXPECT_EQ(Cell->Vox[3], 150);
}

// A block whose volume is gone is read past; the next block still lands on its own volume.
TEST_F(VolumeUndo, BlockOfAMissingVolumeTouchesNoOtherVolume) {
    VolumeObject *A = AddVolume("A");
    VolumeObject *B = AddVolume("B");
    CurVObj = A;
    A->GetCell(0, 0, 0, true, false, false)->Uniform = 100;
    B->GetCell(0, 0, 0, true, false, false)->Uniform = 500;
    B->GetCell(1, 0, 0, true, false, false)->Uniform = 600;
    A->GetCell(0, 0, 0, false, true, false)->Uniform = 200;
    B->GetCell(1, 0, 0, false, true, false)->Uniform = 700;
    Volume_Undo::Drop(nullptr, nullptr);
    A->LayerName.Assign("renamed");
    A->ObjectId += 1000;
    UndoMaster::Undo();
    EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Uniform, 200) << "not the target of the block";
    EXPECT_EQ(B->GetCell(0, 0, 0, false, false, false)->Uniform, 500) << "another layer's cell is left alone";
    EXPECT_EQ(B->GetCell(1, 0, 0, false, false, false)->Uniform, 600);
}

// The dirty sets the first update of a replay reads, element by element in index order.
using SetRows = std::vector<std::array<uint32_t, 4>>;
template <class Hash> SetRows Rows(Hash &h) {
    SetRows r;
    hash_context c;
    while (auto *e = h.next_key(c)) r.push_back({e->key.V1, e->key.V2, e->key.V3, e->value});
    return r;
}
struct SeenSets {
    const VolumeObject *Of = nullptr;
    SetRows Remesh, Groups, Redraw;
    int Updates = 0;
};
SeenSets s_Seen;
// The update asks for a key while its sets are full: they are read then.
bool SeeSets(int) {
    if (s_Seen.Of != nullptr && s_Seen.Updates++ == 0) {
        auto &o = const_cast<VolumeObject &>(*s_Seen.Of);
        s_Seen.Remesh = Rows(o.RemeshCells);
        s_Seen.Groups = Rows(o.DirtyGroups);
        s_Seen.Redraw = Rows(o.RedrawCells);
    }
    return false;
}

// The marks a replay makes (each entry's cell, then the 27 cells around each entry where the
// mode asks for them) reach the update's sets as marking cell by cell in that order would
// leave them: the same elements, indices and values, the last mark's kind winning.
TEST_F(VolumeUndo, ReplayMarksReachTheUpdateAsOneByOne) {
    struct Case {
        const char *Name;
        bool Support;
        int Mode;
        bool SurfaceMode;
        bool Around;
        bool EntrySurface, AroundSurface;
    };
    const Case Cases[] = {
        {"voxel volume", false, 0, false, true, false, false},
        {"surface volume", false, 0, true, true, true, true},
        {"surface marks, voxel marks around", true, 16, false, true, true, false},
        {"surface marks only", true, 0, false, false, true, false},
    };
    // Entries in an order other than that of the cells, some far apart, some neighbours.
    const std::array<int, 3> Order[] = {{3, 1, 0}, {0, 0, 0}, {7, 2, 1}, {1, 0, 0}, {-2, 5, 1}, {2, 1, 0}, {6, 6, 6}};
    for (const Case &k : Cases) {
        SCOPED_TRACE(k.Name);
        ClearScene();
        InstallWorld();
        UndoMaster::RemoveAllFromDisk();
        VolumeObject *A = AddVolume("A");
        CurVObj = A;
        A->SurfaceMode = k.SurfaceMode;
        W.Surface = k.Support;
        VoxToolSettings::CurrentMode = k.Mode;
        for (int z = -1; z < 8; z += 2) {
            for (int x = -3; x < 9; x++) A->GetCell(x, x % 3, z, true, false, false)->Uniform = 100;
        }
        for (const auto &c : Order) A->GetCell(c[0], c[1], c[2], true, true, false)->Uniform = 300;
        A->UpdateMesh(false);
        Volume_Undo::Drop(nullptr, nullptr);

        VolumeObject Ref;
        for (const auto &c : Order) Ref.MarkDirtyCell(c[0], c[1], c[2], k.EntrySurface);
        for (const auto &c : Order) {
            for (int d = 0; k.Around && d < 27; d++) {
                Ref.MarkDirtyCell(c[0] + d % 3 - 1, c[1] + d / 3 % 3 - 1, c[2] + d / 9 - 1, k.AroundSurface);
            }
        }
        s_Seen = SeenSets{};
        s_Seen.Of = A;
        cVoxel_Services::KeyDown = SeeSets;
        UndoMaster::Undo();
        s_Seen.Of = nullptr;
        ASSERT_GE(s_Seen.Updates, 1);
        EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Uniform, 0) << "the entry was replayed";
        EXPECT_EQ(s_Seen.Remesh, Rows(Ref.RemeshCells));
        EXPECT_EQ(s_Seen.Groups, Rows(Ref.DirtyGroups));
        EXPECT_EQ(s_Seen.Redraw, Rows(Ref.RedrawCells));
    }
}

// Damaged records: each cut stops the replay with one log line and leaves the cells it had not
// reached as they were.
TEST_F(VolumeUndo, DamagedRecordsStopCleanly) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    A->GetCell(0, 0, 0, true, false, false)->Uniform = 100;
    A->GetCell(1, 0, 0, true, false, false)->Uniform = 100;
    A->GetCell(0, 0, 0, false, true, false)->Uniform = 200;
    A->GetCell(1, 0, 0, false, true, false)->Uniform = 200;
    Volume_Undo::Drop(nullptr, nullptr);
    const std::vector<uint8_t> Good = StepBytes(0);
    // Offsets: header 24, tree 4, current 4 + 4 + 2, count 4, block head 4 + 6 + 64 + 1 + 8 + 4.
    constexpr size_t FirstCell = 24 + 4 + 10 + 4 + 87;
    constexpr size_t Entry = 12 + 1 + 28 + 1 + 1 + 12;
    struct Case {
        const char *Why;
        size_t Cut;          // bytes kept (after the magic is counted)
        uint32_t PatchAt;    // 0: none
        uint32_t Patch;
        int Restored;        // cells back at 100
    } Cases[] = {
        {"inside the header", 10, 0, 0, 0},
        {"inside the first cell image", FirstCell + 20, 0, 0, 0},
        {"inside the second cell entry", FirstCell + Entry + 5, 0, 0, 1},
        {"inside the tool state", FirstCell + 2 * Entry + 100, 0, 0, 2},
        {"a cell count far beyond the bytes", Good.size(), uint32_t(FirstCell - 4), 0x7FFFFFFF, 0},
        {"a face count beyond the bytes", Good.size(), uint32_t(FirstCell + 12 + 1 + 28 + 2), 0x40000000, 0},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Why);
        A->GetCell(0, 0, 0, false, false, false)->Uniform = 200;
        A->GetCell(1, 0, 0, false, false, false)->Uniform = 200;
        std::vector<uint8_t> Bad(Good.begin(), Good.begin() + long(std::min(c.Cut, Good.size())));
        if (c.PatchAt != 0) std::memcpy(Bad.data() + c.PatchAt, &c.Patch, 4);
        MemoryBinStream In;
        In.Write(Bad.data() + 4, unsigned(Bad.size() - 4));
        s_Log.clear();
        LastUsedVO = A;
        Volume_Undo().Undo(In);
        EXPECT_EQ(s_Log.size(), 1u);
        const int Back = (A->GetCell(0, 0, 0, false, false, false)->Uniform == 100 ? 1 : 0) +
                         (A->GetCell(1, 0, 0, false, false, false)->Uniform == 100 ? 1 : 0);
        EXPECT_EQ(Back, c.Restored);
        EXPECT_EQ(A->GetCell(0, 0, 0, false, false, false)->Backup, nullptr);
    }
}

// Entries are checked and decoded in batches: a failure deep in a long record still applies
// exactly the entries before it and is reported at the byte where checking it stopped, as one
// entry at a time would, whether it lies in the first batch, at the start of a later one or
// inside it, and the face check finds a corner past the vertices wherever it sits in the list.
TEST_F(VolumeUndo, DamagedEntryInALongRecordStopsAtThatEntry) {
    VolumeObject *A = AddVolume("A");
    A->ObjectId = 7;
    CurVObj = A;
    constexpr int Cells = 600;
    struct Case {
        const char *Why;
        int At;          // the damaged entry; Cells: none
        int Corner;      // -1: the sample block is damaged, else the face index made too large
        uint16_t Value;  // that index
        const char *Reason;
    } Cases[] = {
        {"an intact record", Cells, -1, 0, nullptr},
        {"a run past the samples in a later batch", 300, -1, 0, "bad sample block"},
        {"a run past the samples in the first entry", 0, -1, 0, "bad sample block"},
        {"a run past the samples opening a later batch", 256, -1, 0, "bad sample block"},
        {"a corner among eight read at once, past the signed range", 450, 2, 0x8000, "face corner past the vertices"},
        {"a corner in the last few", 10, 10, 3, "face corner past the vertices"},
        {"the last entry", Cells - 1, 13, 0xFFFF, "face corner past the vertices"},
    };
    for (const Case &k : Cases) {
        SCOPED_TRACE(k.Why);
        for (int x = 0; x < Cells; x++) {
            FillCell(*A, x, 0, 0, [](int) { return uint16_t(100); });
        }
        Bytes r = Header(0);
        r.DW(Cells);
        size_t Stop = 0; // where the damaged entry's check stops, counted after the magic
        for (int x = 0; x < Cells; x++) {
            const uint16_t v = uint16_t(1000 + x);
            if (x == k.At && k.Corner < 0) {
                Stop = r.b.size() - 4 + 12 + 1 + 28 + 2 + 4; // at the run that overflows
            }
            r.DW(uint32_t(x)).DW(0).DW(0).B(1);
            r.Zeros(16).DW(1).W(v).W(0).B(VolumeCell::HasOutside).B(9).W(0);
            // RLE2: v, then 728 repeats (one too many when damaged).
            r.W(v).B(219).B(219).B(219).B(x == k.At && k.Corner < 0 ? 72 : 71);
            r.B(0).B(0);
            // Five triangles over three vertices.
            r.DW(15);
            for (int i = 0; i < 15; i++) r.W(x == k.At && i == k.Corner ? k.Value : uint16_t(i % 3));
            r.DW(0).DW(3);
            for (int i = 0; i < 3; i++) {
                r.F(float(x)).F(float(i)).F(0).F(0).F(0).F(1).W(0xFFFF).W(0);
            }
            if (x == k.At && k.Corner >= 0) {
                Stop = r.b.size() - 4; // a face list is checked once the entry is read
            }
        }
        Trailer(r);
        MemoryBinStream In;
        In.Write(r.b.data() + 4, unsigned(r.b.size() - 4));
        s_Log.clear();
        LastUsedVO = A;
        Volume_Undo().Undo(In);
        if (k.Reason == nullptr) {
            EXPECT_TRUE(s_Log.empty());
        } else {
            ASSERT_EQ(s_Log.size(), 1u);
            EXPECT_NE(s_Log[0].find(k.Reason), std::string::npos) << s_Log[0];
            EXPECT_NE(s_Log[0].find("at byte " + std::to_string(Stop) + " "), std::string::npos) << s_Log[0];
        }
        int Wrong = 0;
        for (int x = 0; x < Cells; x++) {
            const VolumeCell *Cell = A->GetCell(x, 0, 0, false, false, false);
            const uint16_t Want = x < k.At ? uint16_t(1000 + x) : 100;
            const bool Ok = Cell != nullptr && (Cell->Vox != nullptr ? Cell->Vox[0] == Want && Cell->Vox[728] == Want
                                                                    : Cell->Uniform == Want) &&
                            Cell->Backup == nullptr;
            Wrong += Ok ? 0 : 1;
        }
        EXPECT_EQ(Wrong, 0) << "entries before the damaged one applied, the rest untouched, no copies left";
    }
}

// Random dabs, undos and redos against reference copies of the volume.
TEST_F(VolumeUndo, RandomEditsMatchReferenceCopies) {
    VolumeObject *A = AddVolume("A");
    CurVObj = A;
    LastUsedVO = A;
    std::mt19937 Rng(91);
    std::vector<uint64_t> States{StateHash(*A)};
    size_t Level = 0;
    for (int Step = 0; Step < 200; Step++) {
        const int What = int(Rng() % 10);
        if (What < 2 && Level > 0) {
            UndoMaster::Undo();
            Level--;
        } else if (What < 4 && Level + 1 < States.size()) {
            UndoMaster::Redo();
            Level++;
        } else {
            const int x = int(Rng() % 24), y = int(Rng() % 24), z = int(Rng() % 24);
            Dab(*A, x, y, z, 2 + int(Rng() % 4), (Rng() % 3) == 0 ? 0 : 65535);
            if (Rng() % 4 == 0) {
                A->CreateBackup(x / 8, y / 8, z / 8);
                if (VolumeCell *c = A->GetCell(x / 8, y / 8, z / 8, false, false, false)) c->Flags ^= VolumeCell::Hidden;
            }
            MarkAround(*A);
            A->UpdateMesh(false);
            Volume_Undo::Drop(nullptr, nullptr);
            States.resize(Level + 1);
            States.push_back(StateHash(*A));
            Level++;
        }
        ASSERT_EQ(StateHash(*A), States[Level]) << "step " << Step;
        ASSERT_EQ(UndoMaster::UndoLevel, int(Level));
    }
}

} // namespace
