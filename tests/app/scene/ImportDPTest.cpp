// The import for per-texel painting, the detailed-mesh application and the UV-set import, with
// their boxes answered through the hooks.
#include "app/paintmesh/ImportSettings.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/render/RgbaImage.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/scene/SceneFile.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"
#include "tests/app/paintmesh/MeshBuild.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Copies the entries in index order, so a test compares a whole list at once, its order and length
// included. Name must be a list that ENUM knows, as the pointer is used unchecked.
std::vector<std::string> Entries(const char *Name) {
    std::vector<std::string> Out;
    Enumerator *e = ENUM.Get(Name);
    for (int i = 0; i < e->GetAmount(); i++) {
        Out.push_back(e->GetStr(i));
    }
    return Out;
}

// An OBJ of an nx x ny grid of quads over [0, 1]^2 in the x-y plane with z = Height(x, y), UVs
// equal to (x, y) unless Uv says otherwise, optionally under one material.
std::string GridObj(int nx, int ny, const std::function<float(float, float)> &Height, const std::string &Mtl = "",
                    const std::function<comms::cVec2(int, int)> &Uv = nullptr, bool WithUV = true) {
    std::ostringstream o;
    // Nine significant digits are enough for a float to survive the trip through decimal text
    // unchanged.
    o.precision(9);
    if (!Mtl.empty()) {
        o << "mtllib m.mtl\nusemtl " << Mtl << "\n";
    }
    // Rows run along x, so the vertex at (i, j) gets the OBJ number j * (nx + 1) + i + 1. Each "v"
    // has its "vt" right after it, so both carry the same number.
    for (int j = 0; j <= ny; j++) {
        for (int i = 0; i <= nx; i++) {
            const float x = float(i) / float(nx), y = float(j) / float(ny);
            o << "v " << x << " " << y << " " << (Height ? Height(x, y) : 0.0f) << "\n";
            if (WithUV) {
                const comms::cVec2 t = Uv ? Uv(i, j) : comms::cVec2(x, y);
                o << "vt " << t.x << " " << t.y << "\n";
            }
        }
    }
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            // OBJ numbers start at 1. For nx = 2 the first quad is 1 2 5 4: along x, up, and back,
            // which is counterclockwise seen from +z.
            const int a = j * (nx + 1) + i + 1, b = a + 1, c = b + nx + 1, d = a + nx + 1;
            if (WithUV) {
                o << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << " " << d << "/" << d << "\n";
            } else {
                o << "f " << a << " " << b << " " << c << " " << d << "\n";
            }
        }
    }
    return o.str();
}

// The hooks are lambdas without captures, so what they record (Messages, Boxes, Recent) and the
// answer they give (Edit) live in static members. These outlast a test, hence the clearing in
// SetUp.
class ImportDP : public pelmtest::LogCaptureTest {
protected:
    void SetUp() override {
        LogCaptureTest::SetUp();
        comms::RegisterImageCodecs();
        // The resets come before the hooks are assigned; after them they would take away what the
        // lines below install.
        MeshImport_Services::ResetAll();
        ImportDP_Services::ResetAll();
        SceneFile_Services::ResetAll();
        MeshImport_Services::GetTextureID = [](const char *) { return -1; };
        MeshImport_Services::ShowMessage = [](const char *Text, const char *) { Messages.push_back(Text); };
        // Stands in for the settings box: its text is recorded, then Edit may change the settings
        // and decides between accept (true) and cancel (false). Without an Edit the proposal is
        // accepted as it is.
        ImportDP_Services::EditSettings = [](BaseClass *s, const char *Text, const char *, void (*)(int)) {
            Boxes.push_back(Text);
            return Edit ? Edit(s) : true;
        };
        SceneFile_Services::AddFileToRecent = [](const char *Path) { Recent.push_back(Path); };
        Edit = nullptr;
        Messages.clear();
        Boxes.clear();
        Recent.clear();
        // DPS and this switch are globals that the tests change, so every test starts from known
        // values, whatever ran before it.
        Global_DontCentrify = false;
        DPS.InitialSubdivision = 0;
        DPS.UVSetSubdivision = 0;
        DPS.InvertNormals = DPS.WeldVertices = DPS.AUTO_SMOOTH_GROUPS = false;
    }
    // The hooks and the centring switch are put back before the base class finishes, so that
    // nothing a test installed reaches the next one.
    void TearDown() override {
        MeshImport_Services::ResetAll();
        ImportDP_Services::ResetAll();
        SceneFile_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        Global_DontCentrify = false;
        LogCaptureTest::TearDown();
    }
    std::string Write(const std::string &Name, const std::string &Text) {
        const std::string Path = Dir.File(Name);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the path is handed to an import. An existing file of that name is
        // replaced, which lets loops reuse one name.
        std::ofstream(Path) << Text;
        return Path;
    }
    // A picture of w x h texels, saved as PNG.
    std::string Picture(const std::string &Name, int w, int h) {
        comms::cImage Image;
        // No texel is set: the cases that use the picture check only sizes derived from its width
        // and height.
        EXPECT_TRUE(CreateRgbaImage(Image, w, h));
        const std::string Path = Dir.File(Name);
        EXPECT_TRUE(comms::SaveImage(Path.c_str(), Image));
        return Path;
    }

    static inline std::vector<std::string> Messages, Boxes, Recent;
    static inline std::function<bool(BaseClass *)> Edit;
    pelmtest::TempDir Dir;
};

TEST_F(ImportDP, SubdivisionChoices) {
    struct Row {
        int Faces;
        std::vector<std::string> Want;
    };
    // One subdivision makes four faces of one, so each entry is four times the one before. In the
    // rows with faces the list ends with the first count above a million: 300000 gives 1200000 and
    // stops, while 1000 takes five steps to 1024000.
    const std::vector<Row> Rows = {
        {300000, {"NOSUBD", "#1200000"}},
        {1000, {"NOSUBD", "#4000", "#16000", "#64000", "#256000", "#1024000"}},
        {1000000, {"NOSUBD", "#4000000"}},
        // Without faces the list would never pass the limit: only "NOSUBD".
        {0, {"NOSUBD"}},
    };
    for (const Row &r : Rows) {
        // The lists are compared whole after each row, so a call has to replace the entries of the
        // row before and not add to them.
        FillImportDPLists(r.Faces);
        EXPECT_EQ(Entries("INSUBD"), r.Want) << r.Faces;
    }
    EXPECT_EQ(Entries("DPTEXTURE_SIZE_ENUM"), (std::vector<std::string>{"CustomSize", "64", "128", "256", "512",
                                                                          "1024", "2048", "4096", "8192", "16384"}));
    EXPECT_EQ(Entries("UVMapping"), (std::vector<std::string>{"REMAIN_UV", "FULL_UNWRAP"}));
    EXPECT_EQ(Entries("UV_SMOOTHING").size(), 4u);
}

TEST_F(ImportDP, SizesAndDisplacementNames) {
    // The result is an index into DPTEXTURE_SIZE_ENUM, where 0 is "CustomSize" and 1 is "64". The
    // smallest size that holds the pixels is taken: 64 gives 1, 65 gives 2 ("128"), and 100000
    // stays at the last entry, 9.
    const int Pixels[][2] = {{1000, 5}, {300, 4}, {2048, 6}, {1, 1}, {64, 1}, {65, 2}, {100000, 9}};
    for (const auto &p : Pixels) {
        EXPECT_EQ(DPSizeIndex(p[0]), p[1]) << p[0];
    }
    // Columns are list index, custom size and wanted side. Index 0 takes the custom size, held
    // within 1 to 16384; another index takes its list size and ignores the custom one, so {5, 7}
    // gives 1024.
    const int Sides[][3] = {{0, 20000, 16384}, {0, 0, 1}, {0, -5, 1}, {0, 300, 300}, {5, 7, 1024}, {9, 0, 16384}};
    for (const auto &s : Sides) {
        EXPECT_EQ(DPSide(s[0], s[1]), s[2]) << s[0] << " " << s[1];
    }
    struct Row {
        const char *Name;
        const char *File;
        float Factor;
        bool Float;
    };
    const Row Rows[] = {
        {"-bm 2.5 disp.exr", "disp.exr", 2.5f / 4.0f, false},
        {"disp.exr", "disp.exr", 1.0f, true},
        {"Disp.EXR", "Disp.EXR", 1.0f, true},
        {"disp.png", "disp.png", 1.0f, false},
        // No blank after the number: the name stays whole.
        {"-bm 3.exr", "-bm 3.exr", 3.0f / 4.0f, true},
    };
    for (const Row &r : Rows) {
        comms::cStr File;
        // The start value 0 is wanted by no row, so a factor that the parser left unwritten would
        // show.
        float Factor = 0.0f;
        bool Float = false;
        // The number after "-bm" is divided by the 4.0f passed here: 2.5 gives 0.625. A name
        // without "-bm" gets the factor 1, whatever is passed.
        ParseDisplacementName(r.Name, 4.0f, File, Factor, Float);
        EXPECT_STREQ(File.ToCharPtr(), r.File) << r.Name;
        EXPECT_FLOAT_EQ(Factor, r.Factor) << r.Name;
        EXPECT_EQ(Float, r.Float) << r.Name;
    }
}

TEST_F(ImportDP, WidthOfTheFirstSetSpreads) {
    DPS.UVSets.DeleteAll();
    // The columns are the size index and custom size for x, then the same for y. The second and
    // third sets each differ from the first in some values, to show that those stay.
    const int Start[3][4] = {{5, 256, 5, 256}, {5, 256, 4, 256}, {3, 256, 5, 100}};
    for (const auto &s : Start) {
        ImpUV2 *e = new ImpUV2;
        e->TEXTURE_SIZE_X = s[0];
        e->CUSTOM_SIZE_X = s[1];
        e->TEXTURE_SIZE_Y = s[2];
        e->CUSTOM_SIZE_Y = s[3];
        DPS.UVSets.Add(e);
    }
    // Default plays the part of the sizes last seen. It starts equal to the first set, so the
    // first call finds no change; after a spread it holds the new sizes, as the check for 7
    // further down shows.
    DPS.Default.TEXTURE_SIZE_X = DPS.Default.TEXTURE_SIZE_Y = 5;
    DPS.Default.CUSTOM_SIZE_X = DPS.Default.CUSTOM_SIZE_Y = 256;
    ProcessImportDPMesh(0);
    EXPECT_EQ(DPS.UVSets[1]->TEXTURE_SIZE_Y, 4) << "nothing changed: nothing moves";
    DPS.UVSets[0]->TEXTURE_SIZE_X = 7; // "1024" -> "4096"
    DPS.UVSets[0]->CUSTOM_SIZE_X = 512;
    ProcessImportDPMesh(0);
    // A new width also goes to the first set's own height, and in the other sets to the values
    // that still equalled the old 5 or 256. So the height index 4, the width index 3 and the
    // custom height 100 stay as they were.
    const int Want[3][4] = {{7, 512, 7, 512}, {7, 512, 4, 512}, {3, 512, 7, 100}};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(DPS.UVSets[i]->TEXTURE_SIZE_X, Want[i][0]) << i;
        EXPECT_EQ(DPS.UVSets[i]->CUSTOM_SIZE_X, Want[i][1]) << i;
        EXPECT_EQ(DPS.UVSets[i]->TEXTURE_SIZE_Y, Want[i][2]) << i;
        EXPECT_EQ(DPS.UVSets[i]->CUSTOM_SIZE_Y, Want[i][3]) << i;
    }
    EXPECT_EQ(DPS.Default.TEXTURE_SIZE_Y, 7);
    // The height alone spreads to the heights that matched.
    DPS.UVSets[0]->TEXTURE_SIZE_Y = 6;
    ProcessImportDPMesh(0);
    // A height does not go back to the width: x keeps 7 while the third set's y follows from 7 to
    // 6. The second set's y is 4, not the old 7, so it stays.
    EXPECT_EQ(DPS.UVSets[0]->TEXTURE_SIZE_X, 7);
    EXPECT_EQ(DPS.UVSets[2]->TEXTURE_SIZE_Y, 6);
    EXPECT_EQ(DPS.UVSets[1]->TEXTURE_SIZE_Y, 4);
    DPS.UVSets.DeleteAll();
    ProcessImportDPMesh(0); // no entries: nothing
}

// What the import proposes in the box, and what the answers do.
TEST_F(ImportDP, ImportCases) {
    const std::string Wide = Picture("wide.png", 1000, 300), Square = Picture("square.png", 2048, 2048);
    // One import: the files, the answer to the box, and what is expected before and after it. The
    // proposed values are list indices, SizeX and SizeY are texels; a null Answer accepts the
    // proposal, a null Check adds nothing.
    struct Row {
        const char *Why;
        std::string Obj, Mtl;
        std::function<bool(BaseClass *)> Answer;
        bool Ok;
        int ProposedX, ProposedY, Mapping; // -1 unchecked
        int SizeX, SizeY;
        std::function<void(PolyMesh &)> Check;
    };
    auto Offset = [](float, float) { return 0.0f; };
    const std::vector<Row> Rows = {
        {"a 1000 x 300 colour map", GridObj(2, 2, Offset, "skin"), "newmtl skin\nmap_Kd " + Wide + "\n", nullptr, true,
         5, 4, 0, 1024, 512, nullptr},
        {"a 2048 x 2048 colour map", GridObj(2, 2, Offset, "skin"), "newmtl skin\nmap_Kd " + Square + "\n", nullptr,
         true, 6, 6, 0, 2048, 2048, nullptr},
        {"no texture coordinates, kept", GridObj(2, 2, Offset, "", nullptr, false), "",
         [](BaseClass *) {
             // Index 0 is "REMAIN_UV", chosen against the proposed 1, "FULL_UNWRAP". With no
             // coordinates in the file to keep, all corners end up with one and the same UV, which
             // the check below compares with the first corner.
             DPS.UVMapping = 0;
             return true;
         },
         true, 5, 5, 1, 1024, 1024,
         [](PolyMesh &m) {
             for (int i = 1; i < m.Corners.Count(); i++) {
                 EXPECT_EQ(m.Corners[i].UV.x, m.Corners[0].UV.x);
                 EXPECT_EQ(m.Corners[i].UV.y, m.Corners[0].UV.y);
             }
         }},
        {"custom sizes 20000 and 0", GridObj(1, 1, Offset), "",
         [](BaseClass *) {
             // Index 0 is "CustomSize", so the custom numbers count, and they are brought into
             // range: 20000 becomes 16384 and 0 becomes 1.
             DPS.UVSets[0]->TEXTURE_SIZE_X = DPS.UVSets[0]->TEXTURE_SIZE_Y = 0;
             DPS.UVSets[0]->CUSTOM_SIZE_X = 20000;
             DPS.UVSets[0]->CUSTOM_SIZE_Y = 0;
             return true;
         },
         true, -1, -1, -1, 16384, 1, nullptr},
        {"cancel", GridObj(1, 1, Offset), "", [](BaseClass *) { return false; }, false, -1, -1, -1, 0, 0,
         [](PolyMesh &m) {
             // The mesh was new before the import, so zero counts show that a cancelled box leaves
             // nothing half built.
             EXPECT_EQ(m.Faces.Count(), 0);
             EXPECT_EQ(m.RenderTargets.Count(), 0);
         }},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        const std::string Path = Write("model.obj", r.Obj);
        Write("m.mtl", r.Mtl);
        int Proposed[3] = {-1, -1, -1};
        // A static is initialised only once, so the pointers are set by statements of their own in
        // each round. Being static, they can be read by the lambda without a capture.
        static int *Seen;
        Seen = Proposed;
        static const std::function<bool(BaseClass *)> *Answer;
        Answer = &r.Answer;
        Edit = [](BaseClass *s) {
            // The proposal is noted before the case's own answer runs, since that answer
            // overwrites the same DPS fields.
            if (DPS.UVSets.Count() > 0) {
                Seen[0] = DPS.UVSets[0]->TEXTURE_SIZE_X;
                Seen[1] = DPS.UVSets[0]->TEXTURE_SIZE_Y;
            }
            Seen[2] = DPS.UVMapping;
            return *Answer ? (*Answer)(s) : true;
        };
        std::unique_ptr<PolyMesh> m(new PolyMesh);
        ASSERT_EQ(m->ImportDPMesh(nullptr, Path.c_str()), r.Ok);
        // One box per import, on cancel too. The list is cleared afterwards because the next round
        // counts from zero again.
        ASSERT_EQ(Boxes.size(), 1u);
        EXPECT_EQ(Boxes.back(), "ImportForDP_HINT");
        Boxes.clear();
        if (r.ProposedX != -1) {
            EXPECT_EQ(Proposed[0], r.ProposedX);
            EXPECT_EQ(Proposed[1], r.ProposedY);
            EXPECT_EQ(Proposed[2], r.Mapping);
        }
        // A path enters the recent files only when the import succeeded; a cancelled one must not
        // appear there.
        EXPECT_EQ(Recent.size(), r.Ok ? 1u : 0u);
        Recent.clear();
        if (r.Ok) {
            ASSERT_EQ(m->RenderTargets.Count(), 1);
            EXPECT_EQ(m->RenderTargets[0]->rtSizeX, r.SizeX);
            EXPECT_EQ(m->RenderTargets[0]->rtSizeY, r.SizeY);
            EXPECT_NE(m->RenderTargets[0]->PaintStore, nullptr);
            EXPECT_TRUE(m->RenderTargets[0]->UseExternalTexture);
            EXPECT_EQ(m->CurrLayer, 1);
            EXPECT_NE(m->GetLayer(0), nullptr);
            for (int f = 0; f < m->Faces.Count(); f++) {
                // A grid width of 0 means that this import gives the faces no point grid; the
                // paint goes to the target's PaintStore, checked above.
                EXPECT_EQ(m->Faces[f].GridW, 0);
            }
        }
        if (r.Check) {
            r.Check(*m);
        }
    }
}

TEST_F(ImportDP, CentringAndNeighbours) {
    // x from 0 to 1 rests on its plane; y from 2 to 3 and z from -1 to 1 are centred.
    const std::string Path = Write("c.obj", "v 0 2 -1\nv 1 2 -1\nv 1 3 1\nv 0 3 1\nv 2 2 -1\nv 2 3 1\n"
                                            "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                            "f 1/1 2/2 3/3 4/4\nf 2/1 5/2 6/3 3/4\n");
    for (bool Keep : {false, true}) {
        SCOPED_TRACE(Keep);
        Global_DontCentrify = Keep;
        std::unique_ptr<PolyMesh> m(new PolyMesh);
        ASSERT_TRUE(m->ImportDPMesh(nullptr, Path.c_str()));
        const comms::cVec3 p = m->Positions[0].Pos;
        EXPECT_FLOAT_EQ(p.x, 0.0f);
        // The middle of y, (2 + 3) / 2 = 2.5, is subtracted: 2 becomes -0.5. ExportOffset keeps
        // the 2.5, so position plus offset gives the file's coordinate again; with centring off
        // the offset is 0.
        EXPECT_FLOAT_EQ(p.y, Keep ? 2.0f : -0.5f);
        EXPECT_FLOAT_EQ(p.z, -1.0f);
        EXPECT_FLOAT_EQ(m->ExportOffset.y, Keep ? 0.0f : 2.5f);
        // The two quads share the edge 2-3: corner 1-2 of the first face, 3-0 of the second.
        EXPECT_EQ(m->Faces[0].Neighbours[3], 1);
        // Neighbours is not indexed by the first corner of an edge: the edge of corners 1-2 is
        // found at 3 and that of corners 3-0 at 2. An edge with no face behind it holds -1.
        EXPECT_EQ(m->Faces[1].Neighbours[2], 0);
        EXPECT_EQ(m->Faces[0].Neighbours[0], -1);
    }
}

// Kept to a frame's scale, the mesh keeps the frame's offset too; the unwrap gets the ratio of
// the actual sides, custom ones included.
TEST_F(ImportDP, FrameOffsetAndUnwrapAspect) {
    const std::string Path = Write("f.obj", GridObj(1, 1, nullptr));
    std::unique_ptr<PolyMesh> Frame(new PolyMesh), m(new PolyMesh);
    Frame->ExportOffset = comms::cVec3(1.0f, 2.0f, 3.0f);
    Frame->ModelScale = 2.0f;
    // The flag belongs to the mesh that is imported, not to the frame whose scale and offset it
    // takes over.
    m->KeepRefScale = true;
    static float Aspect;
    Aspect = 0.0f;
    MeshImport_Services::PerformFullUnwrap = [](PolyMesh *, bool, float a) { Aspect = a; };
    Edit = [](BaseClass *) {
        DPS.UVMapping = 1;
        DPS.UVSets[0]->TEXTURE_SIZE_X = 0;
        DPS.UVSets[0]->CUSTOM_SIZE_X = 300;
        DPS.UVSets[0]->TEXTURE_SIZE_Y = 5;
        return true;
    };
    ASSERT_TRUE(m->ImportDPMesh(Frame.get(), Path.c_str()));
    // Height over width: index 5 stands for 1024 and the custom width is 300, so about 3.41.
    // Taking list sizes alone would miss the custom side.
    EXPECT_FLOAT_EQ(Aspect, 1024.0f / 300.0f);
    EXPECT_EQ(m->ExportOffset.x, 1.0f);
    EXPECT_EQ(m->ExportOffset.z, 3.0f);
    // The first vertex is at the origin, so subtracting the frame's y offset of 2 gives -2. The
    // offset is not multiplied by the frame's scale of 2, which would give -4.
    EXPECT_FLOAT_EQ(m->Positions[0].Pos.y, -2.0f);
}

TEST_F(ImportDP, FilesThatGiveNothingLeaveTheScene) {
    std::unique_ptr<PolyMesh> m(new PolyMesh);
    // One quad stands for the scene. Its face count is still 1 after the failed imports below, so
    // none of them cleared the mesh before giving up.
    meshbuild::QuadGrid(*m, 1, 1);
    // Positions only: no faces. The import ends at once, without growing a list.
    const std::string Points = Write("points.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\n");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(m->ImportDPMesh(nullptr, Points.c_str()));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_FALSE(m->ImportDPMesh(nullptr, Dir.File("missing.obj").c_str()));
    // The only face repeats a corner, so the conversion would drop it: refused before clearing.
    const std::string Repeated = Write("repeated.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 1 2\n");
    EXPECT_FALSE(m->ImportDPMesh(nullptr, Repeated.c_str()));
    EXPECT_EQ(m->Faces.Count(), 1);
    EXPECT_TRUE(Recent.empty());
    // These files are turned down before the settings box opens, and without a message either, as
    // the last check shows.
    EXPECT_TRUE(Boxes.empty());
    EXPECT_FALSE(m->ApplyHPMesh(Dir.File("missing.obj").c_str()));
    EXPECT_FALSE(m->ImportUVSet(Dir.File("missing.obj").c_str()));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(ImportDP, UVPlausibility) {
    struct Row {
        const char *Why;
        std::vector<comms::cVec2> T;
        // Indices into T, with -1 for a corner that has no texture coordinate.
        std::vector<int> Tex; // per corner of one polygon
        bool Ok;
    };
    const std::vector<Row> Rows = {
        {"a unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {0, 1, 2, 3}, true},
        // The sum is twice the area: the limit 10 is five unit squares.
        {"six unit squares", {{0, 0}, {6, 0}, {6, 1}, {0, 1}}, {0, 1, 2, 3}, false},
        {"five unit squares exactly", {{0, 0}, {5, 0}, {5, 1}, {0, 1}}, {0, 1, 2, 3}, true},
        // A later corner without a coordinate adds nothing, nor does the triangle after it.
        {"a missing third corner", {{0, 0}, {6, 0}, {6, 2}, {0, 2}}, {0, 1, -1, 3}, true},
        {"a missing first corner counts as 0, 0", {{6, 0}, {6, 2}, {0, 2}}, {-1, 0, 1, 2}, false},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Messages.clear();
        comms::cMeshConatainer c;
        for (int i = 0; i < 4; i++) {
            // The positions lie on one line, so they span no area and the verdict can come only
            // from the texture coordinates.
            c.Positions.Add(comms::cVec3(float(i), 0.0f, 0.0f));
        }
        for (const comms::cVec2 &t : r.T) {
            c.TexCoords.Add(t);
        }
        // The first entry of a polygon holds its corner count, here 4. The entries after it are
        // the corners: position index, then texture index.
        c.Polys.Add(comms::cVec<int, 3>{{4, 0, -1}});
        for (int k = 0; k < 4; k++) {
            c.Polys.Add(comms::cVec<int, 3>{{k, r.Tex[size_t(k)], -1}});
        }
        // The area is summed over a fan from the first corner. Six unit squares give 12, above 10;
        // five give exactly 10, which still passes. With the first corner taken as 0, 0 the last
        // row sums to 12 + 12 = 24. With the third corner missing, both triangles drop out and the
        // sum is 0.
        EXPECT_EQ(TestMeshUV(&c), r.Ok);
        EXPECT_EQ(Messages.size(), r.Ok ? 0u : 1u);
    }
    // No container counts as plausible, so a caller is not stopped by it.
    EXPECT_TRUE(TestMeshUV(nullptr));
}

TEST_F(ImportDP, UVArea) {
    std::unique_ptr<PolyMesh> m(new PolyMesh);
    meshbuild::QuadGrid(*m, 2, 1);
    // Each quad covers half the unit square: twice its area is 1.
    EXPECT_FLOAT_EQ(CalcUV_square(m.get(), 0), 1.0f);
    EXPECT_FLOAT_EQ(CalcUV_square(m.get(), 1), 1.0f);
    // The grid has only faces 0 and 1; an index past them or below zero gives an area of 0.
    EXPECT_EQ(CalcUV_square(m.get(), 2), 0.0f);
    EXPECT_EQ(CalcUV_square(m.get(), -1), 0.0f);
}

// ---- the detailed mesh

TEST_F(ImportDP, TargetMatching) {
    struct Row {
        std::vector<const char *> Targets;
        const char *Set;
        int Want;
    };
    // A target fits when its name begins with the set's name or the other way round, and the first
    // fit wins: "Skin_1" at 1 is taken before the exact "Skin" at 2. With no fit the last target
    // is taken, and with no targets the answer is -1.
    const std::vector<Row> Rows = {
        {{"Skin_1"}, "Skin", 0},
        {{"Skin"}, "Skin_detail", 0},
        {{"A", "B"}, "C", 1},
        {{"X", "Skin_1", "Skin"}, "Skin", 1},
        {{"X", "Sk", "Skin_2"}, "Skin_detail", 1},
        {{}, "Skin", -1},
    };
    for (const Row &r : Rows) {
        PolyMesh m;
        for (const char *n : r.Targets) {
            MRenderTarget *t = new MRenderTarget;
            t->Name.Assign(n);
            m.RenderTargets.Add(t);
        }
        EXPECT_EQ(PickRenderTarget(&m, r.Set), r.Want) << r.Set;
    }
}

// A plane of 2 x 2 quads over [0, 1]^2 with 8 x 8 point grids on layers 0 and 2 and one
// render target of 256 texels a side.
void HPScene(PolyMesh &m, const char *Target) {
    meshbuild::QuadGrid(m, 2, 2, 0.5f);
    m.AddLayer(true, -1, 0);
    m.AddLayer(false, -1, 1);
    m.AddLayer(false, -1, 2);
    MRenderTarget *t = new MRenderTarget;
    t->Name.Assign(Target);
    t->rtSizeX = t->rtSizeY = 256;
    m.RenderTargets.Add(t);
    for (int f = 0; f < 4; f++) {
        meshbuild::GiveGrid(m, unsigned(f), 8, 8);
        m.Faces[f].RTIndex = 0;
        LayerOnFace *b = m.GetSomeLayer(f, 0, true);
        // A fatal assertion needs a function returning void, and it leaves only this helper: the
        // calling test goes on.
        ASSERT_NE(b, nullptr);
        // Faces are numbered row by row, so face 3 starts at (0.5, 0.5).
        const float x0 = 0.5f * float(f % 2), y0 = 0.5f * float(f / 2);
        for (int j = 0; j < 8; j++) {
            for (int i = 0; i < 8; i++) {
                // Points sit in the middle of their cells, 1/16 apart: the first one of face 0 is
                // at 0.5 * 0.5 / 8 = 0.03125. On layer 0 the offset is the position itself.
                b->Points[j * 8 + i].Offset =
                    comms::cVec3(x0 + 0.5f * (float(i) + 0.5f) / 8.0f, y0 + 0.5f * (float(j) + 0.5f) / 8.0f, 0.0f);
            }
        }
    }
    // With a scale of 1 the file's units are the scene's, so the expected heights need no
    // conversion.
    m.ModelScale = 1.0f;
}

// One full wave across the unit square in each direction, at most 0.02 high: smooth enough for the
// fine grid to follow closely, and different from point to point.
float Bump(float x, float y) { return 0.02f * std::sin(6.2831853f * x) * std::cos(6.2831853f * y); }

TEST_F(ImportDP, DetailedPlaneOnLayersZeroAndTwo) {
    const std::string Path = Write("hp.obj", GridObj(256, 256, Bump, "Skin_detail"));
    Write("m.mtl", "newmtl Skin_detail\n");
    // The side of one quad of the detailed mesh, which is also one texel of the 256-texel target.
    const float Pitch = 1.0f / 256.0f;
    for (int Layer : {2, 0}) {
        SCOPED_TRACE(Layer);
        std::unique_ptr<PolyMesh> m(new PolyMesh);
        HPScene(*m, "Skin");
        m->SetActiveLayer(Layer);
        ASSERT_TRUE(m->ApplyHPMesh(Path.c_str()));
        float Worst = 0.0f;
        for (int f = 0; f < 4; f++) {
            LayerOnFace *b = m->GetSomeLayer(f, Layer, false);
            ASSERT_NE(b, nullptr);
            const float x0 = 0.5f * float(f % 2), y0 = 0.5f * float(f / 2);
            for (int j = 0; j < 8; j++) {
                for (int i = 0; i < 8; i++) {
                    const float x = x0 + 0.5f * (float(i) + 0.5f) / 8.0f, y = y0 + 0.5f * (float(j) + 0.5f) / 8.0f;
                    // Layer 0 holds positions, so the whole point is expected there. Layer 2 holds
                    // the shift from the surface below, which on this flat plane is the height
                    // alone.
                    const comms::cVec3 Want =
                        Layer == 0 ? comms::cVec3(x, y, Bump(x, y)) : comms::cVec3(0.0f, 0.0f, Bump(x, y));
                    Worst = std::fmax(Worst, (b->Points[j * 8 + i].Offset - Want).Length());
                }
            }
        }
        EXPECT_LT(Worst, 0.01f * Pitch);
    }
}

// A detailed mesh covering only the first quarter of the UV square: points beyond the padding
// keep their positions instead of moving to the origin.
TEST_F(ImportDP, DetailedMeshCoveringPartOfTheLayout) {
    // The UVs are halved, so the grid fills [0, 0.5] in both directions, the part of the layout
    // that belongs to face 0.
    auto Quarter = [](int i, int j) { return comms::cVec2(0.5f * float(i) / 64.0f, 0.5f * float(j) / 64.0f); };
    const std::string Path = Write("hp.obj", GridObj(64, 64, nullptr, "Skin_detail", Quarter));
    Write("m.mtl", "newmtl Skin_detail\n");
    std::unique_ptr<PolyMesh> m(new PolyMesh);
    HPScene(*m, "Skin");
    m->SetActiveLayer(0);
    ASSERT_TRUE(m->ApplyHPMesh(Path.c_str()));
    LayerOnFace *b = m->GetSomeLayer(3, 0, false);
    ASSERT_NE(b, nullptr);
    // Face 3 touches the covered quarter only at its corner. Its first two rows and columns are
    // left out because padding may reach them; point 2 is already 0.5 * 2.5 / 8 = 0.156, or 40
    // texels, past that corner.
    for (int j = 2; j < 8; j++) {
        for (int i = 2; i < 8; i++) {
            const comms::cVec3 Want(0.5f + 0.5f * (float(i) + 0.5f) / 8.0f, 0.5f + 0.5f * (float(j) + 0.5f) / 8.0f, 0.0f);
            EXPECT_LT((b->Points[j * 8 + i].Offset - Want).Length(), 1e-6f) << i << " " << j;
        }
    }
}

// ---- the UV-set import

class ImportUV : public ImportDP {
protected:
    // The mesh of the OBJ file through the conversion of an import.
    static void Convert(PolyMesh &m, const std::string &Path) {
        // The container is needed only while it is converted. No settings box takes part, so the
        // mesh keeps the file's own layout.
        std::unique_ptr<comms::cMeshConatainer> c(comms::cMeshIO::LoadMesh(Path.c_str()));
        ASSERT_NE(c, nullptr);
        bool uvMissing = false;
        ASSERT_TRUE(m.InternalReadObj(c.get(), "m", uvMissing));
    }
    static void Levels(PolyMesh &m, int L, int Smooth) {
        comms::cList<unsigned char> Kinds;
        for (int l = 0; l < L; l++) {
            // Kinds is passed from the division to the smoothing of the same level, so smoothing
            // runs inside the loop and not once at the end. With Smooth at 0 the UVs stay as the
            // division left them.
            meshbuild::DivideLevel(m, Kinds);
            if (Smooth != 0) {
                m.ApplyCatmullClarkToUV(0, Kinds, Smooth, false);
            }
        }
    }
};

TEST_F(ImportUV, FilesThatDoNotFit) {
    const std::string Base = Write("base.obj", GridObj(2, 2, nullptr));
    std::unique_ptr<PolyMesh> m(new PolyMesh);
    Convert(*m, Base);
    struct Row {
        const char *Why;
        std::string Obj;
    };
    // The base has 9 vertices and 4 faces. The first file has 10 vertices with the same faces, the
    // second 6 vertices and 2 faces.
    const std::vector<Row> Rows = {
        {"one more vertex", GridObj(2, 2, nullptr) + "v 5 5 5\n"},
        {"fewer faces", GridObj(2, 1, nullptr)},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        Messages.clear();
        EXPECT_FALSE(m->ImportUVSet(Write("uv.obj", r.Obj).c_str()));
        ASSERT_EQ(Messages.size(), 1u);
        EXPECT_EQ(Messages[0], "INCORRECT_UV_INPUT");
        // The counts are compared before the smoothing box opens, so nobody is asked about a file
        // that cannot be used.
        EXPECT_TRUE(Boxes.empty());
    }
    // A cancelled box imports nothing.
    Edit = [](BaseClass *) { return false; };
    EXPECT_FALSE(m->ImportUVSet(Base.c_str()));
    EXPECT_TRUE(Recent.empty());
    Edit = nullptr;
    // The cancelled import did open its box; its entry has to go, as the list is compared whole
    // below.
    Boxes.clear();
    // A fitting file whose layout is not applied keeps the UVs and still answers true.
    const comms::cVec2 Was = m->Corners[4].UV;
    EXPECT_TRUE(m->ImportUVSet(Base.c_str()));
    EXPECT_EQ(Boxes, (std::vector<std::string>{"SELECT_SMOOTHING"}));
    EXPECT_EQ(Recent, (std::vector<std::string>{Base}));
    EXPECT_EQ(m->Corners[4].UV.x, Was.x);
}

TEST_F(ImportUV, TwoLevelsWithFullSmoothing) {
    const std::string Base = Write("base.obj", GridObj(2, 2, nullptr));
    // The new layout moves the middle vertex off the regular grid, so that smoothing shows.
    auto Bent = [](int i, int j) {
        return i == 1 && j == 1 ? comms::cVec2(0.62f, 0.41f) : comms::cVec2(0.5f * float(i), 0.5f * float(j));
    };
    const std::string File = Write("uv.obj", GridObj(2, 2, nullptr, "", Bent));
    std::unique_ptr<PolyMesh> Scene(new PolyMesh), Linear(new PolyMesh), Want(new PolyMesh);
    // Three meshes from one topology: Scene has the old layout, Linear the new one divided without
    // smoothing, Want the new one smoothed after each level. The import has to bring Scene to
    // Want.
    Convert(*Scene, Base);
    Levels(*Scene, 2, 0);
    Convert(*Linear, File);
    Levels(*Linear, 2, 0);
    Convert(*Want, File);
    Levels(*Want, 2, 2);
    // Four quads, each split into four twice: 4 * 4 * 4 = 64.
    ASSERT_EQ(Scene->Faces.Count(), 64);
    static PolyMesh *Lin;
    Lin = Linear.get();
    // The UV room writes the file's layout onto the subdivided scene, as linear subdivision
    // carries it.
    ImportDP_Services::ApplyClusteredUVSet = [](PolyMesh *, PolyMesh *s) {
        for (int i = 0; i < s->Corners.Count(); i++) {
            for (int k = 0; k < Lin->Corners.Count(); k++) {
                // All meshes are converted and divided alike, so equal position indices mean the
                // same point. This is enough to find a UV because the grid has no seams: each
                // vertex has one coordinate.
                if (Lin->Corners[k].PosIndex == s->Corners[i].PosIndex) {
                    s->Corners[i].UV = Lin->Corners[k].UV;
                }
            }
        }
        return true;
    };
    Edit = [](BaseClass *s) {
        uv_smoothing *u = dynamic_cast<uv_smoothing *>(s);
        // The lambda returns a bool, so a fatal assertion would not compile here; the null test
        // below does its work.
        EXPECT_NE(u, nullptr);
        if (u != nullptr) {
            // The same value that Levels was given for Want, so both sides are smoothed alike.
            u->UvSmoothType = 2;
        }
        return true;
    };
    ASSERT_TRUE(Scene->ImportUVSet(File.c_str()));
    float Moved = 0.0f;
    for (int i = 0; i < Scene->Corners.Count(); i++) {
        const VertexUV &v = Scene->Corners[i];
        for (int k = 0; k < Want->Corners.Count(); k++) {
            if (Want->Corners[k].PosIndex == v.PosIndex) {
                EXPECT_NEAR(v.UV.x, Want->Corners[k].UV.x, 1e-6f) << i;
                EXPECT_NEAR(v.UV.y, Want->Corners[k].UV.y, 1e-6f) << i;
                // UV0 has to follow UV, or it would still hold the layout from before the import.
                EXPECT_EQ(v.UV0.x, v.UV.x);
            }
        }
        for (int k = 0; k < Linear->Corners.Count(); k++) {
            if (Linear->Corners[k].PosIndex == v.PosIndex) {
                // The largest distance from the unsmoothed layout. Without it the comparison with
                // Want would also pass if smoothing did nothing in both meshes.
                Moved = std::fmax(Moved, (v.UV - Linear->Corners[k].UV).Length());
            }
        }
    }
    EXPECT_GT(Moved, 1e-3f) << "smoothing changed the layout";
}

} // namespace
