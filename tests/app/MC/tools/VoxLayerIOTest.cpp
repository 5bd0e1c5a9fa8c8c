// Layer import and export, the sample extension's surface passes and the benchmark run: the
// curve-profile frame and its refusal of a zero period, profile normalisation, unique library
// names, the cloud import's stop, neighbour averaging, subdivision with shared midpoints and
// its 16-bit refusal, and the benchmark's path, stages and log line.
#include "tests/app/MC/AssimpCounts.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/VoxelTestUtil.h"
#include "tests/support/vdb/VdbLevelSet.h"

#include "app/MC/tools/SampleExtension.h"
#include "app/MC/tools/VoxBenchmarkRun.h"
#include "app/MC/tools/VoxLayerIO.h"
#include "app/MC/voxel/VolumeCell.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/FolderRoot.h"
#include "app/reflection/Enumerator.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/TrajectoryMaster.h"
#include "app/tools/PenLibrary.h"
#include "app/ui/MessageBoxes.h"
#include "comms/main/cPlatformInert.h"
#include "excomms/BasicCloud.h"
#include "excomms/cMeshConatainer.h"

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using comms::cMat4;
using comms::cVec3;

namespace {

// Fixture for tests that swap global function hooks. The hooks are plain function pointers in
// program-wide tables, so TearDown puts the layer and benchmark ones back even when an ASSERT
// leaves a test early, along with the benchmark index, stage and pattern. Message box, file
// dialog, mesh and export hooks are not reset in this body; the tests that set them restore them
// at their end.
class VoxLayerIO : public VoxTreeScene {
protected:
    void TearDown() override {
        cVoxLayerIO_Ops::ResetAll();
        cVoxBench_Ops::ResetAll();
        BenchmarkState::BenchmarkIndex = BenchmarkState::BenchmarkStage = 0;
        GeneralPen::CurrentPattern = 0;
        VoxTreeScene::TearDown();
    }
    pelmtest::TempDir Dir;
};

// The ASSERT returns from this helper alone, so a caller goes on after a failed open. An existing
// file is truncated and left with one OBJ vertex line.
void Touch(const std::string &Path) {
    FILE *f = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("v 0 0 0\n", f);
    std::fclose(f);
}

// Presence is judged by opening for reading, so a file that exists but cannot be read counts as
// absent.
bool Exists(const std::string &Path) {
    FILE *f = std::fopen(Path.c_str(), "rb");
    if (f != nullptr) {
        std::fclose(f);
    }
    return f != nullptr;
}

// The tolerance applies to each component separately, not to the distance between the points.
void ExpectNear(const cVec3 &a, const cVec3 &b, float Tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, Tol);
    EXPECT_NEAR(a.y, b.y, Tol);
    EXPECT_NEAR(a.z, b.z, Tol);
}

// A cell of o at (cx, 0, 0) holding the given vertices (global ids, bit 31 for shared) and
// triangles, indexed already.
VolumeCellAttrib &MeshCell(VolumeObject &o, int cx, const std::vector<cVec3> &P, const std::vector<uint32_t> &Ids,
                           const std::vector<int> &Tris) {
    VolumeCell *c = o.GetCell(cx, 0, 0, true, false, false);
    EXPECT_NE(c, nullptr);
    EXPECT_TRUE(c->AllocAttributes());
    VolumeCellAttrib &a = *c->Attrib;
    a.Links = new MeshInVCell;
    for (size_t i = 0; i < P.size(); i++) {
        a.Verts.Add(MCVertex{P[i], cVec3(0, 0, 1), 0xFFFF, 0});
        // Verts and GlobalIds run in parallel: entry i of one belongs to entry i of the other, so
        // both grow in the same step.
        a.Links->GlobalIds.Add(Ids[i]);
        // The counter is raised to the highest id in use, with bit 31 masked off. Unmasked, an id
        // such as 0x80000006 would turn negative as int32_t, lose the max and leave the counter
        // too low.
        o.VertexIdCount = std::max<int32_t>(o.VertexIdCount, int32_t(Ids[i] & 0x7FFFFFFFu));
    }
    for (int t : Tris) {
        // Triangle corners are 16-bit indices into this cell's own Verts, three per triangle; they
        // are not global ids.
        a.Faces.Add(uint16_t(t));
    }
    return a;
}

// A Side x Side grid in the plane z = 0 with ids 1 .. Side², jittered in x and y by Jitter.
VolumeCellAttrib &Grid(VolumeObject &o, int Side, float Jitter) {
    std::vector<cVec3> P;
    std::vector<uint32_t> Ids;
    std::vector<int> T;
    for (int j = 0; j < Side; j++) {
        for (int i = 0; i < Side; i++) {
            // The pattern gives whole steps from -2 to 2, so neighbours move by different amounts
            // and averages are not trivially the old positions. At i = 2, j = 2 it is 20 % 5 - 2 =
            // -2, and with Jitter 0.1 the vertex lands at (1.8, 2.2).
            const float d = ((i * 7 + j * 3) % 5 - 2) * Jitter;
            P.push_back(cVec3(float(i) + d, float(j) - d, 0));
            // Taken after the push, so ids start at 1 and vertex k has id k + 1.
            Ids.push_back(uint32_t(P.size()));
        }
    }
    for (int j = 0; j + 1 < Side; j++) {
        for (int i = 0; i + 1 < Side; i++) {
            // Each square is cut along its a-d diagonal into a, b, d and a, d, c, both
            // counter-clockwise seen from +z. An interior vertex therefore has six neighbours:
            // left, right, below, above and the two along the diagonal.
            const int a = j * Side + i, b = a + 1, c = a + Side, d = c + 1;
            T.insert(T.end(), {a, b, d, a, d, c});
        }
    }
    return MeshCell(o, 0, P, Ids, T);
}

// A meshed ball layer of radius R around c.
VoxTreeBranch *Ball(const char *Name, cVec3 c, float R) {
    VoxTreeBranch *b = RootVTree.Add(Name, false, &cMat4::Identity);
    EXPECT_NE(b, nullptr);
    // The field is written for -16 to 16 on each axis, so a ball has to fit in that box with its
    // falloff or it is cut at the border.
    FillField(*b->Vob, -16, 16, [&](int x, int y, int z) { return BallValue(x, y, z, c.x, c.y, c.z, R); });
    MeshAll(*b->Vob);
    b->Vob->UpdateMesh(false);
    DropBackups(*b->Vob);
    return b;
}

// Walks the hash of cells until next returns null. Faces holds three indices per triangle, and a
// cell without attributes adds nothing.
long CellTriangles(VolumeObject &o) {
    long n = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        n += (*p)->Attrib != nullptr ? (*p)->Attrib->Faces.Count() / 3 : 0;
    }
    return n;
}

// Weight 1 over the unit disc.
class DiscPen : public BasicPenShape {
public:
    // The rim itself is outside: at x * x + y * y == 1 the weight is already 0.
    float GetWeight(float x, float y, float) override { return x * x + y * y < 1.0f ? 1.0f : 0.0f; }
};

// A point cloud served from memory. Next is the read position; once it reaches the end ReadPoint
// returns false and leaves p as it was, so an object can be read through once unless Next is set
// back.
class ListCloud : public BasicCloud {
public:
    std::vector<cVec3> Points;
    size_t Next = 0;
    bool ReadPoint(cVec3 &p) override {
        if (Next >= Points.size()) {
            return false;
        }
        p = Points[Next++];
        return true;
    }
    // The max keeps an empty cloud from dividing by zero; it reports 0. With 3 of 10 points read
    // the result is 30.
    int GetProgress() override { return int(100 * Next / std::max<size_t>(1, Points.size())); }
};

} // namespace

// Points are row vectors here, so the y of a result is the dot product with the middle column, and
// that column has to be the unit period. In the second row the period (128, 0, 0) gives (1, 0, 0).
// In each row Col0 x Col1 is Col2, so the frame is a rotation without mirroring.
TEST_F(VoxLayerIO, TheCurveProfileFrameCarriesThePeriodOntoUnitY) {
    struct Row {
        cVec3 P;
        cVec3 Col0, Col1, Col2;
    } Rows[] = {
        {{0, 128, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, // the identity
        {{128, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}}, // X x P is zero: built with Z
        {{0, 0, 64}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << r.P.x << " " << r.P.y << " " << r.P.z);
        const cMat4 R = CurveProfileFrame(r.P);
        ExpectNear(cVec3(R.m[0][0], R.m[1][0], R.m[2][0]), r.Col0);
        ExpectNear(cVec3(R.m[0][1], R.m[1][1], R.m[2][1]), r.Col1);
        ExpectNear(cVec3(R.m[0][2], R.m[1][2], R.m[2][2]), r.Col2);
        cMat4 T;
        const cVec3 C(5, 7, 9);
        ASSERT_TRUE(CurveProfileTransform(r.P, C, cMat4::Identity, T));
        // The transform also divides by the period's length, so a period of 128 and one of 64 both
        // come out as the unit y vector.
        ExpectNear(cVec3::TransformNormal(r.P, T), cVec3(0, 1, 0));
        // The object's centre lands in the middle of the unit period.
        ExpectNear(cVec3::TransformCoordinate(C, T), cVec3(0, 0.5f, 0));
    }
    cMat4 T = cMat4::Identity;
    ASSERT_TRUE(CurveProfileTransform({0, 128, 0}, {0, 0, 0}, cMat4::Identity, T));
    // The scale is uniform: x shrinks by the period's length just as y does, so the profile keeps
    // its proportions.
    EXPECT_FLOAT_EQ(T.m[0][0], 1.0f / 128);
    EXPECT_FLOAT_EQ(T.m[1][1], 1.0f / 128);
    T = cMat4::Identity;
    EXPECT_FALSE(CurveProfileTransform({0, 0, 0}, {0, 0, 0}, cMat4::Identity, T)) << "a zero period is refused";
    // T was the identity before the call, so a 1 here shows that the refusal leaves the output
    // matrix untouched.
    EXPECT_EQ(T.m[0][0], 1.0f);
}

TEST_F(VoxLayerIO, AZeroPeriodExportIsRefusedAndThePreviewIsCleared) {
    VoxTreeBranch *b = RootVTree.Add("Layer", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    cVoxLayerIO_Ops::Redraw = [] {};
    // Runs while the box is open, which is the moment the preview has to be on, and supplies the
    // answer that a person would give.
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) {
        EXPECT_TRUE(CPeriod.Preview);
        *MessageBoxHooks::Result() = 1;
    };
    const CurvePeriod Kept = CPeriod;
    // CPeriod is shared by the whole program, so the three values are kept above and written back
    // at the end. All three at zero make a period of zero length.
    CPeriod.PeriodX = CPeriod.PeriodY = CPeriod.PeriodZ = 0;
    LogLines Log;
    EXPECT_FALSE(b->ExportCurveProfile());
    EXPECT_FALSE(CPeriod.Preview);
    // The refusal is reported once, not silently and not repeatedly.
    EXPECT_EQ(Log.Lines.size(), 1u);
    MessageBoxHooks::OnModalFrame = nullptr;
    CPeriod.PeriodX = Kept.PeriodX, CPeriod.PeriodY = Kept.PeriodY, CPeriod.PeriodZ = Kept.PeriodZ;
}

// The lowest y moves to 0 and all three axes are divided by the height. In the first row y runs
// from -1 to 1, a height of 2, so (2, 1, -4) becomes (1, (1 + 1) / 2, -2) = (1, 1, -2). A flat
// mesh has no height to divide by: the call returns false and moves nothing.
TEST_F(VoxLayerIO, AProfileMeshIsScaledToUnitHeight) {
    struct Row {
        float y0, y1;
        bool Scaled;
        cVec3 In, Out;
    } Rows[] = {
        {-1, 1, true, {2, 1, -4}, {1, 1, -2}},
        {3, 4, true, {2, 3.5f, 1}, {2, 0.5f, 1}},
        {2, 2, false, {5, 2, 1}, {5, 2, 1}},
    };
    for (const Row &r : Rows) {
        comms::cMeshConatainer m;
        m.Positions.Add(cVec3(0, r.y0, 0));
        m.Positions.Add(cVec3(0, r.y1, 0));
        // The probe point belongs to the mesh too, so its y has to lie within y0 to y1 or it would
        // change the height being tested.
        m.Positions.Add(r.In);
        EXPECT_EQ(NormaliseCurveProfile(m), r.Scaled);
        ExpectNear(m.Positions[2], r.Out);
    }
}

TEST_F(VoxLayerIO, LibraryNamesStayUniqueWithinOneMillisecond) {
    // A frozen clock makes the three calls ask for the same name. 4660 is 0x1234, which appears as
    // the eight hex digits 00001234.
    cVoxLayerIO_Ops::TimeMs = [] { return 4660.0f; };
    const std::string Folder = Dir.Path();
    std::vector<std::string> Names;
    for (int i = 0; i < 3; i++) {
        Names.push_back(LibraryFileName(Folder.c_str(), "zvox_spl_").ToCharPtr());
        // The file has to be on disk before the next call, as that is how the next call finds the
        // name taken. The first repeat gets _000, the second _001.
        Touch(Names.back());
    }
    EXPECT_EQ(Names[0], Folder + "/zvox_spl_00001234.obj");
    EXPECT_EQ(Names[1], Folder + "/zvox_spl_00001234_000.obj");
    EXPECT_EQ(Names[2], Folder + "/zvox_spl_00001234_001.obj");
    // The folder already ends in a separator and must not get a second one. The other prefix has
    // no file yet, so no number is added.
    EXPECT_EQ(std::string(LibraryFileName((Folder + "/").c_str(), "zvox_obj_").ToCharPtr()),
              Folder + "/zvox_obj_00001234.obj")
        << "one separator";
}

TEST_F(VoxLayerIO, AMergeObjectWhoseNameExistsGetsTheNextFreeNumber) {
    const std::string Src = Dir.Path() + "/src", Lib = Dir.Path() + "/lib";
    // Nothing else in the test makes src or lib, and the files go straight into them, so these
    // calls are needed for the folders above the last path part.
    ASSERT_TRUE(CreateDirectory((Src + "/x").c_str(), 0));
    ASSERT_TRUE(CreateDirectory((Lib + "/x").c_str(), 0));
    Touch(Src + "/Stamp.obj");
    const _str KeptRoot = GeneralPen::ObjFolder.RootPath;
    GeneralPen::ObjFolder.RootPath.Assign((Lib + "/").c_str());
    const int KeptCur = GeneralPen::ObjFolder.CurrentFolder;
    // Folder 0 stands for the library root here: the expected paths lie directly in lib with no
    // subfolder.
    GeneralPen::ObjFolder.CurrentFolder = 0;
    // Static because a lambda has to be without captures to become a plain function pointer. It
    // outlives the test body, hence the clear before use; the other static recorders below follow
    // the same rule.
    static std::vector<std::string> Added;
    Added.clear();
    cVoxLayerIO_Ops::AddLibraryItem = [](ModelsFolder &, const char *p) { Added.push_back(p); };
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(ImportMergeProfile((Src + "/Stamp.obj").c_str()));
    }
    // A missing source returns false and must not reach the library, so the count checked next
    // stays at 3.
    EXPECT_FALSE(ImportMergeProfile((Src + "/Missing.obj").c_str()));
    ASSERT_EQ(Added.size(), 3u);
    EXPECT_EQ(Added[0], Lib + "/Stamp.obj");
    EXPECT_EQ(Added[1], Lib + "/Stamp_000.obj");
    EXPECT_EQ(Added[2], Lib + "/Stamp_001.obj");
    for (const std::string &p : Added) {
        EXPECT_TRUE(Exists(p)) << p;
    }
    GeneralPen::ObjFolder.RootPath = KeptRoot;
    GeneralPen::ObjFolder.CurrentFolder = KeptCur;
}

TEST_F(VoxLayerIO, ACloudImportStoppedByThePressKeepsTheSpheresMadeSoFar) {
    VoxTreeBranch *b = RootVTree.Add("Cloud", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    static int Asked;
    Asked = 0;
    cVoxLayerIO_Ops::Redraw = [] {};
    cVoxLayerIO_Ops::ShowProgress = [](int) {};
    // True at the third question and at no other, so an import that asked and carried on would
    // make all ten spheres and fail the count.
    cVoxLayerIO_Ops::StopPressed = [] { return ++Asked == 3; };
    ListCloud c;
    for (int i = 0; i < 10; i++) {
        c.Points.push_back(cVec3(float(i) * 10, 0, 0));
    }
    // The scale 2 applies to the positions: points 0, 10, 20, 30 along x become 0, 20, 40, 60.
    // Three spheres come out, so the one during which the press arrives is kept and the one at 60
    // is never made. Values above 32767 are inside the solid.
    EXPECT_EQ(ImportCloudPoints(*b->Vob, c, 2.0f, 3.0f), 3);
    EXPECT_GT(b->Vob->GetInterpValue({0, 0, 0}, false), 32767) << "the first sphere";
    EXPECT_GT(b->Vob->GetInterpValue({40, 0, 0}, false), 32767) << "the third, scaled";
    EXPECT_LT(b->Vob->GetInterpValue({60, 0, 0}, false), 32767) << "none after the press";
}

TEST_F(VoxLayerIO, SmoothingMovesInteriorVerticesToTheirNeighboursMeanAndKeepsAPlaneFlat) {
    VolumeObject *o = new VolumeObject;
    VTree.Add(o);
    CurVObj = LastUsedVO = o;
    VolumeCellAttrib &a = Grid(*o, 5, 0.1f);
    // Smoothing writes into the same vertices, so the old positions are copied first; the expected
    // mean must come from these and not from neighbours that have already moved.
    std::vector<cVec3> Before;
    for (int i = 0; i < a.Verts.Count(); i++) {
        Before.push_back(a.Verts[i].Pos);
    }
    SmoothMesh(o);
    // Interior vertex 12 of the grid: neighbours over its six triangles, each counted twice.
    const int Ring[] = {7, 13, 18, 17, 11, 6};
    cVec3 Mean(0, 0, 0);
    for (int n : Ring) {
        Mean += Before[size_t(n)];
    }
    // Counting each neighbour twice over twelve gives the same mean as once over six, so the plain
    // average is the expected value.
    Mean /= 6.0f;
    ExpectNear(a.Verts[12].Pos, Mean);
    for (int i = 0; i < a.Verts.Count(); i++) {
        // Exact equality is right here: a mean of zeros is zero, without rounding.
        EXPECT_EQ(a.Verts[i].Pos.z, 0.0f);
    }
    EXPECT_EQ(samp::SmoothHash.elem_count(), 0) << "emptied for the next call";
    EXPECT_TRUE(o->SurfaceChangesPending);
}

TEST_F(VoxLayerIO, SmoothingIsOneUniformLaplacianStepAndOneUndoStepPerCall) {
    VolumeObject *o = new VolumeObject;
    VTree.Add(o);
    CurVObj = LastUsedVO = o;
    const int Side = 7;
    VolumeCellAttrib &a = Grid(*o, Side, 0.15f);
    // The same grid, lifted into a bowl, in OpenMesh; its uniform step on the interior.
    using Mesh = OpenMesh::TriMesh_ArrayKernelT<>;
    Mesh m;
    std::vector<Mesh::VertexHandle> vh;
    for (int i = 0; i < a.Verts.Count(); i++) {
        cVec3 &p = a.Verts[i].Pos;
        // A paraboloid around (3, 3), the middle of the 7 x 7 grid, so the step has a z part to
        // get right as well as x and y.
        p.z = 0.05f * ((p.x - 3) * (p.x - 3) + (p.y - 3) * (p.y - 3));
        vh.push_back(m.add_vertex(Mesh::Point(p.x, p.y, p.z)));
    }
    for (int t = 0; t < a.Faces.Count(); t += 3) {
        // Vertices and triangles are added in the cell's order, so an OpenMesh index is also the
        // index in a.Verts.
        m.add_face(vh[a.Faces[t]], vh[a.Faces[t + 1]], vh[a.Faces[t + 2]]);
    }
    std::vector<Mesh::Point> Want(m.n_vertices());
    for (auto v : m.vertices()) {
        Mesh::Point Sum(0, 0, 0);
        int n = 0;
        for (auto w : m.vv_range(v)) {
            Sum += m.point(w), n++;
        }
        // The means are collected apart from the mesh, so each is built from unmoved neighbours. A
        // step that used positions already updated in the same pass would give other values.
        Want[size_t(v.idx())] = Sum / float(n);
    }
    const int Level = UndoMaster::UndoLevel;
    SmoothMesh(o);
    for (auto v : m.vertices()) {
        // Rim vertices are left out of the comparison. A rim edge has one triangle instead of two,
        // so a sum over triangles weighs its neighbours differently from this uniform mean.
        if (m.is_boundary(v)) {
            continue;
        }
        const Mesh::Point &w = Want[size_t(v.idx())];
        SCOPED_TRACE(v.idx());
        ExpectNear(a.Verts[v.idx()].Pos, cVec3(w[0], w[1], w[2]));
    }
    SmoothMesh(o);
    // Counted from before the first call. Two calls make two steps, so they can be undone one by
    // one.
    EXPECT_EQ(UndoMaster::UndoLevel, Level + 2) << "one step per call";
}

// Every byte of every surface array the smoothing could reach comes back, in two cells that
// share a border (their shared vertices meet in SmoothHash); also when one cell already holds
// an undo copy (recorded from the copy, the other as it is).
TEST_F(VoxLayerIO, UndoingASmoothingRestoresTheSurfaceExactly) {
    for (bool Pending : {false, true}) {
        SCOPED_TRACE(Pending ? "a copy pending" : "no copy");
        VolumeObject *o = new VolumeObject;
        VTree.Add(o);
        CurVObj = LastUsedVO = o;
        const uint32_t S = 0x80000000u;
        VolumeCellAttrib &A = Grid(*o, 6, 0.2f);
        VolumeCellAttrib &B = MeshCell(*o, 1, {{5, 0, 1}, {7, 0, 0}, {5, 5, 0}, {8, 3, 2}},
                                       {6 | S, 40, 36 | S, 41}, {0, 1, 3, 0, 3, 2});
        // Grid gives out ids without bit 31. Indices 5 and 35 carry ids 6 and 36, the two corners
        // that the second cell lists as shared, so both cells must flag them alike for the
        // vertices to meet.
        for (int i : {5, 35}) {
            A.Links->GlobalIds[i] |= S;
        }
        // Raw bytes rather than values, so a change in normals, indices or the shared bit shows as
        // well as one in position. Indices take 2 bytes and ids 4.
        auto Bytes = [](const VolumeCellAttrib &a) {
            std::string s(reinterpret_cast<const char *>(a.Verts.ToPtr()), size_t(a.Verts.Count()) * sizeof(MCVertex));
            s.append(reinterpret_cast<const char *>(a.Faces.ToPtr()), size_t(a.Faces.Count()) * 2);
            s.append(reinterpret_cast<const char *>(a.Links->GlobalIds.ToPtr()),
                     size_t(a.Links->GlobalIds.Count()) * 4);
            return s;
        };
        const std::string WasA = Bytes(A), WasB = Bytes(B);
        if (Pending) {
            ASSERT_NE(o->CreateBackup(0, 0, 0), nullptr);
        }
        const int Level = UndoMaster::UndoLevel;
        SmoothMesh(o);
        ASSERT_EQ(UndoMaster::UndoLevel, Level + 1);
        // Both cells have to change first, otherwise the comparison after the undo would prove
        // nothing.
        ASSERT_NE(Bytes(A), WasA);
        ASSERT_NE(Bytes(B), WasB);
        UndoMaster::Undo();
        for (int cx : {0, 1}) {
            SCOPED_TRACE(cx);
            // The cell is looked up again through the object, so the check does not depend on A
            // and B still referring to the cells' attributes once the undo has run.
            VolumeCell *c = o->GetCell(cx, 0, 0, false, false, false);
            ASSERT_NE(c, nullptr);
            ASSERT_NE(c->Attrib, nullptr);
            ASSERT_NE(c->Attrib->Links, nullptr);
            EXPECT_EQ(Bytes(*c->Attrib), cx == 0 ? WasA : WasB);
        }
        Volume_Undo::NoDrop();
    }
}

TEST_F(VoxLayerIO, SubdivisionGivesFourTrianglesEachAndSharesBorderMidpoints) {
    VolumeObject *o = new VolumeObject;
    VTree.Add(o);
    const uint32_t S = 0x80000000u;
    // Two cells sharing the border edge of ids 1 and 2 (both shared), run 1 -> 2 by A and
    // 2 -> 1 by B; one triangle each.
    VolumeCellAttrib &A = MeshCell(*o, 0, {{0, 0, 0}, {8, 0, 0}, {8, 8, 0}}, {3, 1 | S, 2 | S}, {0, 1, 2});
    VolumeCellAttrib &B = MeshCell(*o, 1, {{8, 0, 0}, {16, 0, 0}, {8, 8, 0}}, {1 | S, 4, 2 | S}, {0, 1, 2});
    ASSERT_TRUE(SubdivideMesh(o));
    // Faces counts indices: one triangle of 3 becomes four of 3, which is 12. Three corners and
    // three midpoints make the 6 vertices.
    EXPECT_EQ(A.Faces.Count(), 12);
    EXPECT_EQ(B.Faces.Count(), 12);
    EXPECT_EQ(A.Verts.Count(), 6);
    EXPECT_EQ(B.Verts.Count(), 6);
    auto MidId = [](VolumeCellAttrib &a, const cVec3 &p) {
        for (int i = 0; i < a.Verts.Count(); i++) {
            if ((a.Verts[i].Pos - p).Length() < 1e-5f) {
                return a.Links->GlobalIds[i];
            }
        }
        // Ids in these cells start at 1, so 0 can stand for no vertex at that point.
        return 0u;
    };
    const uint32_t Shared = MidId(A, {8, 4, 0});
    EXPECT_NE(Shared, 0u);
    EXPECT_EQ(MidId(B, {8, 4, 0}), Shared) << "one global index per border edge";
    EXPECT_NE(Shared & S, 0u) << "a midpoint of two shared vertices is shared";
    // This edge joins id 3, which is not shared, to id 1, which is. One shared end is not enough
    // to make the midpoint shared.
    EXPECT_EQ(MidId(A, {4, 0, 0}) & S, 0u);
}

TEST_F(VoxLayerIO, ACellPastTheSixteenBitLimitRefusesTheWholeSubdivision) {
    VolumeObject *o = new VolumeObject;
    VTree.Add(o);
    VolumeCellAttrib &Small = MeshCell(*o, 0, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {1, 2, 3}, {0, 1, 2});
    // 65,531 vertices and two triangles that need six new midpoints: one past the range.
    std::vector<cVec3> P(65531, cVec3(0, 0, 0));
    std::vector<uint32_t> Ids(P.size());
    for (size_t i = 0; i < Ids.size(); i++) {
        // Starting at 10 keeps these ids apart from 1 to 3 of the small cell.
        Ids[i] = uint32_t(10 + i);
    }
    VolumeCellAttrib &Big = MeshCell(*o, 1, P, Ids, {0, 1, 2, 3, 4, 5});
    const int32_t Ids0 = o->VertexIdCount;
    MessageBoxHooks::OnModalFrame = [](BaseWidget *) { *MessageBoxHooks::Result() = 1; };
    LogLines Log;
    EXPECT_FALSE(SubdivideMesh(o));
    MessageBoxHooks::OnModalFrame = nullptr;
    // The small cell could be divided without trouble, yet it must stay whole: the refusal covers
    // the object, so no cell is left finer than its neighbour. The id counter must not move
    // either.
    EXPECT_EQ(Small.Faces.Count(), 3);
    EXPECT_EQ(Small.Verts.Count(), 3);
    EXPECT_EQ(Big.Verts.Count(), 65531);
    EXPECT_EQ(Big.Faces.Count(), 6);
    EXPECT_EQ(o->VertexIdCount, Ids0);
    EXPECT_EQ(Log.Lines.size(), 1u);
}

TEST_F(VoxLayerIO, TheBenchmarkPathAndItsLogLine) {
    ExpectNear(GetBPos(0), cVec3(200, 40, 0));
    char Line[128];
    BenchmarkLogLine(Line, sizeof(Line), "Sculpt", 62.5f);
    // The name is padded to 45 columns, 6 letters and 39 spaces here, so the figures of successive
    // lines stand under each other.
    EXPECT_EQ(std::string(Line), "Sculpt" + std::string(39, ' ') + " Avg FPS:62.5\n");
    const cVec3 N = GetBN(3);
    EXPECT_NEAR(N.Length(), 1.0f, 1e-5f);
    // The chord from 2.5 to 3.5 approximates the path's direction at 3, and the normal has to be
    // perpendicular to it.
    EXPECT_NEAR(cVec3::Dot(N, GetBPos(3.5f) - GetBPos(2.5f)), 0.0f, 1e-3f);
}

TEST_F(VoxLayerIO, TheBenchmarkRunsItsStagesInOrder) {
    static std::vector<std::string> Drawn;
    Drawn.clear();
    cVoxBench_Ops::DrawResult = [](const char *t) { Drawn.push_back(t); };
    static int Cleared;
    Cleared = 0;
    cVoxBench_Ops::ClearScene = [] { Cleared++; };
    static int Hidden, Shown;
    Hidden = Shown = 0;
    cVoxBench_Ops::HideInterface = [] { Hidden++; };
    cVoxBench_Ops::ShowInterface = [] { Shown++; };
    // Index 0 means that no run is active: the call draws nothing and does not advance the stage.
    BenchmarkState::BenchmarkIndex = 0;
    ProcessMCAutomate();
    EXPECT_TRUE(Drawn.empty()) << "index 0 draws nothing";
    EXPECT_EQ(BenchmarkState::BenchmarkStage, 0);

    VoxTreeBranch *b = RootVTree.Add("Bench", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    CurVObj = b->Vob;
    std::snprintf(TestName, sizeof(TestName), "%s", "Caps");
    BenchmarkState::BenchmarkIndex = 1;
    BenchmarkState::PenRadius = 4;
    static float Now;
    Now = 0;
    // Each reading is 2 later than the one before, so the time between two readings is never zero
    // and the run does not depend on the machine's speed.
    cVoxBench_Ops::TimeMs = [] { return Now += 2; };
    std::vector<int> Seen;
    int Frames = 0;
    // The cap turns a run that never ends into a failure instead of a hang. The run signals its
    // end by setting the index back to 0.
    for (int f = 0; f < 300 && BenchmarkState::BenchmarkIndex != 0; f++, Frames++) {
        const int s = BenchmarkState::BenchmarkStage;
        // The stage is read before the call that acts on it. Each listed stage has to turn up
        // exactly once and in this order for Seen to match, so a stage that repeats or is skipped
        // fails the test.
        if (s == 0 || s == 100 || s == 150 || s == 160 || s == 259) {
            Seen.push_back(s);
        }
        // Checked on entry to a frame, so the single call counted after the loop can have come
        // from the last frame alone.
        EXPECT_EQ(Shown, 0) << "shown only when the run ends";
        ProcessMCAutomate();
    }
    // Hidden also counts the call made earlier with index 0, so equality shows that the idle call
    // hid nothing.
    EXPECT_EQ(Hidden, Frames) << "hidden in every frame of the run";
    EXPECT_EQ(Shown, 1);
    EXPECT_EQ(Seen, (std::vector<int>{0, 100, 150, 160, 259}));
    EXPECT_EQ(BenchmarkState::BenchmarkIndex, 0);
    EXPECT_EQ(BenchmarkState::BenchmarkStage, 0);
    EXPECT_EQ(Cleared, 1);
    EXPECT_GT(b->Vob->GetInterpValue(GetBPos(200), false), 32767) << "a capsule on the path";
    EXPECT_EQ(GeneralPen::CurrentPattern, 0) << "test 1 uses no pattern";
}

TEST_F(VoxLayerIO, TestThreeActivatesPatternFourteenOnlyWhenNoneIsActive) {
    static std::vector<int> Activated;
    Activated.clear();
    cVoxBench_Ops::ActivatePattern = [](int i) { Activated.push_back(i); };
    // Recorded as -1 in the same list, so one comparison covers which calls were made, how many
    // and in what order.
    cVoxBench_Ops::DeactivatePattern = [] { Activated.push_back(-1); };
    // The pattern has to be switched even when there is no current object to work on.
    CurVObj = nullptr;
    struct Row {
        int Test, Before, After;
        std::vector<int> Calls;
    } Rows[] = {{3, 0, 14, {14}}, {3, 5, 5, {}}, {1, 5, 0, {-1}}, {1, 0, 0, {}}, {2, 14, 0, {-1}}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(testing::Message() << "test " << r.Test << " pattern " << r.Before);
        Activated.clear();
        BenchmarkState::BenchmarkIndex = r.Test;
        GeneralPen::CurrentPattern = r.Before;
        MakeBenchOp(10);
        // The hooks just record, so the new value of CurrentPattern has to be set by MakeBenchOp
        // itself.
        EXPECT_EQ(GeneralPen::CurrentPattern, r.After);
        EXPECT_EQ(Activated, r.Calls);
    }
}

TEST_F(VoxLayerIO, TheExportsOfATwoLayerSceneReadInOtherProgramsWithOurTriangleCounts) {
    // The balls span x from -11 to -1 and from 3 to 11. They do not touch, so the triangles of the
    // scene are the plain sum of both layers.
    VoxTreeBranch *a = Ball("A", {-6, 0, 0}, 5), *b = Ball("B", {7, 1, 0}, 4);
    const long Total = CellTriangles(*a->Vob) + CellTriangles(*b->Vob);
    // Guards against an empty or nearly empty mesh, for which matching counts would mean little.
    ASSERT_GT(CellTriangles(*b->Vob), 50);
    static std::string Answer;
    ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) {
        d.FilePath = Answer.c_str();
        return true;
    };
    cVoxelExport_Services::AskYesNo = [](const char *) { return false; }; // the direct STL
    cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) { return 2; }; // unreduced
    // The welded route walks the list the last frame drew.
    VORenderQueue::LastVisTree.Clear();
    // No frame is drawn in this test, so the list is filled by walking the tree here; left empty,
    // that route would have no layers to export.
    RootVTree.ProcessNode(VORenderQueue::LastVisTree, true, true);
    struct Row {
        const char *Name;
        bool Scene;
        long Faces;
    } Rows[] = {{"scene.stl", true, Total}, {"scene.obj", true, Total}, {"b.obj", false, CellTriangles(*b->Vob)}};
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Name);
        Answer = Dir.Path() + "/" + r.Name;
        if (r.Scene) {
            m_VoxelSculptTool.ExportScene();
        } else {
            b->ExportObject();
            EXPECT_EQ(CurVObj, b->Vob) << "the layer became current";
        }
        ASSERT_TRUE(Exists(Answer));
        const AssimpCounts c = AssimpInfo(Answer);
        if (!c.Ran) {
            GTEST_SKIP() << "assimp is not installed";
        }
        EXPECT_EQ(c.Faces, r.Faces);
        if (std::string(r.Name).find(".stl") != std::string::npos) {
            bool Ran = false;
            // A second reader for the STL. If admesh is missing or prints no facet line, this
            // check is passed over and the assimp count stands alone.
            const std::string Info = pelmtest::CommandOutput("admesh '" + Answer + "'", &Ran);
            const size_t f = Info.find("Number of facets");
            if (Ran && f != std::string::npos) {
                EXPECT_EQ(std::atol(Info.c_str() + Info.find(':', f) + 1), Total) << Info;
            }
        }
    }
    ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) { return d.Show(); };
    VORenderQueue::LastVisTree.Clear();
    cVoxelExport_Services::ResetAll();
    cVoxelMesh_Services::ResetAll();
}

// The tool's model browser reads its folder again after a merge pattern was exported into it,
// also when the export was cancelled.
TEST_F(VoxLayerIO, TheModelBrowserReadsItsFolderAgainAfterAnExport) {
    CurVObj = Ball("A", {0, 0, 0}, 5)->Vob;
    cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) { return 2; }; // unreduced
    const auto SavedMesh = FolderRootHooks::IsMeshFile;
    // Accepts names that end in .obj and have at least one character before it. The browser must
    // see the exported file as a mesh to list it.
    FolderRootHooks::IsMeshFile = [](const char *p) {
        const std::string s = p;
        return s.size() > 4 && s.compare(s.size() - 4, 4, ".obj") == 0;
    };
    static std::string Answer;
    ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) {
        d.FilePath = Answer.c_str();
        // An empty answer plays the user cancelling the dialog.
        return !Answer.empty();
    };
    ObjBrowser &B = m_VoxelSculptTool.ModelBrowser;
    B.Read(Dir.Path().c_str());
    auto Names = [&] {
        std::vector<std::string> v;
        for (int i = 0; i < B.Root.SubItems.Count(); i++) {
            v.push_back(B.Root.SubItems[i]->Name.cpchar());
        }
        // Sorted because the order in which a folder lists its files is not fixed.
        std::sort(v.begin(), v.end());
        return v;
    };
    ASSERT_EQ(Names(), std::vector<std::string>{});
    Answer = Dir.Path() + "/stamp.obj";
    m_VoxelSculptTool.ExportPatternForMerge();
    ASSERT_TRUE(Exists(Answer));
    EXPECT_EQ(Names(), std::vector<std::string>{"stamp.obj"});
    // A file that came meanwhile shows after a cancelled export too.
    Touch(Dir.Path() + "/other.obj");
    Answer.clear();
    m_VoxelSculptTool.ExportPatternForMerge();
    EXPECT_EQ(Names(), (std::vector<std::string>{"other.obj", "stamp.obj"}));
    ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) { return d.Show(); };
    FolderRootHooks::IsMeshFile = SavedMesh;
    cVoxelMesh_Services::ResetAll();
    // The browser belongs to the global tool and outlives this test, so it must not go on pointing
    // at the temporary folder.
    B.Root.Path.Assign("");
    B.Refresh();
}

TEST_F(VoxLayerIO, TwoSamplePassesGoNoDeeperThanOneAndUnmovedNormalsKeepTheirDirection) {
    VolumeObject *o = new VolumeObject;
    VTree.Add(o);
    // Without jitter the vertices sit on whole coordinates from 0 to 8, so the stroke along y = 4
    // runs over a row of them.
    VolumeCellAttrib &a = Grid(*o, 9, 0);
    // Taken before the first pass, with the count and order of Verts, so it holds the surface as
    // it was before the stroke.
    a.VertsBackup.AddValues(a.Verts.ToPtr(), a.Verts.Count());
    // A stroke along y = 4 from x = 0 to x = 8, radius 2, depth 1.
    DiscPen Pen;
    TMaster.Clear();
    for (float x : {0.0f, 8.0f}) {
        TrElement e{};
        e.Pos = cVec3(x, 4, 0);
        e.Radius = 2, e.RadiusSq = 4, e.Pressure = 1, e.DepthFactor = 1;
        e.Normal = cVec3(0, 0, 1), e.Tangent = cVec3(1, 0, 0), e.Binormal = cVec3(0, 1, 0);
        // Dir x Normal is (1, 0, 0) x (0, 0, 1) = (0, -1, 0), so Side points against Binormal.
        e.Dir = cVec3(1, 0, 0), e.Side = cVec3::Cross(e.Dir, e.Normal);
        e.Shape = &Pen;
        TMaster.QueryElements.Add(e);
    }
    // The elements were added straight into the array, so the index has to be rebuilt before the
    // passes search it.
    TMaster.Reindex();
    const float Radius = GeneralPen::PenRadius, Depth = GeneralPen::DeepDegree;
    GeneralPen::PenRadius = 1, GeneralPen::DeepDegree = 1;
    samp::cur = o;
    samp::Apply(o->GetCell(0, 0, 0, false, false, false));
    // A copy of the result, not a reference, since the second pass writes into the same vertices.
    std::vector<MCVertex> First(a.Verts.ToPtr(), a.Verts.ToPtr() + a.Verts.Count());
    samp::Apply(o->GetCell(0, 0, 0, false, false, false));
    int Moved = 0;
    for (int i = 0; i < a.Verts.Count(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Verts[i].Pos.z, First[size_t(i)].Pos.z) << "the second pass goes no deeper";
        if (First[size_t(i)].Pos.z < 0) {
            Moved++;
            EXPECT_EQ(First[size_t(i)].Normal.LengthSq(), 0.0f) << "a moved vertex gets its normal anew";
        } else {
            // MeshCell gave each vertex the normal (0, 0, 1); unmoved ones have it scaled by 2^20.
            // Unit-sized face normals added to that hardly turn it, while a moved vertex starts
            // from zero and takes its direction from them entirely.
            EXPECT_EQ(First[size_t(i)].Normal, cVec3(0, 0, 1048576.0f)) << "kept against the face normals";
        }
    }
    EXPECT_GT(Moved, 3);
    // A stroke of radius 2 around y = 4 takes in the rows at 3, 4 and 5 inside its rim, at most 27
    // of the 81 vertices, so reaching 40 would mean it spread too far.
    EXPECT_LT(Moved, a.Verts.Count() / 2);
    samp::cur = nullptr;
    GeneralPen::PenRadius = Radius, GeneralPen::DeepDegree = Depth;
    // The elements point at Pen, which is local to this test, so they are dropped before it goes
    // out of scope.
    TMaster.Clear();
}

TEST_F(VoxLayerIO, TheSamplesAnswerTheInterfaceAndTheMenuLineSubdividesTheCurrentObject) {
    ExtSample e;
    e.RegisterMembers();
    std::vector<std::string> Names;
    for (int i = 0; i < e.GetAmountOfElements(); i++) {
        Names.push_back(e.GetElementID(i));
    }
    // The order counts as well as the names: it is the order in which the interface gets the
    // elements.
    EXPECT_EQ(Names, (std::vector<std::string>{"IntParam", "IntSlider", "FloatParam", "FloatSlider", "CheckBox",
                                               "IndexInList", "DoSomething"}));
    Enumerator *List = ENUM.Get("SampleEnumerator");
    ASSERT_NE(List, nullptr);
    EXPECT_EQ(List->GetAmount(), 2);
    e.DoSomething();
    e.DoSomething();
    EXPECT_EQ(e.IntParam, 2);
    EXPECT_STREQ(e.GetID(), "SAMPLE");
    EXPECT_EQ(e.GetPrevVoxelTool(), 4);
    EXPECT_EQ(e.GetPrevSurfaceTool(), 40);
    EXPECT_EQ(e.NeedTrajectory(), 2);

    NewMenuItemTest m;
    EXPECT_STREQ(m.GetSubmenuID(), "TestSubmenu");
    EXPECT_TRUE(m.IsInRMBMenu() && m.IsInMainMenu());
    CurVObj = nullptr;
    m.Perform(0); // nothing without a current object
    VolumeObject *o = new VolumeObject;
    VTree.Add(o);
    VolumeCellAttrib &a = Grid(*o, 3, 0);
    CurVObj = o;
    m.Perform(0);
    // The 3 x 3 grid has 2 x 2 squares, 8 triangles and 24 indices; four triangles for each give
    // 96. Its edges are 6 along x, 6 along y and 4 diagonals, so 16 midpoints join the 9 vertices.
    EXPECT_EQ(a.Faces.Count(), 4 * 24);
    EXPECT_EQ(a.Verts.Count(), 9 + 16) << "one vertex per edge";
}

TEST_F(VoxLayerIO, APointCloudHasTheSolidVolumeOfOpenVdbsParticleLevelSet) {
    // Points on a sphere of radius 30: the spheres of radius 3 make a shell about 6 thick. The
    // sanitizer build merges some 500 spheres a second, so the million-point run is the bench's.
    const int Count = 5000;
    // A fixed seed, so repeated runs of one build measure the same cloud.
    std::mt19937 Rng(188);
    std::normal_distribution<float> N(0, 1);
    ListCloud c;
    std::vector<std::array<float, 3>> Points;
    for (int i = 0; i < Count; i++) {
        cVec3 p(N(Rng), N(Rng), N(Rng));
        // Three independent normal values have no preferred direction, so scaling the vector to
        // one length spreads the points evenly over the sphere instead of crowding them at poles
        // or corners.
        p.Normalize();
        p *= 30;
        c.Points.push_back(p);
        Points.push_back({p.x, p.y, p.z});
    }
    VoxTreeBranch *b = RootVTree.Add("Cloud", false, &cMat4::Identity);
    ASSERT_NE(b, nullptr);
    cVoxLayerIO_Ops::Redraw = [] {};
    cVoxLayerIO_Ops::ShowProgress = [](int) {};
    cVoxLayerIO_Ops::StopPressed = [] { return false; };
    ASSERT_EQ(ImportCloudPoints(*b->Vob, c, 1.0f, 3.0f), Count);
    VdbLevelSet Ours, Theirs;
    Ours.FromDensity(*b->Vob, float(b->Vob->BorderWidth));
    Theirs.FromParticles(Points, 3.0f, 3.0f);
    const double Want = Theirs.Volume();
    // A closed shell between radii 27 and 33 holds about 68,000, so this floor makes sure the
    // reference itself is a nearly full shell before the two are compared.
    ASSERT_GT(Want, 50000.0);
    // The tolerance is relative, 3 percent of the reference volume, as the two sides build their
    // fields differently.
    EXPECT_NEAR(Ours.Volume(), Want, 0.03 * Want);
}
