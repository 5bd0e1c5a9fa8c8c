/*
 * Runs texture imports from source image to saved .dds with the file dialogs replaced by a script.
 * A test writes its source images to a temporary folder, queues the paths in the order the dialogs
 * will ask for them (sources first, then the save path), and starts the import through a material
 * or cMaterial_Import. It then looks at the saved image, the material's slots, the recorded
 * dialogs and the log. The dialog hooks, their start folder and file, and cMaterial_ImportPath are
 * shared by the whole process, so the fixture sets them before each test and puts them back or
 * clears them afterwards.
 */
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"
#include "comms/models/cMaterial.h"
#include "comms/platform/cLog.h"
#include "tests/comms/models/TextureStub.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace comms;
using Kind = cMaterial::ImportType;

namespace {

// One dialog as the import showed it.
struct Shown {
    bool Save;
    std::string Folder;      // where it opened
    std::string DefaultName; // what it proposed
    std::string InitialFile; // the image dialogs' start file at that moment
};

// Dialogs answered from a script: each answer is a path, or "" for Cancel.
std::deque<std::string> g_Answers;
std::vector<Shown> g_Shown;

// Records the dialog before answering it, so g_Shown also lists cancelled ones with the state they
// opened in. An empty queue counts as Cancel just as "" does, so a dialog the test did not expect
// ends the import instead of waiting. On Cancel, Path stays as it was.
bool Answer(bool Save, cStr *Path, const char *Name, const char *DefaultName) {
    g_Shown.push_back({Save, cIO::GetFileDialogInitialFolder(Name).ToCharPtr(), DefaultName ? DefaultName : "",
                       cIO::s_ImageDialogInitialFile.ToCharPtr()});
    if (g_Answers.empty() || g_Answers.front().empty()) {
        if (!g_Answers.empty()) {
            g_Answers.pop_front();
        }
        return false;
    }
    *Path = g_Answers.front().c_str();
    g_Answers.pop_front();
    return true;
}
bool LoadAnswer(const char *, const cList<cStr> &, cStr *Path, const char *Name, const char *DefaultName) {
    return Answer(false, Path, Name, DefaultName);
}
// The save hook has one more string than the load hook, just before the default name; it is
// ignored here.
bool SaveAnswer(const char *, const cList<cStr> &, cStr *Path, const char *Name, const char *, const char *DefaultName) {
    return Answer(true, Path, Name, DefaultName);
}

// Load dialogs answer paths relative to the default folder, with ".." where the file lies
// beside it; whether a folder comes back so depends on where the tree is built, so folders
// are compared as the file system resolves them.
std::string Resolved(const std::string &Folder) {
    const cStr Abs = cIO::EnsureAbsolutePath(Folder.c_str());
    char Buffer[PATH_MAX];
    // realpath works only for a folder that exists. The prefix on failure keeps a missing folder
    // from comparing equal to a resolved one.
    return realpath(Abs.ToCharPtr(), Buffer) != nullptr ? std::string(Buffer) : "(unresolved) " + Folder;
}

bool Exists(const std::string &Path) {
    struct stat s;
    return stat(Path.c_str(), &s) == 0;
}

class MaterialImport : public ::testing::Test {
protected:
    // Everything replaced here is first stored in a member, because TearDown has no other source
    // for the old hooks and dialog start.
    void SetUp() override {
        RegisterImageCodecs();
        cRender::SetInstance(&m_Stub);
        m_Load = cIO::s_LoadFileDialog;
        m_Save = cIO::s_SaveFileDialog;
        cIO::s_LoadFileDialog = LoadAnswer;
        cIO::s_SaveFileDialog = SaveAnswer;
        m_File = cIO::s_ImageDialogInitialFile;
        m_Path = cIO::s_ImageDialogInitialPath;
        cIO::s_ImageDialogInitialFile = "";
        cIO::s_ImageDialogInitialPath = m_Dir.Path().c_str();
        // Empty means that nothing has been imported yet. The first dialog then opens in
        // s_ImageDialogInitialPath, set just above to the temporary folder.
        cMaterial_ImportPath = "";
        g_Answers.clear();
        g_Shown.clear();
    }
    void TearDown() override {
        cIO::s_LoadFileDialog = m_Load;
        cIO::s_SaveFileDialog = m_Save;
        cIO::s_ImageDialogInitialFile = m_File;
        cIO::s_ImageDialogInitialPath = m_Path;
        cMaterial_ImportPath = "";
        // The stub is a member of the fixture and is destroyed soon after this, so the global
        // render pointer must not keep its address.
        cRender::SetInstance(nullptr);
    }

    // A PNG in the temporary folder filled by Pixel(x, y, channel); its absolute path.
    std::string Png(const std::string &Name, cFormat::Enum Format, int w, int h,
                    const std::function<int(int, int, int)> &Pixel) {
        cImage Image(Format, w, h, 1, 1);
        // Anything other than R8 and Rgb8 is filled as four channels of one byte each, so callers
        // may pass only such formats.
        const int Channels = Format == cFormat::R8 ? 1 : Format == cFormat::Rgb8 ? 3 : 4;
        unsigned char *p = Image.GetPixels(0);
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                for (int c = 0; c < Channels; c++) {
                    *p++ = (unsigned char)Pixel(x, y, c);
                }
            }
        }
        const std::string Path = m_Dir.File(Name);
        // The fatal ASSERT macros need a function returning void, so a failed save is reported
        // here and the test goes on with the path.
        EXPECT_TRUE(SaveImage(Path.c_str(), Image));
        return Path;
    }
    std::string ColourMap(const std::string &Name, int w, int h) {
        // Alpha runs from 128 up to 255 with x, so it is never uniform and a lost alpha channel
        // shows. Pixel (5, 10) becomes 5, 15, 25 with alpha 133.
        return Png(Name, cFormat::Rgba8, w, h, [](int x, int y, int c) { return c == 3 ? 128 + (x & 127) : (x + y * c) & 255; });
    }
    static cImage Load(const std::string &Path) {
        cImage Image;
        EXPECT_TRUE(cIO::LoadImage(Path.c_str(), &Image)) << Path;
        return Image;
    }

    TextureStub m_Stub;
    pelmtest::TempDir m_Dir;
    bool (*m_Load)(const char *, const cList<cStr> &, cStr *, const char *, const char *) = nullptr;
    bool (*m_Save)(const char *, const cList<cStr> &, cStr *, const char *, const char *, const char *) = nullptr;
    cStr m_File, m_Path;
};

} // namespace

// Neither side of the source is a power of two: 300 and 200 both come out as 256. Halving 256 down
// to 1 takes eight steps, which makes nine levels with the full size.
TEST_F(MaterialImport, DiffuseMapWithAlphaBecomesDxt5WithMipLevels) {
    const std::string Source = ColourMap("wide.png", 300, 200);
    g_Answers = {Source, m_Dir.File("out.png")};
    cMaterial_Bump Bump;
    // The test relies on keeping alpha being the default, so a changed default stops it here
    // instead of showing up as a wrong format.
    ASSERT_TRUE(Bump.ImportDiffuseMapKeepAlpha);
    Bump.ImportDiffuseMap();

    EXPECT_FALSE(Exists(m_Dir.File("out.png")));
    ASSERT_TRUE(Exists(m_Dir.File("out.dds"))) << "saved as .dds whatever was typed";
    const cImage Saved = Load(m_Dir.File("out.dds"));
    EXPECT_EQ(Saved.Format, cFormat::Dxt5);
    EXPECT_EQ(Saved.Width, 256);
    EXPECT_EQ(Saved.Height, 256);
    EXPECT_EQ(Saved.MipMapCount, 9);
    EXPECT_STREQ(Bump.DiffuseMap.File.ToCharPtr(), m_Dir.File("out.dds").c_str()) << "outside the data folder: as chosen";
    EXPECT_TRUE(Bump.NormalMap.File.IsEmpty());
    EXPECT_TRUE(Bump.Created) << "the material remade its textures";

    // A separate program reads the file too, so an error that our writer and reader share would
    // still show. Unlike the OBJ test, a missing tool fails this one.
    bool Ran = false;
    const std::string Info = pelmtest::CommandOutput("iinfo -v '" + m_Dir.File("out.dds") + "'", &Ran);
    ASSERT_TRUE(Ran) << Info;
    EXPECT_NE(Info.find("256 x  256"), std::string::npos) << Info;
    EXPECT_NE(Info.find("4 channel"), std::string::npos) << Info;
    EXPECT_NE(Info.find("256x256 128x128 64x64 32x32 16x16 8x8 4x4 2x2 1x1"), std::string::npos) << Info;
    EXPECT_NE(Info.find("DXT5"), std::string::npos) << Info;
}

// Each caller's kind and options, and what ends up in the file.
TEST_F(MaterialImport, KindsAndTheirFiles) {
    const std::string Colour = ColourMap("colour.png", 64, 64);
    const std::string Heights = Png("heights.png", cFormat::R8, 32, 32, [](int x, int y, int) { return (x * 7 + y * 3) & 255; });
    // Run gets all three materials and uses one, which lets a single table cover every caller. The
    // sources are already square powers of two, so the sides stay as they are: 64 gives 7 levels,
    // 32 gives 6, and 1 means no mip levels.
    const struct {
        const char *Name;
        std::function<void(cMaterial_Bump &, cMaterial_Decal &, cMaterial_Interface &)> Run;
        std::string Source;
        cFormat::Enum Format;
        int Side, Levels;
        const char *Slot; // which slot got the file: b(ump) d(iffuse), b(ump) n(ormal), decal, interface
    } Rows[] = {
        {"diffuse without alpha",
         [](cMaterial_Bump &b, cMaterial_Decal &, cMaterial_Interface &) {
             b.ImportDiffuseMapKeepAlpha = false;
             b.ImportDiffuseMap();
         },
         Colour, cFormat::Dxt1, 64, 7, "bd"},
        {"decal maps never keep alpha", [](cMaterial_Bump &, cMaterial_Decal &d, cMaterial_Interface &) { d.ImportDecalMap(); },
         Colour, cFormat::Dxt1, 64, 7, "decal"},
        {"interface maps keep alpha, no mip levels",
         [](cMaterial_Bump &, cMaterial_Decal &, cMaterial_Interface &i) { i.ImportInterfaceMap(); }, Colour,
         cFormat::Dxt5, 64, 1, "interface"},
        {"normal map without alpha",
         [](cMaterial_Bump &b, cMaterial_Decal &, cMaterial_Interface &) { b.ImportNormalMap(); }, Colour,
         cFormat::Dxt1, 64, 7, "bn"},
        {"normal map keeping alpha",
         [](cMaterial_Bump &b, cMaterial_Decal &, cMaterial_Interface &) {
             b.ImportNormalMapKeepAlpha = true;
             b.ImportNormalMap();
         },
         Colour, cFormat::Dxt5, 64, 7, "bn"},
        {"height map with height as alpha",
         [](cMaterial_Bump &b, cMaterial_Decal &, cMaterial_Interface &) {
             b.ImportHeightMapSaveHeightAsAlpha = true;
             b.ImportHeightMap();
         },
         Heights, cFormat::Dxt5, 32, 6, "bn"},
        {"height map without",
         [](cMaterial_Bump &b, cMaterial_Decal &, cMaterial_Interface &) { b.ImportHeightMap(); }, Heights,
         cFormat::Dxt1, 32, 6, "bn"},
    };
    int n = 0;
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        // Each row saves under its own number, so a file left by an earlier row cannot pass for
        // this row's result.
        const std::string Out = m_Dir.File("out" + std::to_string(n++) + ".dds");
        g_Answers = {r.Source, Out};
        cMaterial_Bump Bump;
        cMaterial_Decal Decal;
        cMaterial_Interface Interface;
        r.Run(Bump, Decal, Interface);
        const cImage Saved = Load(Out);
        EXPECT_EQ(Saved.Format, r.Format);
        EXPECT_EQ(Saved.Width, r.Side);
        EXPECT_EQ(Saved.MipMapCount, r.Levels);
        const std::string Slot = r.Slot;
        // Every slot is compared, either with the saved path or with an empty name, so a file that
        // lands in a second slot fails as well.
        EXPECT_EQ(std::string(Bump.DiffuseMap.File.ToCharPtr()), Slot == "bd" ? Out : "");
        EXPECT_EQ(std::string(Bump.NormalMap.File.ToCharPtr()), Slot == "bn" ? Out : "");
        EXPECT_EQ(std::string(Decal.DecalMap.File.ToCharPtr()), Slot == "decal" ? Out : "");
        EXPECT_EQ(std::string(Interface.InterfaceMap.File.ToCharPtr()), Slot == "interface" ? Out : "");
    }
}

TEST_F(MaterialImport, HeightsKeptInAlpha) {
    const std::string Heights = Png("ramp.png", cFormat::R8, 16, 16, [](int x, int, int) { return x * 16; });
    g_Answers = {Heights, m_Dir.File("h.dds")};
    cMaterial_ImportArgs Args;
    cImageSwatchFile Slot;
    Args.Type = Kind::Height;
    Args.HeightMapSaveHeightAsAlpha = true;
    // A height map ends up as a normal map, so it needs the normal map slot. Args only points to
    // Slot, which has to live until the import returns.
    Args.NormalMap = &Slot;
    cMaterial_Import(&Args);
    ASSERT_TRUE(Args.Imported);
    cImage Saved = Load(m_Dir.File("h.dds"));
    ASSERT_TRUE(Saved.Uncompress());
    ASSERT_EQ(Saved.Format, cFormat::Rgba8);
    const unsigned char *p = Saved.GetPixels(0);
    // DXT5 alpha keeps a smooth ramp within a few steps.
    for (int x = 0; x < 16; x++) {
        // Reads the alpha byte of pixel x in the first row. The tolerance of 12 is below the step
        // of 16 between columns, so a ramp shifted by one pixel would still fail.
        EXPECT_NEAR(p[x * 4 + 3], x * 16, 12) << x;
    }
}

TEST_F(MaterialImport, NormalMapPlusFlatHeightsKeepsTheNormals) {
    // A tilted normal, the same everywhere, so that block compression keeps it closely.
    const int Normal[3] = {178, 102, 241}; // about (0.4, -0.2, 0.89), unit length
    const std::string Normals = Png("normals.png", cFormat::Rgb8, 32, 32, [&](int, int, int c) { return Normal[c]; });
    // Equal heights have no slope, so combining them must leave the normal as it was.
    const std::string Flat = Png("flat.png", cFormat::R8, 32, 32, [](int, int, int) { return 90; });
    g_Answers = {Normals, Flat, m_Dir.File("combined.dds")};
    cMaterial_Cartoon Cartoon;
    Cartoon.ImportNormalMapPlusHeightMap();
    ASSERT_STREQ(Cartoon.NormalMap.File.ToCharPtr(), m_Dir.File("combined.dds").c_str());
    cImage Saved = Load(m_Dir.File("combined.dds"));
    EXPECT_EQ(Saved.Format, cFormat::Dxt1);
    EXPECT_EQ(Saved.MipMapCount, 6);
    ASSERT_TRUE(Saved.Uncompress());
    const unsigned char *p = Saved.GetPixels(0);
    for (int c = 0; c < 3; c++) {
        // One pixel is enough because the image is uniform. The tolerance of 8 allows for what
        // block compression loses.
        EXPECT_NEAR(p[c], Normal[c], 8) << c;
    }
    ASSERT_EQ(g_Shown.size(), 3u);
    EXPECT_EQ(Resolved(g_Shown[1].Folder), Resolved(m_Dir.Path())) << "the height map's dialog opens where the normal map was";
}

TEST_F(MaterialImport, NormalMapPlusHeightsOfAnotherSizeSavesTheHeightsAlone) {
    const std::string Normals = Png("normals.png", cFormat::Rgb8, 64, 64, [](int, int, int c) { return c == 2 ? 255 : 128; });
    const std::string Heights = Png("bumps.png", cFormat::R8, 32, 32, [](int x, int y, int) { return (x * x + y * 5) & 255; });
    // Three answers serve the combined import and the last two the plain height import. The sizes
    // differ, 64 against 32, so the normals are dropped and both imports have to write the same
    // bytes.
    g_Answers = {Normals, Heights, m_Dir.File("combined.dds"), Heights, m_Dir.File("alone.dds")};
    cMaterial_Bump Bump;
    Bump.ImportNormalMapPlusHeightMap();
    Bump.ImportHeightMap();
    EXPECT_EQ(pelmtest::ReadFile(m_Dir.File("combined.dds")), pelmtest::ReadFile(m_Dir.File("alone.dds")));
    // Two empty results would also be equal, so the comparison above counts only if there is
    // content.
    EXPECT_FALSE(pelmtest::ReadFile(m_Dir.File("alone.dds")).empty());
}

TEST_F(MaterialImport, GreyImageIsNoNormalMap) {
    const std::string Grey = Png("grey.png", cFormat::R8, 16, 16, [](int x, int, int) { return x * 16; });
    // The second answer is never asked for: the image is turned down after loading and before a
    // save dialog opens, which the count of one shown dialog confirms.
    g_Answers = {Grey, m_Dir.File("n.dds")};
    const std::string Before = cLog::GetLog();
    cMaterial_Bump Bump;
    Bump.ImportNormalMap();
    EXPECT_TRUE(Bump.NormalMap.File.IsEmpty());
    EXPECT_FALSE(Exists(m_Dir.File("n.dds")));
    EXPECT_EQ(g_Shown.size(), 1u) << "no save dialog";
    EXPECT_NE(cLog::GetLog().substr(Before.size()).find("not a normal map"), std::string::npos);
}

TEST_F(MaterialImport, CancelledHeightDialogKeepsTheImportFolder) {
    const std::string Normals = Png("normals.png", cFormat::Rgb8, 16, 16, [](int, int, int c) { return c == 2 ? 255 : 128; });
    cMaterial_ImportPath = "/remembered/";
    // The first dialog succeeds and the second is cancelled. Choosing the normal map alone must
    // therefore not yet replace the remembered folder.
    g_Answers = {Normals, ""};
    cMaterial_Bump Bump;
    Bump.ImportNormalMapPlusHeightMap();
    EXPECT_STREQ(cMaterial_ImportPath.ToCharPtr(), "/remembered/");
    EXPECT_TRUE(Bump.NormalMap.File.IsEmpty());
}

TEST_F(MaterialImport, ParticleGoesToTexturesParticles) {
    const std::string Spark = ColourMap("spark.png", 32, 32);
    g_Answers = {Spark, m_Dir.File("spark.dds")};
    cMaterial_ImportArgs Args;
    Args.Type = Kind::Particle;
    // Both options are switched on to show that this kind ignores them: the file has neither alpha
    // nor mip levels. It also imports without any slot, unlike the kinds in
    // KindWithoutItsSlotIsRefused.
    Args.DiffuseMapKeepAlpha = true;
    Args.DiffuseMapMipMaps = true;
    cMaterial_Import(&Args);
    EXPECT_TRUE(Args.Imported);
    ASSERT_EQ(g_Shown.size(), 2u);
    // The proposal is the source's name with its ending changed, spark.png to spark.dds, under the
    // particle folder. The scripted answer then saves elsewhere.
    EXPECT_EQ(g_Shown[1].InitialFile, "Textures/Particles/spark.dds");
    EXPECT_EQ(g_Shown[1].DefaultName, "spark");
    EXPECT_EQ(g_Shown[1].Folder, std::string(cIO::EnsureAbsolutePath("Textures/Particles/").ToCharPtr()));
    const cImage Saved = Load(m_Dir.File("spark.dds"));
    EXPECT_EQ(Saved.Format, cFormat::Dxt1) << "no alpha";
    EXPECT_EQ(Saved.MipMapCount, 1) << "no mip levels";
}

TEST_F(MaterialImport, PathUnderTheDataFolderIsStoredRelative) {
    const std::string Source = ColourMap("c.png", 8, 8);
    // This has to be the real data folder, since only paths below it are shortened. The test makes
    // its own subfolder there and removes it at the end.
    const std::string Folder = std::string(cIO::GetDefaultSourceFolder().ToCharPtr()) + "/MaterialImportTest";
    ASSERT_TRUE(cIO::CreatePath((Folder + "/").c_str()));
    g_Answers = {Source, Folder + "/c.dds"};
    cMaterial_Interface Interface;
    Interface.ImportInterfaceMap();
    EXPECT_STREQ(Interface.InterfaceMap.File.ToCharPtr(), "MaterialImportTest/c.dds");
    EXPECT_TRUE(Interface.Created);
    EXPECT_NE(Interface.InterfaceMapID, -1) << "the relative file is read back";
    cIO::RemoveFolder(Folder.c_str(), true);
}

TEST_F(MaterialImport, SiblingOfTheDataFolderStaysAbsolute) {
    const std::string Source = ColourMap("c.png", 8, 8);
    // The folder's path begins with the same text as the data folder's but lies beside it. A plain
    // prefix comparison would wrongly cut the path down to "2/c.dds".
    const std::string Folder = std::string(cIO::GetDefaultSourceFolder().ToCharPtr()) + "2";
    ASSERT_TRUE(cIO::CreatePath((Folder + "/").c_str()));
    g_Answers = {Source, Folder + "/c.dds"};
    cMaterial_Interface Interface;
    Interface.ImportInterfaceMap();
    EXPECT_STREQ(Interface.InterfaceMap.File.ToCharPtr(), (Folder + "/c.dds").c_str());
    cIO::RemoveFolder(Folder.c_str(), true);
}

TEST_F(MaterialImport, ImportFolderIsRemembered) {
    const std::string Source = ColourMap("c.png", 8, 8);
    cIO::s_ImageDialogInitialPath = "Textures";
    // Two imports use two answers each, so g_Shown holds open and save of the first at 0 and 1,
    // and of the second at 2 and 3. By then the slot names one.dds, which the last dialog starts
    // from.
    g_Answers = {Source, m_Dir.File("one.dds"), Source, m_Dir.File("two.dds")};
    cMaterial_Decal Decal;
    Decal.ImportDecalMap();
    ASSERT_EQ(g_Shown.size(), 2u);
    EXPECT_EQ(g_Shown[0].Folder, std::string(cIO::EnsureAbsolutePath("Textures").ToCharPtr()))
        << "the first import opens in the dialogs' previous folder";
    EXPECT_EQ(g_Shown[1].InitialFile, "") << "the empty slot proposes nothing";
    EXPECT_EQ(Resolved(cMaterial_ImportPath.ToCharPtr()), Resolved(m_Dir.Path()));

    // Pointing the dialogs somewhere else shows that the second import takes its folder from
    // cMaterial_ImportPath and not from here.
    cIO::s_ImageDialogInitialPath = "Models";
    Decal.ImportDecalMap();
    ASSERT_EQ(g_Shown.size(), 4u);
    EXPECT_EQ(Resolved(g_Shown[2].Folder), Resolved(m_Dir.Path())) << "later imports open where the last image was";
    EXPECT_EQ(g_Shown[3].InitialFile, m_Dir.File("one.dds")) << "the save dialog starts at the slot's file";
    EXPECT_STREQ(Decal.DecalMap.File.ToCharPtr(), m_Dir.File("two.dds").c_str());
}

TEST_F(MaterialImport, AbandonedImportsRestoreTheDialogs) {
    const std::string Source = ColourMap("c.png", 8, 8);
    const std::string Float = m_Dir.File("float.exr");
    {
        cImage f(cFormat::Rgba32f, 8, 8, 1, 1);
        ASSERT_TRUE(SaveImage(Float.c_str(), f));
    }
    // Each row ends before a save dialog: at the first dialog, at loading, or at the pixel format.
    // On these paths the dialogs' start must come back unchanged and the material must not remake
    // its textures.
    const struct {
        const char *Why;
        std::deque<std::string> Answers;
    } Rows[] = {
        {"first open dialog cancelled", {""}},
        {"unreadable file", {m_Dir.File("missing.png")}},
        {"a float image", {Float}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Why);
        cIO::s_ImageDialogInitialFile = "/start/file.png";
        cIO::s_ImageDialogInitialPath = "/start/";
        cMaterial_ImportPath = "";
        g_Answers = r.Answers;
        cMaterial_Bump Bump;
        Bump.ImportDiffuseMap();
        EXPECT_STREQ(cIO::s_ImageDialogInitialFile.ToCharPtr(), "/start/file.png");
        EXPECT_STREQ(cIO::s_ImageDialogInitialPath.ToCharPtr(), "/start/");
        EXPECT_TRUE(Bump.DiffuseMap.File.IsEmpty());
        EXPECT_FALSE(Bump.Created);
    }

    // Once the save dialog has been shown the start is not put back.
    g_Answers = {Source, ""};
    cMaterial_Bump Bump;
    Bump.DiffuseMap.File = "Textures/Old.dds";
    Bump.ImportDiffuseMap();
    EXPECT_STREQ(cIO::s_ImageDialogInitialFile.ToCharPtr(), "Textures/Old.dds");
    EXPECT_STREQ(Bump.DiffuseMap.File.ToCharPtr(), "Textures/Old.dds");
    EXPECT_FALSE(Bump.Created);
}

TEST_F(MaterialImport, KindWithoutItsSlotIsRefused) {
    const std::string Before = cLog::GetLog();
    // No slot pointer is set for any of these kinds. The check comes before the first dialog, so
    // the queued answers stay unused and are simply replaced in the next round.
    for (Kind::Enum k : {Kind::Diffuse, Kind::Normal, Kind::Height, Kind::NormalPlusHeight, Kind::Other}) {
        cMaterial_ImportArgs Args;
        Args.Type = k;
        g_Answers = {ColourMap("c.png", 8, 8), m_Dir.File("x.dds")};
        cMaterial_Import(&Args);
        EXPECT_FALSE(Args.Imported) << int(k);
    }
    EXPECT_TRUE(g_Shown.empty()) << "no dialog is shown";
    EXPECT_FALSE(Exists(m_Dir.File("x.dds")));
    const std::string Logged = cLog::GetLog().substr(Before.size());
    EXPECT_NE(Logged.find("no image slot"), std::string::npos) << Logged;
    // Null arguments have nowhere to report a result, so all that is asked is that the call
    // returns.
    cMaterial_Import(nullptr);
}
