// Voxel surfaces written as mesh files: the direct binary STL, the export commands with their
// dialog and questions, other programs reading what we wrote, the merge mesh's subdivision and
// the welded test soup.
#include "app/MC/voxel/VORenderQueue.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxelBoolMesh.h"
#include "app/MC/voxel/VoxelExport.h"
#include "app/MC/voxel/VoxelMeshServices.h"
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/MC/voxel/VoxelToolServices.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/ui/ButtonManager.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/MC/MCTestField.h"
#include "tests/app/MC/PenSymmetry.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exports small volumes by the direct STL writer, the export commands and the reduced-copy route,
// then checks the bytes, counts or files that result. The dialog, the questions and the sculpt
// operations are replaced by hooks that write into a record, reached through a global pointer
// because plain function pointers cannot capture. The fixture sets the dialog and question hooks
// before each test and puts them back afterwards, together with the current volume, the visible
// list and the scene list. The later tests cover mesh subdivision, welding of loose triangles and
// the round trip through the booleans' mesh.
const char StlHeader[] = "BINARY STL WITH VOXEL DATA EXPORTD FROM PELMORA...............................\n";

// A cell at (x, y, z) holding the given vertices (position, normal) and triangles.
void MeshedCell(VolumeObject &o, int x, int y, int z, const std::vector<std::pair<comms::cVec3, comms::cVec3>> &Verts,
                const std::vector<uint16_t> &Faces) {
    VolumeCell *c = o.GetCell(x, y, z, true, false, false);
    // A failed ASSERT leaves just this helper, not the calling test, so a caller would go on with
    // an incomplete cell.
    ASSERT_TRUE(c != nullptr && c->AllocAttributes());
    for (const auto &v : Verts) {
        c->Attrib->Verts.Add(MCVertex{v.first, v.second, 0xFFFF, 0});
    }
    for (uint16_t f : Faces) {
        c->Attrib->Faces.Add(f);
    }
}

// Four triangles of a tetrahedron in one cell.
void Tetrahedron(VolumeObject &o, comms::cVec3 At = {1, 2, 3}) {
    // The STL writer negates the sum of the corner normals, so this direction comes out as (0, 0,
    // 1) in the facet record.
    const comms::cVec3 n(0, 0, -1);
    MeshedCell(o, 0, 0, 0,
               {{At, n}, {At + comms::cVec3(1, 0, 0), n}, {At + comms::cVec3(0, 1, 0), n}, {At + comms::cVec3(0, 0, 1), n}},
               {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3});
}

std::vector<uint8_t> Bytes(MemoryBinStream &s) { return std::vector<uint8_t>(s.GetData(), s.GetData() + s.Size()); }

// Copied byte by byte because STL records are 50 bytes long: the second one starts at 134, which
// is not a multiple of four.
float FloatAt(const std::vector<uint8_t> &b, size_t Offset) {
    float f;
    std::memcpy(&f, &b[Offset], 4);
    return f;
}

// Puts the lowest byte first, as binary STL stores its numbers, whatever the byte order of the
// machine running the test.
uint32_t DWordAt(const std::vector<uint8_t> &b, size_t Offset) {
    return uint32_t(b[Offset]) | uint32_t(b[Offset + 1]) << 8 | uint32_t(b[Offset + 2]) << 16 |
           uint32_t(b[Offset + 3]) << 24;
}

// The reference count for the exports. Faces holds three indices per triangle, and cells without
// attributes have no surface to count.
int64_t Triangles(VolumeObject &o) {
    int64_t n = 0;
    hash_context c;
    while (VolumeCell **p = o.Cells.next(c)) {
        if ((*p)->Attrib != nullptr) {
            n += (*p)->Attrib->Faces.Count() / 3;
        }
    }
    return n;
}

// Output of a command line; "" when it could not run.
std::string Shell(const std::string &Command) {
    std::string Out;
    // Error output is merged in, because the tools may print what is searched for on either stream
    // and a failing test shows the whole text.
    if (FILE *f = popen((Command + " 2>&1").c_str(), "r")) {
        char Buf[4096];
        size_t n;
        while ((n = fread(Buf, 1, sizeof Buf, f)) > 0) {
            Out.append(Buf, n);
        }
        pclose(f);
    }
    return Out;
}

// The shell prints a location or name for a command it finds and nothing for one it does not, so
// empty output means the tool is missing.
bool HaveTool(const char *Name) { return !Shell(std::string("command -v ") + Name).empty(); }

// The number after Label on the first line that has it; -1 when none.
long NumberAfter(const std::string &Text, const std::string &Label) {
    const size_t p = Text.find(Label);
    if (p == std::string::npos) {
        return -1;
    }
    size_t q = p + Label.size();
    // Tools pad their labels with blanks and colons: from "Faces:   120" the loop moves to the 1
    // and the conversion stops after the 0. A label without digits behind it gives 0, not -1.
    while (q < Text.size() && (Text[q] == ' ' || Text[q] == ':')) {
        q++;
    }
    return std::strtol(Text.c_str() + q, nullptr, 10);
}

// The dialog's last state and the path it answers (empty: cancelled).
struct DialogRecord {
    std::string StartFolder, Answer, RememberedKey, StoredKey, DefaultExt;
    std::vector<std::string> Extensions;
    int Questions = 0, Messages = 0;
    bool Yes = false;
};
// The hook lambdas capture nothing and find the running test's record here. SetUp has to set it
// before a hook is called.
DialogRecord *Rec = nullptr;

class VoxelExport : public ::testing::Test {
protected:
    void SetUp() override {
        Rec = &R;
        // The process number keeps test processes running side by side out of each other's
        // folders.
        Dir = fs::path(::testing::TempDir()) / ("voxel_export_" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
        ButtonManagerHooks::RememFolderState = [](const char *Key, DString &Folder) {
            Rec->RememberedKey = Key;
            Rec->StartFolder = Folder.cpchar();
        };
        ButtonManagerHooks::MemFolderState = [](const char *Key, const DString &) { Rec->StoredKey = Key; };
        ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) {
            Rec->DefaultExt = d.DefaultExtension.ToCharPtr();
            for (int i = 0; i < d.Extensions.Count(); i++) {
                // Appends without clearing, so the list has to be compared before a test opens the
                // dialog a second time.
                Rec->Extensions.push_back(d.Extensions[i].ToCharPtr());
            }
            d.FilePath = Rec->Answer.c_str();
            // An empty answer acts as the Cancel button, and this is what a fresh record does
            // until a test fills in a path.
            return !Rec->Answer.empty();
        };
        cVoxelExport_Services::AskYesNo = [](const char *Key) {
            EXPECT_STREQ(Key, "SIMPLIFY_MESH_QUEST");
            Rec->Questions++;
            return Rec->Yes;
        };
        cVoxelExport_Services::ShowMessage = [](const char *) { Rec->Messages++; };
        // The reduction box is cancelled: the welded mesh is written unreduced.
        cVoxelMesh_Services::AskParams = [](const char *, BaseClass *, void (*)(int)) { return 2; };
    }
    void TearDown() override {
        // Tests point this at volumes on their own stack or in the scene list. The former are gone
        // by now and the latter are deleted below, so the pointer must not outlive the test.
        CurVObj = nullptr;
        VORenderQueue::LastVisTree.Clear();
        comms::cMeshIO::m_SwapYZ = false;
        ButtonManagerHooks::RememFolderState = [](const char *, DString &) {};
        ButtonManagerHooks::MemFolderState = [](const char *, const DString &) {};
        // Puts the real dialog back, where the two folder hooks above become empty functions.
        ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &d, DString &) { return d.Show(); };
        cVoxelExport_Services::ResetAll();
        cVoxelMesh_Services::ResetAll();
        cVoxelPick_Services::ResetAll();
        while (VTree.Count() > 0) {
            // Removes from the end, so no remaining element changes its index. The list owns its
            // volumes and deletes them here.
            VTree.DelElement(VTree.Count() - 1);
        }
        fs::remove_all(Dir);
        Rec = nullptr;
    }
    std::string Path(const char *Name) const { return (Dir / Name).string(); }

    DialogRecord R;
    fs::path Dir;
};

} // namespace

TEST_F(VoxelExport, StlBytes) {
    struct Case {
        const char *Name;
        bool Tetra;
        bool Swap;
        comms::cMat4 Extra;
        // Header of 80 bytes, count of 4, then 50 per triangle: four triangles make 84 + 200 =
        // 284, and none leaves 84.
        size_t Size;
        // The first triangle is 0, 2, 1, so its first corner is vertex 0, placed at (1, 2, 3)
        // before axes or matrix change it.
        comms::cVec3 FirstCorner, FirstNormal;
    };
    const Case Cases[] = {
        {"one cell of four triangles", true, false, comms::cMat4::Identity, 284, {1, 2, 3}, {0, 0, 1}},
        {"swapped axes: (x, y, z) becomes (x, -z, y)", true, true, comms::cMat4::Identity, 284, {1, -3, 2}, {0, -1, 0}},
        {"the extra matrix follows the placement", true, false, comms::cMat4::Translation(comms::cVec3(10, 0, 0)), 284,
         {11, 2, 3}, {0, 0, 1}},
        {"no surface: a valid empty file", false, false, comms::cMat4::Identity, 84, {}, {}},
    };
    for (const Case &t : Cases) {
        SCOPED_TRACE(t.Name);
        VolumeObject o;
        if (t.Tetra) {
            Tetrahedron(o);
        }
        // The switch is global, so it is set for each case; otherwise the swapped case would carry
        // over into those after it.
        comms::cMeshIO::m_SwapYZ = t.Swap;
        MemoryBinStream s;
        ASSERT_TRUE(o.ToSTL(true, s, t.Extra));
        const std::vector<uint8_t> b = Bytes(s);
        ASSERT_EQ(b.size(), t.Size);
        EXPECT_EQ(std::memcmp(b.data(), StlHeader, 80), 0);
        // The header text has 79 characters, and its terminating zero fills the last of the 80
        // bytes.
        EXPECT_EQ(b[79], 0);
        EXPECT_EQ(DWordAt(b, 80), uint32_t((t.Size - 84) / 50));
        if (t.Size == 84) {
            continue;
        }
        for (int a = 0; a < 3; a++) {
            // The fast reciprocal square root is good to about 0.2 %.
            EXPECT_NEAR(FloatAt(b, 84 + 4 * a), t.FirstNormal[a], 2e-3f);
            // The corners start 12 bytes after the normal, at 84 + 12 = 96. They are compared
            // exactly, as these small whole numbers pass through the matrices without rounding.
            EXPECT_EQ(FloatAt(b, 96 + 4 * a), t.FirstCorner[a]);
        }
        for (size_t r = 0; r < 4; r++) {
            // The last two bytes of a record are its attribute word, here 2 with the low byte
            // first.
            EXPECT_EQ(b[84 + 50 * r + 48], 2);
            EXPECT_EQ(b[84 + 50 * r + 49], 0);
        }
    }
}

TEST_F(VoxelExport, StlOfTheSceneTakesEveryVolumeByItsTransform) {
    // Allocated with new because the scene list takes them over and deletes them with DelElement.
    VolumeObject *a = new VolumeObject, *b = new VolumeObject;
    Tetrahedron(*a);
    Tetrahedron(*b);
    b->SetTransform(comms::cMat4::Translation(comms::cVec3(0, 5, 0)));
    const int First = VTree.Count();
    ASSERT_EQ(First, 0) << "the scene list starts empty";
    VTree.Add(a);
    VTree.Add(b);
    MemoryBinStream s;
    // With the first argument false the call covers the scene list, so b is written too although
    // the method is called on a.
    EXPECT_TRUE(a->ToSTL(false, s, comms::cMat4::Identity));
    const std::vector<uint8_t> Bytes8 = Bytes(s);
    // The higher index goes first; the other way round, b would slide down to First and the second
    // call would miss it.
    VTree.DelElement(First + 1);
    VTree.DelElement(First);
    ASSERT_EQ(Bytes8.size(), 84u + 8 * 50);
    EXPECT_EQ(DWordAt(Bytes8, 80), 8u);
    // Byte 16 of a record is the y of its first corner, after 12 bytes of normal and 4 of x. The
    // second volume starts four records or 200 bytes later, and its shift of 5 turns 2 into 7.
    EXPECT_EQ(FloatAt(Bytes8, 84 + 16), 2.0f);
    EXPECT_EQ(FloatAt(Bytes8, 84 + 200 + 16), 7.0f);
}

// Records are made block by block on many threads; the file must still list every cell's valid
// triangles in table order, across block borders, with progress every 30001 records.
TEST_F(VoxelExport, StlRecordsKeepCellOrderAcrossBlocks) {
    VolumeObject o;
    constexpr int CellsUsed = 450, PerCell = 1000;
    for (int c = 0; c < CellsUsed; c++) {
        // The first two coordinates already determine c, so the 450 cells are distinct; the third
        // one just spreads them in depth.
        VolumeCell *Cell = o.GetCell(c % 30, c / 30, c % 7, true, false, false);
        ASSERT_TRUE(Cell != nullptr && Cell->AllocAttributes());
        // The last triangle, t = 999, has i = 499 and uses index 501 at most, so 502 vertices are
        // just enough.
        for (int i = 0; i < PerCell / 2 + 2; i++) {
            const comms::cVec3 p(8.0f * (c % 30) + 0.01f * i, 8.0f * (c / 30) + (i & 1), 0.5f + c);
            Cell->Attrib->Verts.Add(MCVertex{p, comms::cVec3(0.1f * (i % 5), -1.0f, 0.3f), 0xFFFF, 0});
        }
        for (int t = 0; t < PerCell; t++) {
            // Each pair of triangles shares its three corners with opposite winding: t = 0 gives
            // 0, 1, 2 and t = 1 gives 0, 2, 1.
            const int i = t / 2;
            // Every third cell has one triangle naming a missing corner: it is left out.
            const bool Bad = c % 3 == 0 && t == 17;
            Cell->Attrib->Faces.Add(uint16_t(i));
            // Index 60000 lies far beyond the cell's 502 vertices, so the writer has to drop this
            // triangle instead of reading past the array.
            Cell->Attrib->Faces.Add(uint16_t(Bad ? 60000 : i + 1 + (t & 1)));
            Cell->Attrib->Faces.Add(uint16_t(i + 2 - (t & 1)));
        }
    }
    const comms::cMat4 Extra = comms::cMat4::Translation(comms::cVec3(3, -2, 1)) * comms::cMat4::Scaling(2.0f);
    // Starts with 84 zero bytes for header and count, which are filled in once the number of valid
    // triangles is known.
    std::vector<uint8_t> Want(84);
    hash_context h;
    // The expected file is built in one thread in the table's own order, which is the order the
    // threaded writer has to reproduce.
    while (VolumeCell **p = o.Cells.next(h)) {
        const VolumeCellAttrib &a = *(*p)->Attrib;
        for (int t = 0; t + 2 < a.Faces.Count(); t += 3) {
            const uint16_t *f = &a.Faces[t];
            if (f[0] >= a.Verts.Count() || f[1] >= a.Verts.Count() || f[2] >= a.Verts.Count()) {
                continue;
            }
            comms::cVec3 r[4];
            r[0] = -(a.Verts[f[0]].Normal + a.Verts[f[1]].Normal + a.Verts[f[2]].Normal);
            // Uses the same approximate normalisation as the volume code, since the result is
            // compared byte for byte and an exact square root would differ in the low bits.
            VolumeObject::FastNormalize(r[0]);
            r[0] = comms::cVec3::TransformNormal(r[0], Extra);
            for (int m = 0; m < 3; m++) {
                r[m + 1] = comms::cVec3::TransformCoordinate(a.Verts[f[m]].Pos, Extra);
            }
            const size_t At = Want.size();
            // The new bytes are zero, so after the 48 bytes of floats just the low byte of the
            // attribute word needs setting.
            Want.resize(At + 50);
            std::memcpy(&Want[At], r, 48);
            Want[At + 48] = 2;
        }
    }
    const uint32_t Total = uint32_t((Want.size() - 84) / 50);
    // 450 cells of 1000 triangles, less one in each of the 150 cells whose number divides by
    // three: 449850.
    ASSERT_EQ(Total, uint32_t(CellsUsed * PerCell - CellsUsed / 3));
    ASSERT_GT(Total, 2u * 200000u) << "more than two blocks";
    std::memcpy(Want.data(), StlHeader, 80);
    std::memcpy(&Want[80], &Total, 4);

    static std::vector<std::pair<int, int>> Progress;
    Progress.clear();
    void (*const Before)(int, int) = cVoxel_Services::ShowProgress;
    cVoxel_Services::ShowProgress = [](int Done, int All) { Progress.push_back({Done, All}); };
    MemoryBinStream s;
    const bool Ok = o.ToSTL(true, s, Extra);
    // Restored before the first ASSERT, so that a failure cannot leave the recording hook in place
    // for later tests.
    cVoxel_Services::ShowProgress = Before;
    ASSERT_TRUE(Ok);
    EXPECT_TRUE(Bytes(s) == Want);
    // 449850 / 30001 gives 14 full steps; the remainder at the end reports nothing.
    ASSERT_EQ(Progress.size(), size_t(Total / 30001));
    for (size_t i = 0; i < Progress.size(); i++) {
        // Both numbers are passed divided by 4096: the first call reports 30001 >> 12 = 7 out of
        // 449850 >> 12 = 109.
        EXPECT_EQ(Progress[i], std::make_pair(int(30001 * (i + 1) >> 12), int(Total >> 12)));
    }
}

TEST_F(VoxelExport, StlPathsIgnoreCase) {
    const struct {
        const char *Path;
        bool Stl;
    } Cases[] = {
        {"a.stl", true}, {"A.STL", true}, {"dir/model.Stl", true}, {"x.stl.bak", false},
        {"/home/u/parts.stl.bak/model.obj", false}, {"c:\\parts.STL\\model.obj", false}, {"a.stl/", false},
        {"a.obj", false}, {"stl", false}, {"", false}, {nullptr, false},
    };
    for (const auto &t : Cases) {
        // The null path gets a word of its own, because a null character pointer must not be
        // streamed into the message.
        EXPECT_EQ(IfSTL(t.Path), t.Stl) << (t.Path != nullptr ? t.Path : "null");
    }
}

TEST_F(VoxelExport, ChangedVoxelFileAsksAboutStlAndKeepsOldFilesOnFailure) {
    VolumeObject o;
    Tetrahedron(o);
    CurVObj = &o;
    // No to the question: the direct STL, also for a path in capitals.
    const std::string Stl = Path("Out.STL");
    EXPECT_TRUE(ExportVoxMesh(true, Stl.c_str()));
    EXPECT_EQ(R.Questions, 1);
    EXPECT_EQ(fs::file_size(Stl), 284u);
    // Not an STL path: no question.
    const std::string Obj = Path("out.obj");
    EXPECT_TRUE(ExportVoxMesh(true, Obj.c_str()));
    // The count still stands at 1 from the STL path, which shows that this format did not ask.
    EXPECT_EQ(R.Questions, 1);
    EXPECT_GT(fs::file_size(Obj), 0u);
    EXPECT_EQ(R.Messages, 0);

    // A volume without surface stores nothing: the old file stays and the user is told.
    VolumeObject Empty;
    CurVObj = &Empty;
    {
        std::ofstream(Obj) << "old";
    }
    EXPECT_FALSE(ExportVoxMesh(true, Obj.c_str()));
    EXPECT_EQ(R.Messages, 1);
    // Three bytes are the word "old": the failed export neither emptied nor replaced the file.
    EXPECT_EQ(fs::file_size(Obj), 3u);
    // A folder that cannot exist (a file is in its place): false and told.
    CurVObj = &o;
    EXPECT_FALSE(ExportVoxMesh(true, (Obj + "/out.stl").c_str()));
    EXPECT_EQ(R.Messages, 2);
    EXPECT_EQ(fs::file_size(Obj), 3u);
}

TEST_F(VoxelExport, ExportCommandOffersWritableFormatsAndRemembersItsFolder) {
    VolumeObject o;
    FillField(o, -6, 6, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 4.0f); });
    MeshAll(o);
    CurVObj = &o;
    // Cancelled: nothing written, nothing remembered.
    EXPECT_FALSE(ExportVox(1, comms::cMat4::Identity, "UserData/"));
    // The key joins a fixed prefix with the folder argument, so different start folders are
    // remembered separately.
    EXPECT_EQ(R.RememberedKey, "ExpObj" + std::string("UserData/"));
    EXPECT_EQ(R.StartFolder, "UserData/");
    EXPECT_EQ(R.DefaultExt, "obj");
    EXPECT_EQ(R.Extensions, (std::vector<std::string>{"Obj", "Lwo", "Fbx", "Stl", "Ply"}));
    EXPECT_EQ(R.StoredKey, "");

    R.Answer = Path("ball.stl");
    EXPECT_TRUE(ExportVox(1, comms::cMat4::Identity, "UserData/"));
    EXPECT_EQ(R.StoredKey, "ExpObjUserData/");
    // One record of 50 bytes for each triangle of the meshed ball, after the 84 bytes in front.
    EXPECT_EQ(fs::file_size(R.Answer), uint64_t(84 + 50 * Triangles(o)));
}

TEST_F(VoxelExport, OtherProgramsReadWhatWeWrite) {
    // The scene list owns its volumes: the STL of the scene walks it, the welded route walks
    // the visible list.
    ASSERT_EQ(VTree.Count(), 0);
    VolumeObject &o = *new VolumeObject;
    VTree.Add(&o);
    FillField(o, -10, 10, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 7.0f); });
    MeshAll(o);
    CurVObj = &o;
    // The entry names the volume directly and has no branch, since this volume was put into the
    // scene list without a layer.
    VORenderQueue::LastVisTree.Add(VORenderQueue{nullptr, &o, comms::cMat4::Identity, comms::cMat4::Identity});
    const long Tris = long(Triangles(o));
    ASSERT_GT(Tris, 100);

    R.Answer = Path("direct.stl");
    ASSERT_TRUE(ExportVox(0, comms::cMat4::Identity, ""));
    const std::string Direct = R.Answer;
    // Both tools are optional. Without this one a line is printed and the test goes on; without
    // the next one the rest of the test is skipped.
    if (HaveTool("admesh")) {
        const std::string Info = Shell("admesh '" + Direct + "'");
        EXPECT_EQ(NumberAfter(Info, "Number of facets"), Tris) << Info;
    } else {
        std::printf("admesh is not installed: the STL check is left out\n");
    }
    if (!HaveTool("assimp")) {
        GTEST_SKIP() << "assimp is not installed";
    }
    const std::string Info = Shell("assimp info '" + Direct + "' -r");
    EXPECT_EQ(NumberAfter(Info, "Faces"), Tris) << Info;

    // Dense quads as OBJ: one face per quad.
    static VolumeObject *Shown;
    Shown = &o;
    // Replaces the tree walk, which would not find a volume that has no layer.
    cVoxelPick_Services::FillVisList = [](DynArray<VORenderQueue> &List) {
        List.Clear();
        List.Add(VORenderQueue{nullptr, Shown, comms::cMat4::Identity, comms::cMat4::Identity});
    };
    R.Answer = Path("quads.obj");
    ASSERT_TRUE(ExportVox(2, comms::cMat4::Identity, ""));
    comms::cMeshConatainer Quads;
    // The expected number is taken from the mesh itself, not from the triangle count, as quads and
    // cell triangles are counted differently.
    ASSERT_TRUE(VolumeObject::ExportGlobalQuads(&Quads));
    const std::string QuadInfo = Shell("assimp info '" + R.Answer + "' -r");
    EXPECT_EQ(NumberAfter(QuadInfo, "Faces"), long(Quads.GetPolyCount())) << QuadInfo;

    // The welded surface (reduction cancelled) as PLY and FBX: every cell triangle.
    for (const char *Name : {"welded.ply", "welded.fbx", "welded.obj"}) {
        SCOPED_TRACE(Name);
        R.Answer = Path(Name);
        ASSERT_TRUE(ExportVox(0, comms::cMat4::Identity, ""));
        // Welding joins corners but drops no triangle, so the count still equals that of the
        // cells.
        EXPECT_EQ(NumberAfter(Shell("assimp info '" + R.Answer + "' -r"), "Faces"), Tris);
    }
}

TEST_F(VoxelExport, MergeMeshSubdividesOnceUnlessClothRuns) {
    static comms::cMeshConatainer *Current;
    static int Replaced;
    static bool Cloth;
    // Despite the variable's name this is a generated plane. It gets an object entry so that the
    // test can see names survive the subdivision.
    comms::cMeshConatainer *Cube = comms::cMeshConatainer::GenPlane({});
    ASSERT_NE(Cube, nullptr);
    comms::cObject Obj;
    Obj.Name = "PlaneObject";
    Cube->Objects.Add(Obj);
    // Noted beforehand, because the replacing hook deletes the old mesh and Cube must not be read
    // after that.
    const int Faces = Cube->GetPolyCount(), Surfaces = Cube->Surfaces.Count();
    Current = nullptr;
    Replaced = 0;
    Cloth = false;
    cVoxelExport_Services::MergeMesh = [] { return Current; };
    cVoxelExport_Services::ClothRunning = [] { return Cloth; };
    // Takes ownership of the new mesh and frees the previous one. Current therefore owns whatever
    // mesh is left, and the test deletes it at the end.
    cVoxelExport_Services::SetMergeMesh = [](comms::cMeshConatainer *m) {
        delete Current;
        Current = m;
        Replaced++;
    };
    // Without a merge mesh the command must return without calling the replacing hook.
    SUBD_MESH();
    EXPECT_EQ(Replaced, 0);
    Current = Cube;
    Cloth = true;
    SUBD_MESH();
    EXPECT_EQ(Replaced, 0);
    Cloth = false;
    SUBD_MESH();
    ASSERT_EQ(Replaced, 1);
    ASSERT_NE(Current, Cube);
    // Each polygon is split into four, and exactly one replacement shows that this happened a
    // single time.
    EXPECT_EQ(Current->GetPolyCount(), 4 * Faces);
    ASSERT_EQ(Current->Objects.Count(), 1);
    EXPECT_STREQ(Current->Objects[0].Name.ToCharPtr(), "PlaneObject");
    EXPECT_EQ(Current->Surfaces.Count(), Surfaces);
    delete Current;
    Current = nullptr;
}

TEST_F(VoxelExport, TestSoupWeldsAndTurnsTriangles) {
    comms::cMeshConatainer m;
    InitTestMesh(&m);
    AddTestMeshTriangle({0, 0, 0}, {100, 0, 0}, {0, 100, 0});
    // Its corners differ from round values by a few ten-thousandths. The third one must weld with
    // (0, 100, 0) of the first triangle, so six corners leave four positions.
    AddTestMeshTriangle({100, 0, 0}, {100.0004f, 100, 0}, {0, 100.0002f, 0});
    FinalizeTestMesh();
    ASSERT_EQ(m.Surfaces.Count(), 1);
    ASSERT_EQ(m.Objects.Count(), 1);
    EXPECT_STREQ(m.Objects[0].Name.ToCharPtr(), "test");
    ASSERT_EQ(m.Positions.Count(), 4);
    // Input coordinates are divided by 100 on the way in: 100 becomes 1.
    EXPECT_EQ(m.Positions[1], comms::cVec3(1, 0, 0));
    // Each triangle takes four entries, a header and three corners, so the corners lie at 1 to 3
    // and 5 to 7.
    ASSERT_EQ(m.Polys.Count(), 8);
    // Corners a, c, b.
    EXPECT_EQ(m.Polys[1][0], 0);
    EXPECT_EQ(m.Polys[2][0], 2);
    EXPECT_EQ(m.Polys[3][0], 1);
    EXPECT_EQ(m.Polys[5][0], 1);
    EXPECT_EQ(m.Polys[6][0], 2);
    EXPECT_EQ(m.Polys[7][0], 3);
    // A null mesh detaches the soup: the triangle added next goes nowhere, and the four positions
    // of m stay as they were.
    InitTestMesh(nullptr);
    AddTestMeshTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    FinalizeTestMesh();
    EXPECT_EQ(m.Positions.Count(), 4);
}

namespace {

// The booleans' mesh as far as the conversions use it.
struct BoolVertex {
    struct {
        double x, y, z;
    } pos;
    unsigned Tag;
};
struct BoolTriangle {
    unsigned va, vb, vc, Tag;
};
struct BoolMesh {
    unsigned AddVertex(comms::cVec3 p, unsigned Id, unsigned Tag, float, float) {
        // This value asks for a free number. With any other Id the caller decides, so triangles
        // from several cells can refer to the same vertex.
        if (Id == 0xFFFFFFFFu) {
            Id = unsigned(verts.get_free_idx());
        }
        verts.add(Id, BoolVertex{{p.x, p.y, p.z}, Tag});
        return Id;
    }
    unsigned AddTriangle(unsigned a, unsigned b, unsigned c, unsigned Tag) {
        // Triangles are numbered from 0 without gaps, so Counter is the next key and the number of
        // triangles at once.
        tris.add(Counter, BoolTriangle{a, b, c, Tag});
        return Counter++;
    }
    uni_hash<BoolVertex, unsigned int, 3517, 512> verts;
    uni_hash<BoolTriangle, unsigned int, 3517, 512> tris;
    unsigned Counter = 0;
};

} // namespace

TEST_F(VoxelExport, BooleanMeshRoundTrip) {
    VolumeObject o;
    FillField(o, -8, 8, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 5.0f); });
    MeshAll(o);
    const comms::cMat4 Shift = comms::cMat4::Translation(comms::cVec3(1, 0, 0));
    for (bool Reverse : {false, true}) {
        SCOPED_TRACE(Reverse ? "reversed" : "as meshed");
        BoolMesh b;
        VO2BM(&o, b, Shift, Reverse);
        ASSERT_EQ(int64_t(b.Counter), Triangles(o));
        // Vertices are stored by their id, so one shared by several cells counts once, while the
        // cells hold a copy each.
        ASSERT_EQ(b.verts.elem_count(), o.VertexIdCount);
        hash_context c;
        while (auto *r = b.verts.next_key(c)) {
            EXPECT_EQ(r->value.Tag, 0xFFFFFFFFu);
        }
        comms::cMeshConatainer m;
        BM2MC(b, &m);
        ASSERT_EQ(m.Objects.Count(), 1);
        ASSERT_EQ(m.Surfaces.Count(), 1);
        ASSERT_EQ(m.GetPolyCount(), int(Triangles(o)));
        // The first cell triangle comes back at its place, wound as asked.
        hash_context cc;
        VolumeCellAttrib *a = nullptr;
        while (VolumeCell **p = o.Cells.next(cc)) {
            if ((*p)->Attrib != nullptr && (*p)->Attrib->Faces.Count() > 0) {
                a = (*p)->Attrib;
                break;
            }
        }
        ASSERT_NE(a, nullptr);
        // Reversing keeps the first corner and swaps the other two: 0, 1, 2 becomes 0, 2, 1.
        // Comparing corner by corner thus checks the winding too.
        const int Order[3] = {0, Reverse ? 2 : 1, Reverse ? 1 : 2};
        for (int k = 0; k < 3; k++) {
            const comms::cVec3 Want = a->Verts[a->Faces[Order[k]]].Pos + comms::cVec3(1, 0, 0);
            // Entry 0 of Polys is the header of the first polygon, so its corners begin at 1.
            const comms::cVec3 Got = m.Positions[m.Polys[1 + k][0]];
            EXPECT_NEAR((Got - Want).Length(), 0.0f, 1e-4f);
        }
    }
}

namespace {
// What the reduced copy asked of the sculpt operations and the pens.
struct ReduceRecord {
    comms::cMat4 TempTransform = comms::cMat4::Identity;
    std::string TempName;
    // Starts away from zero, so a recorded centre of (0, 0, 0) can only come from the symmetry
    // hook having run.
    comms::cVec3 CentreAtSymmetry = {-1, -1, -1};
    int Smoothed = 0, Mirrored = 0;
    int Mask = 0;
    bool OutOfMemory = false;
    VolumeObject *GizmoOn = nullptr;
};
ReduceRecord *Red = nullptr;
} // namespace

TEST_F(VoxelExport, ReducedCopyResamplesByTheTriangleBudget) {
    ReduceRecord rr;
    Red = &rr;
    cVoxelExport_Services::MergeToOtherVO = [](VolumeObject *Src, VolumeObject *Dst, int Mode) {
        EXPECT_EQ(Mode, 0);
        // Read before the copy below overwrites the destination's placement with that of the
        // source.
        Red->TempTransform = Dst->Transform;
        Red->TempName = Dst->LayerName.cpchar();
        // A copy stands in for the resampling; the copy takes the source's placement, which the
        // temporary volume must keep.
        Src->CopyTo(Dst, false);
        Dst->SetTransform(Red->TempTransform);
        // As the scene's AddSpace leaves it: the new volume current.
        CurVObj = LastUsedVO = Dst;
        Red->GizmoOn = Dst;
    };
    cVoxelExport_Services::TotalSmooth = [](VolumeObject *, int Passes) { Red->Smoothed += Passes; };
    cVoxelExport_Services::ApplySymmetry = [](VolumeObject *) {
        Red->Mirrored++;
        // Notes the pen's centre while the symmetry is being applied. It must be at the origin for
        // that moment and back at (5, 6, 7) when the call returns.
        Red->CentreAtSymmetry = GeneralPen::SymmCenter;
        if (Red->OutOfMemory) {
            throw std::bad_alloc();
        }
    };
    // Records whichever volume is current at the time of the call, so the final check on GizmoOn
    // passes only if CurVObj was put back before the gizmo was centred.
    cVoxel_Services::CentrifyCGizmo = [] { Red->GizmoOn = CurVObj; };
    const PenSymmetry Symmetry(0, 0, comms::cVec3(5, 6, 7));

    VolumeObject &o = *new VolumeObject;
    VTree.Add(&o);
    FillField(o, -8, 8, [](int x, int y, int z) { return BallValue(x, y, z, 0.3f, 0.2f, 0.1f, 5.0f); });
    MeshAll(o);
    // The shift makes the expected matrix depend on the source's placement as well as on the voxel
    // factor.
    o.SetTransform(comms::cMat4::Translation(comms::cVec3(0, 0, 3)));
    o.SymmetryCenter = comms::cVec3(1, 2, 3);
    const int64_t t = Triangles(o);
    struct Case {
        const char *Name;
        int64_t Target;
        int Mask;
        // Surface triangles fall with the square of the voxel size, so the factor is the root of
        // count over target: 4000 triangles for a target of 1000 give 2. A target above the count
        // leaves it at 1.
        float Factor;
        bool OutOfMemory;
    };
    const Case Cases[] = {
        {"fewer triangles than the target: factor 1", t + 1, 0, 1.0f, false},
        {"a quarter of them: voxels twice as large", t / 4, 0, std::sqrt(float(t) / float(t / 4)), false},
        {"a mirror symmetry about the origin, the pen's centre restored", t + 1, 1, 1.0f, false},
        {"out of memory in the symmetry: the scene and the pen as before", t + 1, 1, 1.0f, true},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Name);
        // A fresh record for each case, as the smoothing and mirroring counters add up.
        rr = ReduceRecord();
        rr.Mask = GeneralPen::SymmetryMask = c.Mask;
        rr.OutOfMemory = c.OutOfMemory;
        CurVObj = &o;
        comms::cMeshConatainer Out;
        EXPECT_EQ(o.ToReducedRawMesh(true, int(c.Target), true, &Out, comms::cMat4::Identity), c.OutOfMemory ? 0 : 1);
        EXPECT_EQ(rr.TempName, "TempVolumetricSpace2897643");
        const comms::cMat4 Want = o.Transform * comms::cMat4::Scaling(c.Factor);
        for (int r = 0; r < 4; r++) {
            for (int k = 0; k < 4; k++) {
                EXPECT_NEAR(rr.TempTransform.m[r][k], Want.m[r][k], 1e-5f);
            }
        }
        EXPECT_EQ(rr.Smoothed, 2);
        EXPECT_EQ(rr.Mirrored, c.Mask != 0 ? 1 : 0);
        if (c.Mask != 0) {
            EXPECT_EQ(rr.CentreAtSymmetry, comms::cVec3(0, 0, 0));
        }
        EXPECT_EQ(GeneralPen::SymmCenter, comms::cVec3(5, 6, 7)) << "the pen's centre is back";
        // The merge hook copies instead of resampling, so the count is that of the source whatever
        // the factor. After the failure the output stays empty.
        EXPECT_EQ(Out.GetPolyCount(), c.OutOfMemory ? 0 : int(t));
        // The temporary volume must be gone from the scene list, also when the symmetry threw.
        EXPECT_EQ(VTree.Count(), 1);
        EXPECT_EQ(CurVObj, &o);
        EXPECT_EQ(LastUsedVO, &o);
        EXPECT_EQ(rr.GizmoOn, &o);
    }
    comms::cMeshConatainer Out;
    // A budget of zero would divide by zero in the factor, and without an output mesh there is
    // nowhere to write: both calls return 0.
    EXPECT_EQ(o.ToReducedRawMesh(true, 0, true, &Out, comms::cMat4::Identity), 0);
    EXPECT_EQ(o.ToReducedRawMesh(true, 100, true, nullptr, comms::cMat4::Identity), 0);
    // The fixture does not reset these two groups of services, and the gizmo hook set above writes
    // through Red, whose record ends with this test.
    cVoxelTool_Services::ResetAll();
    cVoxel_Services::ResetAll();
    Red = nullptr;
}
