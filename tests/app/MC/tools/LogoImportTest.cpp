// The voxel tool's logo import: the dialog's answers, the mesh written for inspection against
// the mesh handed to the tool, and the merge mode of the modifier keys.
#include "app/MC/voxel/VoxelPickServices.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/paintmesh/PickServices.h"
#include "app/render/PlatformShims.h"
#include "app/ui/ButtonManager.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "excomms/cMeshConatainer.h"
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct DialogAnswer {
    bool Confirm = false;
    std::string Path;
};
// The hooks installed by SetUp are lambdas without captures, so they reach the test's data through
// these globals. SetUp resets all three.
DialogAnswer g_Answer;
// Log of the dialog and folder hooks in the order they ran; the tests check entries by index, so a
// further logging hook would shift them.
std::vector<std::string> g_Calls;
int g_Converted = 0;

// Stands in for the fill tools' converter: one front quad per opaque pixel at (row, column,
// half the thickness), as the real converter orders its components.
void QuadPerPixel(comms::cImage &Image, comms::cMeshConatainer &Mesh, float Thickness, bool Normalise) {
    // Lets a test tell "the converter was never reached" from "it ran and made nothing".
    g_Converted++;
    EXPECT_FLOAT_EQ(Thickness, 8.0f);
    EXPECT_FALSE(Normalise);
    // The indexing below takes four bytes per pixel with alpha last: in a picture 6 wide, pixel
    // (1, 1) has its alpha at byte 4 * 7 + 3 = 31.
    const unsigned char *Px = Image.GetPixels(0);
    for (int y = 0; y < Image.Height; y++) {
        for (int x = 0; x < Image.Width; x++) {
            if (Px[4 * (y * Image.Width + x) + 3] < 128) {
                continue;
            }
            // Read before the corners go in, so the polygon names its own quad: the second opaque
            // pixel gets First = 4 and corners 4 to 7.
            const int First = Mesh.Positions.Count();
            for (const auto &c : {std::pair{0, 0}, {0, 1}, {1, 1}, {1, 0}}) {
                // The row goes to x and the column to y. The half added to y keeps x whole and y
                // halfway between whole numbers, so the two never agree and a missing axis
                // exchange shows at every vertex.
                Mesh.Positions.Add(comms::cVec3(float(y + c.first), float(x + c.second) + 0.5f, 0.5f * Thickness));
            }
            // A polygon is a header followed by one entry per corner, five entries here. The
            // header holds the corner count, then surface 0 and object 0, which are added after
            // the loops.
            Mesh.Polys.Add({4, 0, 0});
            for (int k = 0; k < 4; k++) {
                Mesh.Polys.Add({First + k, -1, -1});
            }
        }
    }
    // Added even when no pixel was opaque, so a clear picture yields a mesh with one surface and
    // one object but no positions.
    Mesh.Surfaces.Add(comms::cSurface());
    Mesh.Objects.Add(comms::cObject());
}

// The positions of an OBJ file's "v" lines.
std::vector<comms::cVec3> ObjPositions(const std::string &Path) {
    std::istringstream In(pelmtest::ReadFile(Path));
    std::vector<comms::cVec3> v;
    std::string Line;
    while (std::getline(In, Line)) {
        comms::cVec3 p;
        // Lines such as "vt" and "vn" fail at the first number and are passed over. File order is
        // kept, because the caller compares vertex by vertex.
        if (std::sscanf(Line.c_str(), "v %f %f %f", &p.x, &p.y, &p.z) == 3) {
            v.push_back(p);
        }
    }
    return v;
}

class LogoImport : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        comms::RegisterImageCodecs();
        KeptWrite = comms::cIO::GetDefaultSourceWriteFolder();
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        g_Answer = {};
        g_Calls.clear();
        g_Converted = 0;
        cVoxel_Services::ShowFileDialog = [](BasicFileDialog &Dialog) {
            // Logged before the path is overwritten, so the entry shows the folder and extension
            // the tool offered.
            g_Calls.push_back(std::string("Dialog ") + Dialog.FilePath.ToCharPtr() + " " +
                              Dialog.DefaultExtension.ToCharPtr());
            Dialog.FilePath = g_Answer.Path.c_str(); // a cancelled dialog may still hold a path
            return g_Answer.Confirm;
        };
        KeptRemem = ButtonManagerHooks::RememFolderState;
        KeptMem = ButtonManagerHooks::MemFolderState;
        ButtonManagerHooks::RememFolderState = [](const char *Key, DString &Folder) {
            g_Calls.push_back(std::string("Restore ") + Key);
            // This folder should turn up in the dialog's log entry, which shows that the tool
            // passes the restored folder on.
            Folder.Assign("/remembered");
        };
        ButtonManagerHooks::MemFolderState = [](const char *Key, const DString &Folder) {
            g_Calls.push_back(std::string("Remember ") + Key + " " + Folder.cpchar());
        };
        cVoxToolApp_Services::ConvertPicToPolygones = QuadPerPixel;
        // Both start values differ from the 30 and 1 expected after CHOOSE_LOGO, so a command that
        // left them alone would be noticed.
        VoxelSculptTool::CurrentMode = 26;
        VoxelSculptTool::TransformMode = 0;
        // The model the tool held before: one triangle.
        auto *Old = new comms::cMeshConatainer;
        for (int i = 0; i < 3; i++) {
            Old->Positions.Add(comms::cVec3(float(i), float(i * i), 1));
        }
        VoxelSculptTool::OpenRawMesh(Old, true);
        // The tool must hold this very object, not a copy: the rows that keep the earlier model
        // compare pointers.
        ASSERT_EQ(VoxelSculptTool::CurrRawMesh, Old);
    }
    void TearDown() override {
        VoxelSculptTool::ClearMeshes();
        // These are static members and outlive the fixture, so later tests would otherwise start
        // in the logo mode.
        VoxelSculptTool::CurrentMode = 0;
        VoxelSculptTool::TransformMode = 1;
        cVoxel_Services::ResetAll();
        cVoxToolApp_Services::ResetAll();
        ButtonManagerHooks::RememFolderState = KeptRemem;
        ButtonManagerHooks::MemFolderState = KeptMem;
        comms::cIO::SetDefaultSourceWriteFolder(KeptWrite.ToCharPtr());
        VoxTreeScene::TearDown();
    }
    // A PNG of W x H pixels, opaque where Opaque(x, y).
    template <class F> std::string Picture(const char *Name, int W, int H, F &&Opaque) {
        comms::cImage Image(comms::cFormat::Rgba8, W, H, 1, 1);
        unsigned char *Px = Image.GetPixels(0);
        for (int y = 0; y < H; y++) {
            for (int x = 0; x < W; x++) {
                unsigned char *p = Px + 4 * (y * W + x);
                // Opaque and clear pixels share one colour, so only alpha can tell them apart.
                p[0] = p[1] = p[2] = 200;
                p[3] = Opaque(x, y) ? 255 : 0;
            }
        }
        const std::string Path = Dir.File(Name);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function
        // returns a string.
        EXPECT_TRUE(comms::SaveImage(Path.c_str(), Image));
        return Path;
    }
    pelmtest::TempDir Dir;
    void (*KeptRemem)(const char *, DString &) = nullptr;
    void (*KeptMem)(const char *, const DString &) = nullptr;
    comms::cStr KeptWrite;
};

TEST_F(LogoImport, TheDialogsAnswerDecidesWhatTheToolHolds) {
    const std::string Clear = Picture("clear.png", 6, 4, [](int, int) { return false; });
    const std::string Two = Picture("two.png", 6, 4, [](int x, int y) { return (x == 1 && y == 1) || (x == 4 && y == 2); });
    const struct {
        const char *Why;
        DialogAnswer Answer;
        // Separates a picture that never loaded (0) from one that loaded without opaque pixels
        // (1).
        int Converted;
        bool OldKept;   // the earlier model stays
        int Positions;  // of the model handed over, when it is not the earlier one (-1: none)
    } Rows[] = {
        {"Cancel loads nothing, not even the path the dialog holds", {false, Two}, 0, true, -1},
        {"a picture that does not load", {true, Dir.File("missing.png")}, 0, true, -1},
        {"no opaque pixel: the empty mesh is handed over, and the tool keeps no model", {true, Clear}, 1, false, -1},
        {"two opaque pixels: two quads", {true, Two}, 1, false, 8},
    };
    for (const auto &r : Rows) {
        SetUp();
        // Taken after SetUp, which makes a new earlier model for each row.
        comms::cMeshConatainer *Old = VoxelSculptTool::CurrRawMesh;
        // Has to follow SetUp, which clears the answer.
        g_Answer = r.Answer;
        m_VoxelSculptTool.CHOOSE_LOGO();
        // The same for every row: the tool changes mode even when the dialog is cancelled.
        EXPECT_EQ(VoxelSculptTool::CurrentMode, 30) << r.Why;
        EXPECT_EQ(VoxelSculptTool::TransformMode, 1) << r.Why;
        EXPECT_EQ(g_Converted, r.Converted) << r.Why;
        // Guards the two indexed reads below.
        ASSERT_GE(g_Calls.size(), 2u) << r.Why;
        EXPECT_EQ(g_Calls[0], "Restore PICKIMG") << r.Why;
        EXPECT_EQ(g_Calls[1], "Dialog /remembered jpg") << r.Why << ": the dialog starts in the remembered folder";
        // A confirmed choice is remembered even if the picture then fails to load, as the missing
        // file's row expects.
        EXPECT_EQ(g_Calls.size(), r.Answer.Confirm ? 3u : 2u) << r.Why << ": only a confirmed choice is remembered";
        if (r.OldKept) {
            EXPECT_EQ(VoxelSculptTool::CurrRawMesh, Old) << r.Why;
        } else if (r.Positions < 0) {
            EXPECT_EQ(VoxelSculptTool::CurrRawMesh, nullptr) << r.Why;
        } else {
            ASSERT_NE(VoxelSculptTool::CurrRawMesh, nullptr) << r.Why;
            EXPECT_EQ(VoxelSculptTool::CurrRawMesh->Positions.Count(), r.Positions) << r.Why;
        }
        TearDown();
    }
}

// The inspection file keeps the converter's axes; the tool's mesh has x and y exchanged and z
// negated, and another reader counts the file's polygons.
TEST_F(LogoImport, TheWrittenFileDiffersFromTheHandedMeshByTheAxisExchange) {
    // Three pixels at four corners each give the 12 positions checked below.
    const std::string Three =
        Picture("three.png", 5, 5, [](int x, int y) { return (x == 0 && y == 0) || (x == 3 && y == 1) || (x == 2 && y == 4); });
    g_Answer = {true, Three};
    const std::string File = GetSafeFolder("Temp/logo.obj");
    // Removes a leftover from an earlier run, so the positions read back can only come from this
    // import.
    std::remove(File.c_str());
    m_VoxelSculptTool.CHOOSE_LOGO();
    ASSERT_EQ(g_Calls.back(), "Remember PICKIMG " + Dir.Path() + "/") << "the chosen file's folder is remembered";
    const comms::cMeshConatainer *Mesh = VoxelSculptTool::CurrRawMesh;
    ASSERT_NE(Mesh, nullptr);
    const std::vector<comms::cVec3> Written = ObjPositions(File);
    // The counts must agree before the loop uses one index for both lists.
    ASSERT_EQ(int(Written.size()), Mesh->Positions.Count());
    ASSERT_EQ(Written.size(), 12u);
    for (size_t i = 0; i < Written.size(); i++) {
        // Pixel (3, 1) starts with the corner (1, 3.5, 4) in the file, which must be (3.5, 1, -4)
        // in the tool's mesh.
        const comms::cVec3 &h = Mesh->Positions[int(i)];
        EXPECT_FLOAT_EQ(h.x, Written[i].y) << i;
        EXPECT_FLOAT_EQ(h.y, Written[i].x) << i;
        EXPECT_FLOAT_EQ(h.z, -Written[i].z) << i;
        // A depth other than zero is what gives the sign check above its meaning, since 0 and -0
        // compare equal.
        EXPECT_FLOAT_EQ(Written[i].z, 4.0f) << i << ": half the thickness, as converted";
    }
    bool Ok = false;
    // The leading newline lets the search for "\nFaces:" match on the first line too, while still
    // matching only at the start of a line.
    const std::string Info = "\n" + pelmtest::CommandOutput("assimp info '" + File + "' -r", &Ok);
    if (!Ok) {
        GTEST_SKIP() << "assimp info is not available";
    }
    int Faces = -1;
    const size_t At = Info.find("\nFaces:");
    ASSERT_NE(At, std::string::npos) << Info;
    // 7 is the length of "\nFaces:"; the space in the format skips the padding before the number.
    ASSERT_EQ(std::sscanf(Info.c_str() + At + 7, " %d", &Faces), 1);
    EXPECT_EQ(Faces, 3) << "one polygon per opaque pixel of the stand-in converter";
}

bool g_Ctrl = false, g_Shift = false;

// Shift alone changes nothing: it counts only together with Ctrl, which raises the mode from 1 to
// 2.
TEST_F(LogoImport, TheModifierKeysChooseTheMergeMode) {
    cVoxelPick_Services::CtrlHeld = [] { return g_Ctrl; };
    auto KeptShift = cPick_Services::ShiftHeld;
    cPick_Services::ShiftHeld = [] { return g_Shift; };
    const struct {
        bool Ctrl, Shift;
        int Mode;
    } Rows[] = {{false, false, 0}, {false, true, 0}, {true, false, 1}, {true, true, 2}};
    for (const auto &r : Rows) {
        g_Ctrl = r.Ctrl;
        g_Shift = r.Shift;
        // EXPECT lets the loop run on after a failure, so the hooks are still put back below.
        EXPECT_EQ(ASIGN2(), r.Mode) << r.Ctrl << r.Shift;
    }
    cPick_Services::ShiftHeld = KeptShift;
    cVoxelPick_Services::ResetAll();
}

} // namespace
