// The Voxels menu (line order, marks, extension lines in a menu and a panel), the tool's curve
// commands and curve files, the export's offsets, the commands' name table and the averaging
// tables.
#include "tests/app/MC/VoxTreeScene.h"
#include "tests/app/MC/AssimpCounts.h"

#include "app/MC/voxel/DensityDoubling.h"
#include "app/MC/prims/SplineBox.h"
#include "app/MC/tools/VoxelCommands.h"
#include "app/MC/tools/VoxelExtension.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/MC/tools/VoxToolAppServices.h"
#include "app/MC/voxel/VoxelServices.h"
#include "app/render/PlatformShims.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/TextMenu.h"
#include "app/options/AppOptions.h"
#include "excomms/cMeshConatainer.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using T = VoxelSculptTool;

// Filled by Ext::Perform with the line's id, a '#' and the index it was handed, so a test sees
// both which extension ran and with what argument. It outlives a test, so the fixture's SetUp
// empties it.
std::vector<std::string> g_Ran;

// A menu extension with its lines "<Name>0", "<Name>1", ...
class Ext : public MainMenuExtension {
public:
    // Name, Sub and Host are kept as bare pointers and must outlive the extension; the tests pass
    // string literals. The default host "Voxels" is the menu most rows ask for, and another host
    // keeps the lines out of it.
    Ext(const char *Name, const char *Sub, int Lines, bool Main, bool Layer, const char *Host = "Voxels")
        : Name(Name), Sub(Sub), Lines(Lines), Main(Main), Layer(Layer), Host(Host) {
        // The ids are built once and kept in the object, because GetID hands out pointers into
        // these strings.
        for (int i = 0; i < Lines; i++) {
            Ids.push_back(std::string(Name) + std::to_string(i));
        }
    }
    int GetNumLines() override { return Lines; }
    const char *GetID(int i) override { return Ids[i].c_str(); }
    const char *GetHint(int) override { return "EXT_HINT"; }
    const char *GetSubmenuID() override { return Sub; }
    const char *GetHostMenu() override { return Host; }
    // Layer admits the lines to the context form, built for a tree branch; Main admits them to the
    // form built without one. The two flags are independent.
    bool IsInRMBMenu() override { return Layer; }
    bool IsInMainMenu() override { return Main; }
    void Perform(int Line) override { g_Ran.push_back(Ids[Line] + "#" + std::to_string(Line)); }
    const char *Name, *Sub;
    int Lines;
    bool Main, Layer;
    const char *Host;
    std::vector<std::string> Ids;
};

// A menu's lines in order: "-" for a separator, "[x]"/"[ ]" after a marked line, submenus
// indented.
void Walk(TextMenu *Menu, const std::string &Indent, std::vector<std::string> &Out) {
    // Ends the recursion too: a line's child that is not a TextMenu arrives here as null from the
    // cast below and adds nothing.
    if (Menu == nullptr || Menu->Frame == nullptr) {
        return;
    }
    for (int i = 0; i < Menu->Frame->SubWidgets.Count(); i++) {
        BaseWidget *w = Menu->Frame->SubWidgets[i];
        // Tested before the casts, which have to read the object itself.
        if (!BaseWidget::IsLive(w)) {
            continue;
        }
        if (FrameWidget *f = dynamic_cast<FrameWidget *>(w)) {
            // The separator's bar; the named menu's holder is a frame too.
            if (f->FrameTexture == -257) {
                Out.push_back(Indent + "-");
            }
            continue;
        }
        TextWidget *t = dynamic_cast<TextWidget *>(w);
        // Only text whose name starts with '$' counts as a menu line; the '$' is cut off below, so
        // "$Multicore" is listed as "Multicore".
        if (t == nullptr || t->Name.cpchar()[0] != '$') {
            continue;
        }
        std::string l = Indent + (t->Name.cpchar() + 1);
        // The mark is read through the pointer at the time of the walk, so it shows the option's
        // present value. A line with no pointer gets no brackets at all.
        if (t->CheckValue != nullptr) {
            l += *t->CheckValue ? " [x]" : " [ ]";
        }
        Out.push_back(l);
        // A submenu hangs as a child of its own line, so its lines follow directly after that
        // line, two spaces deeper.
        for (int k = 0; k < t->SubWidgets.Count(); k++) {
            Walk(dynamic_cast<TextMenu *>(t->SubWidgets[k]), Indent + "  ", Out);
        }
    }
}

// A panel's lines: names, with the lines under a submenu line indented.
void WalkPanel(BaseWidget *Panel, const std::string &Indent, std::vector<std::string> &Out) {
    // The loop condition also covers a null panel. Unlike Walk, this drops the first character of
    // each text name without checking it, and it lists no separators.
    for (int i = 0; Panel != nullptr && i < Panel->SubWidgets.Count(); i++) {
        BaseWidget *w = Panel->SubWidgets[i];
        if (TextWidget *t = dynamic_cast<TextWidget *>(w)) {
            Out.push_back(Indent + (t->Name.cpchar() + 1));
            WalkPanel(t, Indent + "  ", Out);
        } else {
            // Containers without text are passed through at the same indent, so the layout of a
            // panel does not show in the result.
            WalkPanel(w, Indent, Out);
        }
    }
}

// Fires the widget's click callbacks.
void Click(BaseWidget *w) { w->CallCallbacks(WM_LeftDown); }

// The first line named "$<Name>" under w.
TextWidget *FindLine(BaseWidget *w, const std::string &Name) {
    // Depth first: a child is tested before its own subtree, and that subtree before the next
    // sibling. Submenu lines are therefore found from the top menu. Null comes back when nothing
    // matches.
    for (int i = 0; w != nullptr && i < w->SubWidgets.Count(); i++) {
        BaseWidget *c = w->SubWidgets[i];
        TextWidget *t = dynamic_cast<TextWidget *>(c);
        // The right side is a std::string, so this compares the characters and not the pointers.
        if (t != nullptr && t->Name.cpchar() == "$" + Name) {
            return t;
        }
        if (TextWidget *d = FindLine(c, Name)) {
            return d;
        }
    }
    return nullptr;
}

// The path the replaced file dialog answers with; a test sets it before it sends the command that
// opens the dialog.
std::string g_Path;
// Takes the place of the file dialog. True means that the user chose a file; the tests return
// false for a cancelled dialog.
bool ChosenPath(BasicFileDialog &d) {
    d.FilePath = g_Path.c_str();
    return true;
}

// Gives each test an empty extension registry, freshly installed commands and two empty curve
// boxes. The mode, the caching option and the boxes are static or belong to the one global tool,
// so TearDown has to put them back or clear them; otherwise one test's state would reach the next.
class VoxelMenuCommands : public VoxTreeScene {
protected:
    void SetUp() override {
        VoxTreeScene::SetUp();
        ResetVoxelExtensions();
        // The expected line orders and the registry indices hold only if the registry contains
        // nothing but what the test registers.
        VoxelMenuExts.DeleteAll();
        g_Ran.clear();
        // Puts the tool's commands behind cVoxel_Services::ToolCommand, the entry through which
        // the tests send them by name.
        InstallVoxelCommands();
        KeptMode = T::CurrentMode;
        KeptCaching = AppOptions::CachingMethod;
        Curves().Clear();
        // -1 stands for no current curve.
        Curves().CurCurve = -1;
        Text().Clear();
        Text().CurCurve = -1;
    }
    void TearDown() override {
        VoxelMenuExts.DeleteAll();
        ResetVoxelExtensions();
        T::CurrentMode = KeptMode;
        AppOptions::CachingMethod = KeptCaching;
        Curves().Clear();
        Curves().CurCurve = -1;
        Text().Clear();
        Text().CurCurve = -1;
        VoxTreeScene::TearDown();
    }
    static SplineBox &Curves() { return m_VoxelSculptTool.CurvesBox; }
    static SplineBox &Text() { return m_VoxelSculptTool.TextBox; }
    // One curve through n new points at x = 0, 10, 20 ...; its attributes.
    static SplineCurve *AddCurve(SplineBox &b, int n, float y = 0) {
        // The box's AddCurve returns an index. The tests send curve commands without setting
        // CurCurve first, so they rely on this call leaving the new curve current.
        const int c = b.AddCurve();
        for (int i = 0; i < n; i++) {
            b.Curves[c]->Attribs.Add(VertAttrib{});
            // An attribute refers to its point by index into the box's shared point list, so it
            // must be added before the index can be stored in it. With n = 3 and y = 5 the points
            // are (0, 5, 0), (10, 5, 0) and (20, 5, 0).
            b.Curves[c]->Attribs[i].PointIndex = uint16_t(b.AddPoint({10.0f * i, y, 0}, {1, 1, 1}));
        }
        return b.Curves[c];
    }
    int KeptMode = 0;
    int KeptCaching = 0;
};

// Builds the whole menu under a bare widget and compares it as one list, so a missing, extra or
// misplaced line fails. Of the four extensions only Plain and Grouped may appear: LayerOnly is not
// meant for the main menu and Elsewhere names another host.
TEST_F(VoxelMenuCommands, TheMenuListsItsLinesWithMarksAndTheExtensionLines) {
    MainMenuExtension::Register(new Ext("Plain", nullptr, 2, true, false));
    MainMenuExtension::Register(new Ext("Grouped", "EXT_GROUP", 1, true, true));
    MainMenuExtension::Register(new Ext("LayerOnly", nullptr, 1, false, true));
    MainMenuExtension::Register(new Ext("Elsewhere", nullptr, 1, true, true, "Tools"));
    // The option is the position among the four cache lines counted from 0, so 2 marks Reduce4X,
    // and the click on Reduce8X further down must give 3.
    AppOptions::CachingMethod = 2;
    // The fixture does not restore these five switches, so the test keeps them here and puts them
    // back at its end.
    const bool Kept[] = {T::CastShadows, T::Multicore, T::IncrementalRender, T::SkipRendering, T::Highlight};
    T::CastShadows = true, T::Multicore = false, T::IncrementalRender = true, T::SkipRendering = false;
    T::Highlight = false;
    BaseWidget Bar;
    // 30 is the x position for the menu's header. The result is how far the next header has to
    // move on: the header's width plus 4.
    const int Advance = m_VoxelSculptTool.CreateCustomMenu(&Bar, 30);
    ASSERT_EQ(Bar.SubWidgets.Count(), 1);
    TextWidget *Header = dynamic_cast<TextWidget *>(Bar.SubWidgets[0]);
    ASSERT_NE(Header, nullptr);
    EXPECT_EQ(Header->X, 30);
    EXPECT_EQ(Advance, int(Header->Width) + 4);
    ASSERT_EQ(Header->SubWidgets.Count(), 1);
    TextMenu *Menu = dynamic_cast<TextMenu *>(Header->SubWidgets[0]);
    ASSERT_NE(Menu, nullptr);
    std::vector<std::string> Lines;
    Walk(Menu, "", Lines);
    // The test does not set these two options, so their expected marks are taken from their
    // current values.
    const std::string Smooth = T::AccurateSmoothing ? " [x]" : " [ ]";
    const std::string Growth = T::MoveBasedGrowth ? " [x]" : " [ ]";
    const std::vector<std::string> Want = {"DefineUnits",
                                           "DefineScaleCorrespondence",
                                           "IncreaseResolution",
                                           "Resample",
                                           "MakeSymm",
                                           "ClearScene",
                                           "SmoothObject",
                                           "UnhideAll",
                                           "InvertHide",
                                           "DeleteHidden",
                                           "SeparateHidden",
                                           "HideButCurrent",
                                           "-",
                                           "ToggleCachingVolume",
                                           "UnCacheVisible",
                                           "CacheVisible",
                                           "ClearAllCache",
                                           "CacheVisualisation",
                                           "  DontShowCache [ ]",
                                           "  Reduce2X [ ]",
                                           "  Reduce4X [x]",
                                           "  Reduce8X [ ]",
                                           "-",
                                           "Plain0",
                                           "Plain1",
                                           "EXT_GROUP",
                                           "  Grouped0",
                                           "-",
                                           "CastShadows [x]",
                                           "Multicore [ ]",
                                           "IncrementalRender [x]",
                                           "SkipRendering [ ]",
                                           "Highlight [ ]",
                                           "AccurateSmoothing" + Smooth,
                                           "MoveBasedGrowth" + Growth};
    EXPECT_EQ(Lines, Want);
    // A choice line sets the option; the extension line runs its extension's line.
    Click(FindLine(Menu, "Reduce8X"));
    EXPECT_EQ(AppOptions::CachingMethod, 3);
    Click(FindLine(Menu, "Plain1"));
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"Plain1#1"}));
    T::CastShadows = Kept[0], T::Multicore = Kept[1], T::IncrementalRender = Kept[2], T::SkipRendering = Kept[3];
    T::Highlight = Kept[4];
}

// Runs the same four extensions through each filter, once into a TextMenu and once into a plain
// widget, since the two targets are filled differently: separators show up only in the menu.
TEST_F(VoxelMenuCommands, ExtensionLinesFollowTheFiltersAndTheTarget) {
    MainMenuExtension::Register(new Ext("A", "SUB_A", 1, true, true));
    MainMenuExtension::Register(new Ext("B", "SUB_B", 2, true, false));
    MainMenuExtension::Register(new Ext("C", nullptr, 1, true, true));
    // Shares its submenu with A and is allowed in the context form, so in that row only its host
    // keeps it out.
    MainMenuExtension::Register(new Ext("D", "SUB_A", 1, false, true, "Other"));
    VoxTreeBranch *Layer = RootVTree.Add("L", false, &comms::cMat4::Identity);
    // A filter names submenus: their lines come without the submenu around them, and C, which has
    // none, is left out. An exclusion drops just the named submenu. With a layer, the menu stays
    // empty while the panel gets the lines allowed in the context form, so B is absent.
    const struct {
        const char *What, *Filter, *Exclude;
        bool WithLayer;
        std::vector<std::string> Menu, Panel;
    } Rows[] = {
        {"all", nullptr, nullptr, false, {"SUB_A", "  A0", "SUB_B", "  B0", "  B1", "-", "C0"},
         {"SUB_A", "  A0", "SUB_B", "  B0", "  B1", "C0"}},
        {"filter: keys in the text, no submenus", "SUB_A,SUB_B", nullptr, false, {"-", "A0", "-", "B0", "B1"},
         {"A0", "B0", "B1"}},
        {"exclusion", nullptr, "SUB_B", false, {"SUB_A", "  A0", "-", "C0"}, {"SUB_A", "  A0", "C0"}},
        {"context form: the layer lines", nullptr, nullptr, true, {}, {"SUB_A", "  A0", "C0"}},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.What);
        // A null branch asks for the main form, a real one for the context form.
        VoxTreeBranch *b = r.WithLayer ? Layer : nullptr;
        TextMenu Menu;
        // The expected result is 4 in each row, even where the menu stays empty, so it is not the
        // number of lines added. Four is also the number of extensions registered.
        EXPECT_EQ(T::AddCustomMenu(&Menu, "Voxels", b, r.Filter, r.Exclude, true), 4);
        std::vector<std::string> Got;
        Walk(&Menu, "", Got);
        EXPECT_EQ(Got, r.Menu);
        BaseWidget Panel;
        T::AddCustomMenu(&Panel, "Voxels", b, r.Filter, r.Exclude, true);
        Got.clear();
        WalkPanel(&Panel, "", Got);
        EXPECT_EQ(Got, r.Panel);
    }
    // A context line makes its layer current before it runs.
    BaseWidget Panel;
    T::AddCustomMenu(&Panel, "Voxels", Layer, nullptr, nullptr, false);
    Click(FindLine(&Panel, "C0"));
    EXPECT_EQ(g_Ran, (std::vector<std::string>{"C0#0"}));
    // Without this check the comparison below could pass with both pointers null.
    ASSERT_NE(Layer->Vob, nullptr);
    EXPECT_EQ(CurVObj, Layer->Vob);
    // Four extensions are registered, so valid indices run from 0 to 3; 9 and -1 lie on either
    // side.
    T::CallCustomVoxMenu(9, 0, nullptr);
    T::CallCustomVoxMenu(-1, 0, nullptr);
    EXPECT_EQ(g_Ran.size(), 1u) << "an index outside the registry runs nothing";
}

// The range is inclusive at both ends: 32, 33 and 34 ask for the spline menu, while their
// neighbours 31 and 35 do not.
TEST_F(VoxelMenuCommands, SplineMenuModes) {
    for (int m = 0; m < 63; m++) {
        EXPECT_EQ(T::NeedSplineMenu(m), m >= 32 && m <= 34) << m;
    }
}

// With no current point the command treats the curve as a whole: one sharp point is enough to
// clear them all, and only a curve without any becomes sharp throughout. With a current point just
// that one flips, so point 2 turns "SSS" into "SS." and back.
TEST_F(VoxelMenuCommands, HardnessTogglesTheSelectedPointsTogether) {
    SplineCurve *c = AddCurve(Curves(), 3);
    c->Attribs[1].Flags = VertAttrib::Sharp;
    // Spells the curve's flags as one letter per point, in the form the table uses.
    auto Sharp = [c] {
        std::string s;
        for (int i = 0; i < c->Attribs.Count(); i++) {
            s += (c->Attribs[i].Flags & VertAttrib::Sharp) != 0 ? 'S' : '.';
        }
        return s;
    };
    const struct {
        int Point;
        const char *Before, *After;
    } Rows[] = {{-1, ".S.", "..."}, {-1, "...", "SSS"}, {2, "SSS", "SS."}, {2, "SS.", "SSS"}, {0, "S..", "..."}};
    for (const auto &r : Rows) {
        for (int i = 0; i < 3; i++) {
            c->Attribs[i].Flags = r.Before[i] == 'S' ? VertAttrib::Sharp : 0;
        }
        // CurPoint is an index into the box's points, not a position along the curve, so it is
        // looked up through the attribute. For -1 the lookup uses attribute 0 to stay in range,
        // and the result is then replaced.
        Curves().CurPoint = c->Attribs[r.Point < 0 ? 0 : r.Point].PointIndex;
        if (r.Point < 0) {
            Curves().CurPoint = -1;
        }
        // Lowered first, so that the flag seen afterwards can only come from the command.
        c->Dirty = false;
        cVoxel_Services::ToolCommand("SPL_HARDNESS");
        EXPECT_EQ(Sharp(), r.After) << r.Point << " " << r.Before;
        EXPECT_TRUE(c->Dirty);
    }
    // The last row left "...", which a working command would turn into "SSS"; an unchanged string
    // therefore proves that nothing happened.
    Curves().CurCurve = -1;
    cVoxel_Services::ToolCommand("SPL_HARDNESS");
    EXPECT_EQ(Sharp(), "...") << "no current curve: nothing";
}

// The first command closes the curve of three points and leaves the one of a single point open,
// yet marks both dirty. The second opens the closed curve again, and the single point stays open.
TEST_F(VoxelMenuCommands, ClosenessNeedsTwoPointsButAlwaysMarksTheCurve) {
    for (int n : {1, 3}) {
        Curves().Clear();
        SplineCurve *c = AddCurve(Curves(), n);
        c->Dirty = false;
        cVoxel_Services::ToolCommand("SPL_CLOSENESS");
        EXPECT_EQ(c->Closed, n > 1) << n;
        EXPECT_TRUE(c->Dirty);
        cVoxel_Services::ToolCommand("SPL_CLOSENESS");
        EXPECT_FALSE(c->Closed);
    }
}

TEST_F(VoxelMenuCommands, CurveCommandsWorkOnTheActiveBox) {
    // Mode 38 makes the text box the active one. Each box starts with one curve, so a command that
    // reached the wrong box would show in the counts.
    T::CurrentMode = 38;
    AddCurve(Text(), 2);
    AddCurve(Curves(), 2);
    cVoxel_Services::ToolCommand("SPL_NEW_CURVE");
    EXPECT_EQ(Text().Curves.Count(), 2);
    EXPECT_EQ(Curves().Curves.Count(), 1);
    // Deletes the curve just made and leaves none current, which is why the second delete below
    // finds nothing to remove.
    cVoxel_Services::ToolCommand("SPL_DEL_CURVE");
    EXPECT_EQ(Text().Curves.Count(), 1);
    EXPECT_EQ(Text().CurCurve, -1);
    cVoxel_Services::ToolCommand("SPL_DEL_CURVE");
    EXPECT_EQ(Text().Curves.Count(), 1) << "no current curve";
    cVoxel_Services::ToolCommand("SPL_CLEARALL");
    EXPECT_EQ(Text().Curves.Count(), 0);
    EXPECT_EQ(Curves().Curves.Count(), 1);
}

TEST_F(VoxelMenuCommands, SavedCurvesAreTheActiveBoxAndExportIsTheCurvesBox) {
    pelmtest::TempDir Dir;
    T::CurrentMode = 38;
    // The two boxes differ in point count and height, so both the saved bytes and the loaded curve
    // tell which box they came from.
    AddCurve(Text(), 3, 5);
    AddCurve(Curves(), 2, -5);
    cVoxel_Services::ShowFileDialog = ChosenPath;
    g_Path = Dir.Path() + "/guide.curves";
    cVoxel_Services::ToolCommand("SAVE_CURVE");
    // The reference is the box's own store written to memory; the file has to match it byte for
    // byte.
    MemoryBinStream Want;
    Text().Store(Want);
    // Binary mode keeps the bytes as they are; text mode could translate line ends on some
    // platforms.
    std::ifstream f(g_Path, std::ios::binary);
    const std::string Got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // An assertion, because the memcmp below reads that many bytes from both buffers.
    ASSERT_EQ(Got.size(), size_t(Want.Size()));
    EXPECT_EQ(std::memcmp(Got.data(), Want.GetData(), Got.size()), 0) << "nothing before or after the store";
    // Read back into the other box.
    T::CurrentMode = 32;
    // In mode 32 the curves box is active. Loading replaces its two points with the three saved
    // ones instead of adding to them.
    cVoxel_Services::ToolCommand("LOAD_CURVE");
    EXPECT_EQ(Curves().Points.Count(), 3);
    EXPECT_FLOAT_EQ(Curves().Points[0].Pos.y, 5);
    // A cancelled dialog changes nothing.
    cVoxel_Services::ShowFileDialog = [](BasicFileDialog &) { return false; };
    // Emptied first, so any point found after the cancelled load would have come from the file.
    Curves().Clear();
    cVoxel_Services::ToolCommand("LOAD_CURVE");
    EXPECT_EQ(Curves().Points.Count(), 0);
}

// A generated mesh of one quad over positions 0..3 with texture coordinates 0..3.
comms::cMeshConatainer *Quad(float x) {
    // The caller receives the mesh; the tests hand it to a curve as its GenMesh.
    auto *m = new comms::cMeshConatainer;
    for (int i = 0; i < 4; i++) {
        // Bit 0 of i is the column and bit 1 the row: with x = 10, i = 3 gives the position (11,
        // 1, 0).
        m->Positions.Add(comms::cVec3(x + (i & 1), float(i >> 1), 0));
        m->TexCoords.Add(comms::cVec2(float(i & 1), float(i >> 1)));
    }
    // A polygon is a header entry whose first number is its corner count, followed by one entry
    // for each corner.
    m->Polys.Add(comms::cVec<int, 3>{{4, 0, 0}});
    // Goes round the quad's edge; the plain order 0, 1, 2, 3 would make the outline cross itself.
    const int Order[4] = {0, 1, 3, 2};
    for (int k : Order) {
        // A corner holds the indices of its position, texture coordinate and normal. The normal
        // index is set although the mesh has no normals, so the export has to deal with it.
        m->Polys.Add(comms::cVec<int, 3>{{k, k, k}});
    }
    return m;
}

// The middle curve has no generated mesh and must add nothing, nor shift the offsets of the one
// after it.
TEST_F(VoxelMenuCommands, ExportAppendsEachCurveWithItsOffsets) {
    AddCurve(Curves(), 2)->GenMesh = Quad(0);
    AddCurve(Curves(), 2);
    AddCurve(Curves(), 2)->GenMesh = Quad(10);
    // The caller owns the merged mesh, so the pointer is held here to be freed.
    std::unique_ptr<comms::cMeshConatainer> m(VoxCurvesMesh(Curves()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Positions.Count(), 8);
    EXPECT_EQ(m->TexCoords.Count(), 8);
    // Two quads of one header and four corners each: 2 * (1 + 4) = 10 entries.
    ASSERT_EQ(m->Polys.Count(), 10);
    ASSERT_EQ(m->Objects.Count(), 1);
    EXPECT_STREQ(m->Objects[0].Name.ToCharPtr(), "Spline");
    // The header must stay as it was, while position and texture indices move up by the four of
    // the first quad: corner 3 becomes 7. The normal index becomes -1, as no mesh here has
    // normals.
    const int Second[5][3] = {{4, 0, 0}, {4, 4, -1}, {5, 5, -1}, {7, 7, -1}, {6, 6, -1}};
    for (int k = 0; k < 5; k++) {
        for (int j = 0; j < 3; j++) {
            EXPECT_EQ(m->Polys[5 + k][j], Second[k][j]) << k << "," << j;
        }
    }
}

// The exported file read by another program: every curve's polygons are there (a corner naming
// a texture coordinate or normal the file lacks would have its polygon dropped on writing).
TEST_F(VoxelMenuCommands, ExportedCurvesReadBackInAnotherReader) {
    pelmtest::TempDir Dir;
    AddCurve(Curves(), 2)->GenMesh = Quad(0);
    AddCurve(Curves(), 2)->GenMesh = Quad(10);
    // The text box is made the active one and holds a quad of its own, so an export that followed
    // the active box would give one face instead of two.
    AddCurve(Text(), 2)->GenMesh = Quad(20);
    T::CurrentMode = 38;
    cVoxel_Services::ShowFileDialog = ChosenPath;
    g_Path = Dir.Path() + "/curves.obj";
    cVoxel_Services::ToolCommand("SPL_EXPORT");
    const AssimpCounts c = AssimpInfo(g_Path);
    // Where the outside reader cannot be run there is nothing to compare, so the test is skipped
    // rather than failed.
    if (!c.Ran) GTEST_SKIP() << "assimp info is not available";
    EXPECT_EQ(c.Faces, 2) << "the curves box's two quads, not the text box's";
    EXPECT_EQ(c.Vertices, 8);
}

TEST_F(VoxelMenuCommands, TheNameTableReachesEveryPanelCommand) {
    // Static, so the lambdas can reach it without a capture; it is cleared because it would keep
    // its content if the test ran again in the same process.
    static std::vector<std::string> Passed;
    Passed.clear();
    cVoxel_Services::ResetAll();
    cVoxToolApp_Services::ResetAll();
    // Has to be set before InstallVoxelCommands, which passes on to the handler it finds those
    // names that its own table lacks.
    cVoxel_Services::ToolCommand = [](const char *Name) { Passed.push_back(Name); };
    InstallVoxelCommands();
    // Each dialog counts as cancelled, so the file commands in the list run without reading or
    // writing a file.
    cVoxel_Services::ShowFileDialog = [](BasicFileDialog &) { return false; };
    static std::vector<std::string> Shown;
    Shown.clear();
    cVoxel_Services::ShowMessage = [](const char *Key, const char *) { Shown.push_back(Key); };
    static std::vector<int> Slots;
    Slots.clear();
    cVoxToolApp_Services::ChooseRefImage = [](int s) { Slots.push_back(s); };
    // The added 10 tells closing from choosing in the one list: ClearY, slot 1, is recorded as 11.
    cVoxToolApp_Services::CloseRefImage = [](int s) { Slots.push_back(10 + s); };
    for (const char *n : {"SEL_MESH", "SPL_EXPORT", "SAVE_CURVE", "LOAD_CURVE", "SPL_TUBE", "SPL_RESET_SCALE",
                          "SPL_RESET_ANGLES", "SPL_DEL_POINT", "MAKE_CLOSED", "HowToUseSketch", "MorePrimitives",
                          "PrimUsage", "ChooseXRefImage", "ChooseYRefImage", "ChooseZRefImage", "ClearX", "ClearY",
                          "ClearZ", "AutoScale", "SUBD_MESH", "NotATableName"}) {
        cVoxel_Services::ToolCommand(n);
    }
    EXPECT_EQ(Passed, (std::vector<std::string>{"NotATableName"})) << "only names of elsewhere go on";
    EXPECT_EQ(Shown, (std::vector<std::string>{"SKETCH_TOOl_HELP", "PRIMITIVES_CREATION_DESC", "PRIMITIVES_USAGE_DESC"}));
    EXPECT_EQ(Slots, (std::vector<int>{0, 1, 2, 10, 11, 12}));
    // AutoScale leaves its trace in this global flag, which is lowered again so that it does not
    // reach later tests.
    EXPECT_TRUE(PerformAutoscale);
    PerformAutoscale = false;
    cVoxToolApp_Services::ResetAll();
}

// The ending is compared without regard to case and must include the dot: ".pmb" alone counts,
// "pmb" does not. A ".pmb" in a folder name or before another extension does not count, and
// neither does an empty or null path.
TEST_F(VoxelMenuCommands, ScenePathsAreTheOnesEndingInPmb) {
    const struct {
        const char *Path;
        bool Scene;
    } Rows[] = {{"Samples/model.pmb.obj", false}, {"a.PMB", true}, {"x/y.pmb", true}, {"dir.pmb/m.obj", false},
                {".pmb", true},  {"pmb", false}, {"", false}, {nullptr, false}};
    for (const auto &r : Rows) {
        EXPECT_EQ(VoxPathIsScene(r.Path), r.Scene) << (r.Path != nullptr ? r.Path : "null");
    }
}

// The upper-case ending sends the choice down the scene path, and the file does not exist. The
// command must then leave no model and no raised flag behind, and must have logged something.
TEST_F(VoxelMenuCommands, ChoosingAMissingSceneCombinesNothingAndClearsTheFlags) {
    LogLines Log;
    cVoxel_Services::ShowFileDialog = ChosenPath;
    g_Path = "no/such/a.PMB";
    // Set to a known value, so that a switch into merging a model would be noticed.
    T::TransformMode = 0;
    cVoxel_Services::ToolCommand("SEL_MESH");
    EXPECT_EQ(T::TransformMode, 0) << "a scene, not a model to merge";
    EXPECT_EQ(T::CurrRawMesh, nullptr);
    EXPECT_FALSE(SkipVoxelClear);
    EXPECT_FALSE(SwizzleVobID);
    EXPECT_FALSE(LogLines::Lines.empty());
}

// The first number of the table is its count of entries; four numbers follow for each, the last
// being the weight. Entry 0 has its weight at index 4 and entry 18 at index 76. The expected
// weights cover 12 + 6 + 1 = 19 entries and add up to 48 + 48 + 12 = 108.
TEST(AveragingTables, EvenTableWeightsAndASecondCall) {
    SetupAvTypes();
    std::map<int, int> Weights;
    for (int e = 0; e < AvTypes[0][0]; e++) {
        Weights[AvTypes[0][1 + 4 * e + 3]]++;
    }
    EXPECT_EQ(AvTypes[0][0], 19);
    EXPECT_EQ(Weights, (std::map<int, int>{{4, 12}, {8, 6}, {12, 1}}));
    // Copies the complete array as one flat run of ints, so the second call is checked over all
    // the tables: it must rebuild the same content and not add to it.
    std::vector<int> Once(&AvTypes[0][0], &AvTypes[0][0] + sizeof AvTypes / sizeof(int));
    SetupAvTypes();
    EXPECT_EQ(std::vector<int>(&AvTypes[0][0], &AvTypes[0][0] + sizeof AvTypes / sizeof(int)), Once);
}

} // namespace
