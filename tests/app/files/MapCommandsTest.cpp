// The texture and map commands over recording writers: the every-UV-set loop and its file
// names, the remembered folders, the displacement coefficient's bookkeeping, the options box,
// the Ptex channels, the high-polygon labels and the position map against numpy.
#include "app/files/MapCommands.h"

#include "app/core/FillEdges.h"
#include "app/files/FileCommands.h"
#include "app/files/MaterialLists.h"
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/FaceDeletion.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PaintMeshServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/Enumerator.h"
#include "app/render/PlatformShims.h"
#include "app/shell/ShellServices.h"
#include "app/shell/TopMenus.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace mapcommandstest {

std::vector<std::string> Calls;
std::string Chosen;
std::string Entered;
// Counts the message boxes shown since SetUp, so that a test can tell one question per batch from
// one per file.
int FillQuestions = 0;
float NextCoef = 1.0f;

// Serves both the load and the save dialog. On a cancel it returns false and leaves *Path as the
// caller set it.
bool Choose(comms::cStr *Path) {
    if (Chosen.empty()) {
        return false;
    }
    *Path = Chosen.c_str();
    return true;
}

// Every box answers OK; the UV-set question picks every set.
int Answer(const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *Object) {
    // The cast gives null for an object of another type, so such a box is confirmed with its
    // contents unchanged.
    if (auto *u = dynamic_cast<SelUV *>(Object)) {
        u->UVSET = -2;
    }
    return 1;
}

class MapCommands : public testing::Test {
protected:
    // Replaces process-wide state: the work path, the dialogs, the message box and the mesh.
    // Whatever is changed here has to be put back in TearDown, or it leaks into the next test.
    void SetUp() override {
        // Kept as a std::string copy, because the next line overwrites the string that this
        // pointer comes from.
        KeptWork = cMain_WorkPath.ToCharPtr();
        cMain_WorkPath = Dir.Path().c_str();
        ForgetSafeUserFolders();
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        Home = Dir.Path() + "/";
        // The lambda has no capture, which is why Home is a static member and is assigned before
        // the hook can run.
        OptionServices::UserFolder = [] { return comms::cStr(Home.c_str()); };
        Calls.clear();
        Chosen.clear();
        FillQuestions = 0;
        NextCoef = 1.0f;
        PMS.Clear(false);
        LastDispCoef = 1.0f;
        // Walks the four zero and nonzero pairs of the two arguments: 0 gives (0,0), 1 gives
        // (1,0), 2 gives (0,2) and 3 gives (1,2). Setting each to -1 keeps a UV set picked in one
        // test from being the starting choice in the next.
        for (int i = 0; i < 4; i++) {
            RememberedUVSet(i & 1, i & 2).UVSET = -1;
        }
        FileCommands_InstallHooks();
        FileCommands_Services::Ask = Answer;
        comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *) { return Choose(Path); };
        comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                          const char *, const char *, const char *) { return Choose(Path); };
        KeptBox = comms::cCoreHooks::ShowMessageBox;
        comms::cCoreHooks::ShowMessageBox = [](const char *, const char *, int) {
            FillQuestions++;
            return 8;
        };
    }
    // The dialogs and the message box are restored from the kept pointers, the service tables
    // through their ResetAll. The work path goes back before the user folders are forgotten again,
    // the same order as in SetUp.
    void TearDown() override {
        FileCommands_Services::ResetAll();
        MapCommands_Services::ResetAll();
        MapRoutes_Services::ResetAll();
        OptionServices::ResetAll();
        cShell_Services::ResetAll();
        cPaintMesh_Services::ResetAll();
        cFaceDeletion_Services::ResetAll();
        comms::cCoreHooks::ShowMessageBox = KeptBox;
        comms::cIO::s_LoadFileDialog = KeptLoad;
        comms::cIO::s_SaveFileDialog = KeptSave;
        PMS.Clear(false);
        cMain_WorkPath = KeptWork.c_str();
        ForgetSafeUserFolders();
    }
    // UV sets of these names, each laying out its own material; the last one used by no face.
    static void Sets(std::initializer_list<const char *> Names, bool LastUnused) {
        int k = 0;
        const int n = int(Names.size());
        for (const char *Name : Names) {
            RTUVSet *s = new RTUVSet;
            s->Name = Name;
            // Creates the entry that the next line reaches as MtlsList[0], so the two cannot be
            // swapped.
            s->AddMaterial();
            s->MtlsList[0]->MtlIndex = k;
            PMS.UVSets.Add(s);
            PMS.Materials.Add(new OneMaterial);
            PMS.RenderTargets.Add(new MRenderTarget);
            if (!(LastUnused && k == n - 1)) {
                FaceInfo f{};
                f.MtlIndex = uint16_t(k);
                f.UVSetIndex = int16_t(k);
                PMS.Faces.Add(f);
            }
            k++;
        }
        // One object for the whole mesh. Its name is what the displacement history prints at the
        // start of each line.
        OneSubObject *o = new OneSubObject;
        o->Name = "Head";
        PMS.Objects.Add(o);
    }
    // Reads the folder kept under Key, with f seeded with a fixed start value. Tests compare the
    // result from before and after a command instead of expecting an exact path.
    static std::string Remembered(const char *Key) {
        DString f("UserData\\");
        AppOptions::RememFolderState(Key, f);
        return f.cpchar();
    }
    // Returns the whole history file as one string, or an empty one if it cannot be opened. A line
    // longer than the buffer arrives in several pieces, which the appending joins again.
    static std::string History() {
        FILE *f = OpenFILE("ExportDispHistory.txt", "r");
        std::string s;
        if (f != nullptr) {
            char b[256];
            while (std::fgets(b, sizeof(b), f) != nullptr) {
                s += b;
            }
            std::fclose(f);
        }
        return s;
    }
    pelmtest::TempDir Dir;
    static std::string Home;
    std::string KeptWork;
    decltype(comms::cCoreHooks::ShowMessageBox) KeptBox = nullptr;
    // Initialised when the fixture is constructed, which is before SetUp puts its own dialogs in
    // place, so these hold the earlier handlers.
    decltype(comms::cIO::s_LoadFileDialog) KeptLoad = comms::cIO::s_LoadFileDialog;
    decltype(comms::cIO::s_SaveFileDialog) KeptSave = comms::cIO::s_SaveFileDialog;
};
std::string MapCommands::Home;

// Three sets go in and two files come out: "Spare" has no face and is skipped. The slash in "../x"
// becomes an underscore, giving tex_.._x.tga, so a set's name cannot lead the file out of the
// chosen folder.
TEST_F(MapCommands, EveryUsedUVSetIsOneFileInTheChosenFolder) {
    Sets({"Body", "../x", "Spare"}, true);
    const std::string Out = Dir.Path() + "/out/";
    Chosen = Out + "tex.tga";
    MapCommands_Services::SaveTexture = [](PolyMesh &m, const char *p, bool) {
        Calls.push_back(std::string(p) + " set " + std::to_string(m.ExportUVSet) + " mtl " +
                        std::to_string(m.ExportMtl));
        int Passes = 64;
        // Asked from inside each save, as a real writer would. With two files written,
        // FillQuestions ends at 1 only if the first answer is reused for the second.
        FillEdgesDecide(Passes);
        return true;
    };
    // Has to be read before the command, since the check is that the command leaves this value
    // alone.
    const std::string Before = Remembered("SAVETEX");
    SaveTex();
    EXPECT_EQ(Calls, (std::vector<std::string>{Out + "tex_Body.tga set 0 mtl -2", Out + "tex_.._x.tga set 1 mtl -2"}));
    EXPECT_EQ(FillQuestions, 1) << "the border question is asked once for the batch";
    // The reuse of the answer must end with the batch, otherwise a later export would silently
    // take it over.
    EXPECT_EQ(AutoUseFillPrevResult, 0);
    EXPECT_EQ(Remembered("SAVETEX"), Before) << "the texture export does not remember its folder";

    // One UV set writes the chosen path itself; Ptex commands remember their folder.
    PMS.Clear(false);
    Calls.clear();
    Sets({"Only"}, false);
    SaveTex();
    EXPECT_EQ(Calls, (std::vector<std::string>{Out + "tex.tga set 0 mtl -2"}));
    Chosen = Dir.Path() + "/ptex/a.ptx";
    // Although this is a save, its folder is looked up under LOADTEX, the key that the EXR layer
    // import uses too.
    SavePtexColor();
    EXPECT_NE(Remembered("LOADTEX").find("ptex"), std::string::npos);
}

TEST_F(MapCommands, TheTenPtexCommandsReachTheCodec) {
    Chosen = Dir.Path() + "/p.ptx";
    // Logs only direction and channel, the two things that tell the ten commands apart.
    MapCommands_Services::PtexCodec = [](PolyMesh &, const char *, bool Write, int Channel) {
        Calls.push_back((Write ? "w" : "r") + std::to_string(Channel));
        return true;
    };
    // Saves first, then loads, with the channels in the same order, so the expected log simply
    // counts 0 to 4 twice.
    for (auto *Command : {SavePtexColor, SavePtexSpecular, SavePtexDisp, SavePtexAbsPos, SavePtexVDisp,
                          LoadPtexColor, LoadPtexSpecular, LoadPtexDisp, LoadPtexAbsPos, LoadPtexVDisp}) {
        Command();
    }
    EXPECT_EQ(Calls, (std::vector<std::string>{"w0", "w1", "w2", "w3", "w4", "r0", "r1", "r2", "r3", "r4"}));
    Chosen.clear();
    Calls.clear();
    SavePtexDisp();
    EXPECT_TRUE(Calls.empty()) << "a cancelled dialog reaches nothing";
}

TEST_F(MapCommands, TheDisplacementCoefficientIsKeptAndRecorded) {
    Sets({"Body", "Arm"}, false);
    Chosen = Dir.Path() + "/d.tif";
    // Returns one coefficient for every set. It is chosen to show the rounding of the history,
    // where 0.12345 is written with four decimals as 0.1235.
    MapCommands_Services::SaveLayerDisplacement = [](PolyMesh &, const char *, bool, int) { return 0.12345f; };
    SaveCurLayerDispMap();
    EXPECT_FLOAT_EQ(LastDispCoef, 0.12345f);
    // The vector map over every set: one line per set with that set's coefficient.
    MapCommands_Services::SaveLayersVectorDisplacement = [](PolyMesh &m, const char *, int, int, int) {
        Calls.push_back(std::to_string(m.ExportMtl));
        // Set 0 reports 2.0 and set 1 reports 3.5, so a mix-up between the sets would show in the
        // history. The last set written also decides LastDispCoef, hence 3.5 below.
        return m.ExportUVSet == 0 ? 2.0f : 3.5f;
    };
    SaveLayersVDispMap(0);
    EXPECT_EQ(Calls, (std::vector<std::string>{"-1", "-1"}));
    // The file is appended to, not rewritten: two lines come from the scalar export and two from
    // the vector one, a line per set in each case.
    EXPECT_EQ(History(), "Head  : 0.1235\n"
                         "Head  : 0.1235\n"
                         "Head  : 2.0000\n"
                         "Head  : 3.5000\n");
    EXPECT_FLOAT_EQ(LastDispCoef, 3.5f);

    // The rows depend on their order, since each starts from the coefficient the row before it
    // left. A comma works as a decimal point, so "2,25" gives 2.25. Text, zero and NaN are
    // refused, and the import then runs with the previous 0.5.
    const struct {
        const char *Typed;
        bool Confirmed;
        // Compared only when the box was confirmed, so the -1 in the cancelled row is just a
        // filler.
        float Used;
        float Kept;
    } Rows[] = {
        {nullptr, true, 3.5f, 3.5f}, {"2,25", true, 2.25f, 2.25f}, {"0.5", true, 0.5f, 0.5f},
        {"word", true, 0.5f, 0.5f},  {"0", true, 0.5f, 0.5f},      {"nan", true, 0.5f, 0.5f},
        {"9", false, -1.0f, 0.5f},
    };
    MapCommands_Services::LoadLayerDisplacement = [](PolyMesh &, const char *p, float Coef, bool, int) {
        Calls.push_back(std::to_string(Coef));
        return true;
    };
    for (const auto &r : Rows) {
        Calls.clear();
        // Static so that the lambda can use them without a capture. They are assigned again on
        // each pass, because an initialiser would run only once.
        static const char *Typed;
        static bool Confirmed;
        static std::string Offered;
        Typed = r.Typed;
        Confirmed = r.Confirmed;
        MapCommands_Services::EnterString = [](const char *, const char *, char *Buffer, int Size) {
            // Taken before the buffer is overwritten, as it is the text the command offered. A
            // null Typed leaves that text in place, like a user who just presses OK.
            Offered = Buffer;
            if (Typed != nullptr) {
                std::snprintf(Buffer, size_t(Size), "%s", Typed);
            }
            return Confirmed;
        };
        // Worked out before the command runs, since the command may change LastDispCoef. After the
        // "2,25" row, for example, the next box must offer "2.250".
        const std::string Expected = [] {
            char b[64];
            std::snprintf(b, sizeof(b), "%.03f", LastDispCoef);
            return std::string(b);
        }();
        LoadLayerDispMap();
        EXPECT_EQ(Offered, Expected) << "offered with three decimals";
        EXPECT_FLOAT_EQ(LastDispCoef, r.Kept) << (r.Typed ? r.Typed : "as offered");
        if (r.Confirmed) {
            // Stops the test here if nothing was logged, because the next line indexes the list. A
            // single call also shows that the import reads one file even though the mesh has two
            // sets.
            ASSERT_EQ(Calls.size(), 1u);
            EXPECT_EQ(Calls[0], std::to_string(r.Used));
        } else {
            EXPECT_TRUE(Calls.empty());
        }
    }
}

TEST_F(MapCommands, TheVectorImportAsksItsOptionsAfterTheFile) {
    Sets({"Body", "Arm"}, false);
    static int OptionsAnswer;
    // Tells the two questions apart by the object passed in. A SelUV is answered with set 1; for
    // anything else the log records whether it is VDPM with its import and space flags already set
    // at the moment of asking.
    FileCommands_Services::Ask = [](const char *, const char *, ClassArray<_str> &, unsigned, BaseClass *Object) {
        if (auto *u = dynamic_cast<SelUV *>(Object)) {
            Calls.push_back("uv");
            u->UVSET = 1;
            return 1;
        }
        Calls.push_back(std::string("options ") + (Object == &VDPM && VDispParams::OnImport && VDispParams::ShowSpace
                                                       ? "import with space"
                                                       : "?"));
        // Plays the user editing the box. The values must reach the reader, which logs them as
        // coef 2.50 and space 2.
        VDispParams::ScaleCoef = 2.5f;
        VDispParams::SpaceType = 2;
        return OptionsAnswer;
    };
    comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &Filters, comms::cStr *Path,
                                      const char *, const char *) {
        std::string d = "dialog";
        for (int i = 0; i < Filters.Count(); i++) {
            d += std::string(" ") + Filters[i].ToCharPtr();
        }
        Calls.push_back(d);
        return Choose(Path);
    };
    // Logs the file name without its folder, since the temporary directory is not a fixed text the
    // rows could hold.
    MapCommands_Services::LoadLayerVDisplacement = [](PolyMesh &m, const char *p, float Coef, bool, int Space, int) {
        char b[64];
        std::snprintf(b, sizeof(b), "read %s set %d coef %.2f space %d", std::strrchr(p, '/') + 1, m.ExportUVSet, Coef,
                      Space);
        Calls.push_back(b);
        return true;
    };
    // These are static members that outlive the test, so they are put back at the end. The checks
    // in between are all EXPECT, which lets a failing run reach that point too.
    const float KeptCoef = VDispParams::ScaleCoef;
    const int KeptSpace = VDispParams::SpaceType;
    // Each row stops one step earlier or later. A full run reads the file, an options answer other
    // than 1 stops before the read, and a cancelled dialog means the options are not asked at all.
    const struct {
        bool File;
        int Options;
        std::vector<std::string> Want;
    } Rows[] = {
        {true, 1, {"uv", "dialog tif tiff exr tga bmp", "options import with space", "read v.exr set 1 coef 2.50 space 2"}},
        {true, 2, {"uv", "dialog tif tiff exr tga bmp", "options import with space"}},
        {false, 1, {"uv", "dialog tif tiff exr tga bmp"}},
    };
    for (const auto &r : Rows) {
        Calls.clear();
        OptionsAnswer = r.Options;
        Chosen = r.File ? Dir.Path() + "/vd/v.exr" : "";
        LoadLayerVDispMap(0);
        EXPECT_EQ(Calls, r.Want);
    }
    EXPECT_NE(Remembered("DISPTEMP").find("vd"), std::string::npos) << "the chosen folder is remembered";
    VDispParams::ScaleCoef = KeptCoef;
    VDispParams::SpaceType = KeptSpace;
}

// In these rows the mask holds 2 when the space choice is shown and 4 when it is not. The import
// rows with map type 0 or 3 add 1, so import without space at type 0 gives 4 + 1 = 5.
TEST_F(MapCommands, TheOptionsBoxShowsItsMembersBySituation) {
    VDPM.RegisterMembers();
    const struct {
        bool Import, ShowSpace;
        int VMap;
        unsigned Mask;
    } Rows[] = {{false, true, 0, 2}, {false, false, 2, 4}, {true, true, 1, 2},
                {true, true, 3, 3},  {true, false, 1, 4},  {true, false, 0, 5}};
    const int Kept = VDispParams::VMapType;
    for (const auto &r : Rows) {
        VDispParams::VMapType = r.VMap;
        if (r.Import) {
            GetVDispImportOptions(r.ShowSpace);
        } else {
            GetVDispExportOptions(r.ShowSpace);
        }
        EXPECT_EQ(VDPM.GetClassMask(), r.Mask) << r.Import << r.ShowSpace << r.VMap;
    }
    VDispParams::VMapType = Kept;
    EXPECT_STREQ(ENUM.Get("VMAPTYPE")->GetStr(1), "ZEROBASED");
    EXPECT_STREQ(ENUM.Get("SPACETYPE")->GetStr(2), "ABSOLUTEPOS");
}

TEST_F(MapCommands, EachCommandReachesItsRouteWithItsFolderRule) {
    Sets({"Body", "Arm"}, false);
    static std::string Ext;
    comms::cIO::s_SaveFileDialog = [](const char *, const comms::cList<comms::cStr> &Filters, comms::cStr *Path,
                                      const char *, const char *DefaultExtension, const char *) {
        // Records the default extension first and then the filters, so "psd psd" means a default
        // of psd and a single psd filter.
        Ext = DefaultExtension != nullptr ? DefaultExtension : "";
        for (int i = 0; i < Filters.Count(); i++) {
            Ext += std::string(" ") + Filters[i].ToCharPtr();
        }
        return Choose(Path);
    };
    // GlobalUseN0 is sampled while the route runs. It must be on during the layer 0 export and off
    // again once the command returns, which the loop checks after every row.
    MapRoutes_Services::Route = [](const char *Name, PolyMesh &m, const char *p, int Argument) {
        Calls.push_back(std::string(Name) + " " + std::to_string(Argument) + " " +
                        std::to_string(m.ExportUVSet) + " " + (GlobalUseN0 ? "n0 " : "") +
                        std::string(p).substr(std::string(p).rfind('/') + 1));
        return true;
    };
    // The expected routes also show which commands loop. Those with sets 0 and 1 run once per UV
    // set with the set's name in the file, while the EXR import and the high-polygon mesh run once
    // with set -2 and the plain name.
    const struct {
        void (*Command)();
        const char *Key;
        bool Remembered;
        std::vector<std::string> Routes;
        const char *Dialog; // the save dialog's default extension and filters
    } Rows[] = {
        {SaveNmap, "SAVETEX", true, {"SaveNormalmap 0 0 f_Body.tga", "SaveNormalmap 0 1 f_Arm.tga"},
         "tga tga bmp png jpg dds tif tiff exr"},
        {SaveAllLayers, "SAVETEX", false, {"StoreAllLayersToPSD 0 0 f_Body.tga", "StoreAllLayersToPSD 0 1 f_Arm.tga"},
         "psd psd"},
        {SaveLoPolyTangLayer0, "TEXDIR", true,
         {"CreateTangentSpaceNormalMap 0 0 n0 f_Body.tga", "CreateTangentSpaceNormalMap 0 1 n0 f_Arm.tga"},
         "tga tga png dds"},
        {SaveMidPolyTang, "TEXDIR", true,
         {"CreateTangentSpaceNormalMap 1 0 f_Body.tga", "CreateTangentSpaceNormalMap 1 1 f_Arm.tga"},
         "tga tga png dds"},
        {LoadLayersExr, "LOADTEX", true, {"LoadLayersFromEXR 0 -2 f.tga"}, nullptr},
        {[] { SaveHiPolyMesh(1); }, "SAVEOBJ", true, {"SaveHiPolyObjFile 1 -2 f.tga"}, "obj obj"},
    };
    int Row = 0;
    for (const auto &r : Rows) {
        Calls.clear();
        Ext.clear();
        // Each row gets a folder of its own, so a remembered folder is sure to differ from the
        // previous one. Rows 0 and 1 share the SAVETEX key: the first changes it and the second
        // must leave it at row0.
        const std::string Folder = Dir.Path() + "/row" + std::to_string(Row++) + "/";
        Chosen = Folder + "f.tga";
        const std::string Before = Remembered(r.Key);
        r.Command();
        EXPECT_EQ(Calls, r.Routes) << r.Key;
        // Compares two truth values, so a row fails both when a folder was not kept and when one
        // was kept against the rule.
        EXPECT_EQ(Remembered(r.Key) == Before, !r.Remembered) << r.Key << " " << Remembered(r.Key);
        // The EXR import opens the load dialog, which this test does not record, so its row has no
        // text to compare.
        if (r.Dialog != nullptr) {
            EXPECT_EQ(Ext, r.Dialog) << r.Key;
        }
        EXPECT_FALSE(GlobalUseN0);
    }

    // The low-polygon export offers the last chosen extension with its dot kept.
    Calls.clear();
    Chosen = Dir.Path() + "/m.lwo";
    SaveLoPolyObj(0);
    EXPECT_EQ(Calls, (std::vector<std::string>{"SaveSrcObj 0 -2 m.lwo"}));
    char Kept[64] = "";
    AppOptions::RememFolderState("DEFEXT", Kept, sizeof(Kept));
    EXPECT_STREQ(Kept, ".lwo");
    // The second call shows the effect of the first: the kept ".lwo" is offered as "lwo", without
    // the dot. Comparing four characters takes in the space after it, so a longer extension
    // starting with lwo would fail.
    SaveLoPolyObj(0);
    EXPECT_EQ(Ext.substr(0, 4), "lwo ");
}

// The count grows by four for each step, with one step more than the last argument, and is cut to
// whole thousands. So 1000 * 16 gives 16k and 999 * 4 = 3996 gives 3k. 40000000 * 64 is
// 2560000000, beyond a signed 32-bit integer.
TEST(HiPolyText, CountsInSixtyFourBits) {
    EXPECT_EQ(HiPolyText("Export x16", 1000, 1), "Export x16(16k poly)");
    EXPECT_EQ(HiPolyText("x4", 999, 0), "x4(3k poly)");
    EXPECT_EQ(HiPolyText("x64", 40000000, 2), "x64(2560000k poly)");
}

// The position map of a grid by numpy, from the same vertices.
std::string NumpyPaintMap(const std::vector<PaintMapVertex> &g, int c, int d) {
    pelmtest::TempDir Dir;
    std::string Bytes(g.size() * 5 * sizeof(float), '\0');
    for (size_t i = 0; i < g.size(); i++) {
        // The order u, v, x, y, z is what the script relies on when it reshapes the file into rows
        // of five.
        const float v[5] = {g[i].u, g[i].v, g[i].Position.x, g[i].Position.y, g[i].Position.z};
        std::memcpy(&Bytes[i * 5 * sizeof(float)], v, sizeof(v));
    }
    pelmtest::WriteFile(Dir.File("grid.bin"), Bytes);
    // Each vertex colours a block of 2 x 2 pixels around its grid point. With c = 16, u = 1 gives
    // column 16 and pixels 31 and 32, and the bounds check drops 32. Positions are measured from
    // the middle of the bounding box and divided by the largest offset on any axis, so they land
    // between 1 and 255. The rows are flipped at the end.
    const std::string Script = "import sys, numpy as np\n"
                               "g = np.fromfile(sys.argv[1], dtype=np.float32).reshape(-1, 5)\n"
                               "c, d = int(sys.argv[3]), int(sys.argv[4])\n"
                               "p = g[:, 2:5]\n"
                               "C = (p.min(0) + p.max(0)) / np.float32(2)\n"
                               "r = np.abs(p - C).max()\n"
                               "img = np.zeros((2 * d, 2 * c, 4), np.uint8)\n"
                               "for u, v, x, y, z in g:\n"
                               "    col = int(np.floor(np.float32(c) * u + np.float32(0.5)))\n"
                               "    row = int(np.floor((np.float32(1) - v) * np.float32(d) + np.float32(0.5)))\n"
                               "    f = [(y - C[1]) / r * 127 + 128, -(x - C[0]) / r * 127 + 128,\n"
                               "         (z - C[2]) / r * 127 + 128]\n"
                               "    b = [min(255, max(0, int(np.floor(np.float32(k) + np.float32(0.5))))) for k in f]\n"
                               "    for yy in (2 * row - 1, 2 * row):\n"
                               "        for xx in (2 * col - 1, 2 * col):\n"
                               "            if 0 <= xx < 2 * c and 0 <= yy < 2 * d:\n"
                               "                img[yy, xx] = [b[2], b[1], b[0], 255]\n"
                               "img[::-1].tofile(sys.argv[2])\n";
    pelmtest::WriteFile(Dir.File("map.py"), Script);
    bool Ok = false;
    pelmtest::CommandOutput("/usr/bin/python3 " + Dir.File("map.py") + " " + Dir.File("grid.bin") + " " +
                                Dir.File("map.bin") + " " + std::to_string(c) + " " + std::to_string(d),
                            &Ok);
    return Ok ? pelmtest::ReadFile(Dir.File("map.bin")) : std::string();
}

// Lists the vertices row by row with u running fastest, both coordinates reaching 0 and 1 exactly.
// nx and ny must be at least 2, or the division is by zero. Coincident gives all vertices one
// position but keeps their UVs apart.
std::vector<PaintMapVertex> Grid(int nx, int ny, bool Coincident) {
    std::vector<PaintMapVertex> g;
    for (int j = 0; j < ny; j++) {
        for (int i = 0; i < nx; i++) {
            PaintMapVertex p;
            p.u = float(i) / float(nx - 1);
            p.v = float(j) / float(ny - 1);
            p.Position = Coincident ? comms::cVec3(1, 2, 3)
                                    : comms::cVec3(float(i) * 0.3f - 1.0f, std::sin(float(i + j)), float(j) * 0.2f);
            g.push_back(p);
        }
    }
    return g;
}

TEST(PaintMap, AGridAgainstNumpy) {
    // 17 vertices a side make 16 cells, and two pixels per cell make the 32 x 32 image.
    const std::vector<PaintMapVertex> g = Grid(17, 17, false);
    comms::cImage Image;
    int c = 0;
    ASSERT_TRUE(BuildPaintMap(g, 1024, 1024, Image, c));
    EXPECT_EQ(c, 16);
    ASSERT_EQ(Image.Width, 32);
    ASSERT_EQ(Image.Height, 32);
    const std::string Expected = NumpyPaintMap(g, 16, 16);
    // Also guards the comparison below, which reads as many bytes as Expected holds and would pass
    // on an empty string.
    ASSERT_EQ(Expected.size(), 32u * 32u * 4u) << "/usr/bin/python3 with numpy is needed";
    EXPECT_EQ(std::memcmp(Image.GetPixels(0), Expected.data(), Expected.size()), 0);

    comms::cImage None;
    EXPECT_FALSE(BuildPaintMap(Grid(5, 2, false), 1024, 1024, None, c)) << "10 vertices match no grid";

    // With all positions equal the largest offset is zero, so scaling by it would be 0 / 0.
    comms::cImage Same;
    ASSERT_TRUE(BuildPaintMap(Grid(17, 17, true), 1024, 1024, Same, c));
    const uint8_t *Px = Same.GetPixels(0);
    int Written = 0, Mid = 0;
    for (int i = 0; i < 32 * 32; i++) {
        // An alpha of 255 marks a pixel that some vertex wrote. Only those have to be mid grey.
        if (Px[4 * i + 3] == 255) {
            Written++;
            Mid += Px[4 * i] == 128 && Px[4 * i + 1] == 128 && Px[4 * i + 2] == 128;
        }
    }
    // Without this, an image with nothing written would pass the next check as 0 == 0.
    EXPECT_GT(Written, 0);
    EXPECT_EQ(Mid, Written) << "coincident vertices sit at the middle, not at a NaN's byte";
}

} // namespace mapcommandstest

// A 5 x 5 vertex grid of quads on texture target 0 and one quad of target 1 whose corners come
// after the grid's: the grid is the target's corner span, in corner order, with its positions.
TEST(PaintMap, TheGridIsTheTargetsCornerSpan) {
    // This test does not use the fixture, so it has to empty the shared mesh itself, before and
    // after. Starting empty is also what makes the corner numbers below begin at 0.
    PMS.Clear(false);
    // Adds one position, one normal and one corner per call. The three lists grow in step, which
    // is why p can serve as the index of the normal as well.
    const auto Corner = [](float x, float y, float u, float v) {
        const unsigned int p = unsigned(PMS.AddVertexPos(comms::cVec3(x, y, 0.5f * x)));
        PMS.AddVertexN(comms::cVec3(0, 0, 1));
        VertexUV c{};
        c.PosIndex = c.NormalIndex = p;
        c.UV = comms::cVec2(u, v);
        PMS.AddVertexUV(&c);
    };
    for (int j = 0; j < 5; j++) {
        for (int i = 0; i < 5; i++) {
            Corner(float(i), float(j), float(i) / 4, float(j) / 4);
        }
    }
    // These become corners 25 to 28, right behind the grid's 0 to 24, with x from 10 on so that
    // they cannot be mistaken for grid points.
    for (int k = 0; k < 4; k++) {
        Corner(10.0f + float(k), 0, 0.5f, 0.5f);
    }
    unsigned int f = 0;
    const auto Quad = [&f](unsigned int a, unsigned int b, unsigned int c, unsigned int d, int Target) {
        // The first corner is repeated at the end to close the outline.
        const unsigned int v[5] = {a, b, c, d, a};
        for (unsigned int x : v) {
            PMS.AddFaceVertex(f, x);
        }
        PMS.FinalizeFace(f);
        PMS.Faces[int(f)].RTIndex = int16_t(Target);
        f++;
    };
    for (unsigned int j = 0; j < 4; j++) {
        for (unsigned int i = 0; i < 4; i++) {
            // Corner of column i in row j. For i = 1 and j = 2 it is 11, and the quad goes round
            // its cell as 11, 12, 17, 16.
            const unsigned int a = 5 * j + i;
            Quad(a, a + 1, a + 6, a + 5, 0);
        }
    }
    Quad(25, 26, 27, 28, 1);
    PMS.ExportUVSet = 0;

    std::vector<PaintMapVertex> g;
    ASSERT_TRUE(MapCommands_Services::PaintMapGrid(PMS, g));
    ASSERT_EQ(g.size(), 25u);
    // Index 7 is row 1, column 2 of the grid: u = 2/4, v = 1/4, x = 2 and z = 0.5 * 2 = 1.
    EXPECT_FLOAT_EQ(g[7].u, 0.5f);
    EXPECT_FLOAT_EQ(g[7].v, 0.25f);
    EXPECT_FLOAT_EQ(g[7].Position.x, 2.0f);
    EXPECT_FLOAT_EQ(g[7].Position.z, 1.0f);
    comms::cImage Image;
    int c = 0;
    ASSERT_TRUE(BuildPaintMap(g, 512, 512, Image, c));
    EXPECT_EQ(c, 4);

    PMS.ExportUVSet = 1;
    // The vector still holds the 25 vertices from before, so a size of 4 also proves that the old
    // contents are replaced.
    ASSERT_TRUE(MapCommands_Services::PaintMapGrid(PMS, g));
    EXPECT_EQ(g.size(), 4u) << "the other target's quad alone";
    // No face carries target 3, so there is no span to take and the call has to report failure.
    PMS.ExportUVSet = 3;
    EXPECT_FALSE(MapCommands_Services::PaintMapGrid(PMS, g)) << "a target without faces";
    PMS.Clear(false);
    PMS.ExportUVSet = 0;
}
