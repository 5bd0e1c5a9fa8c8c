// Brush presets on a list of test shapes with known previews: the stored form (golden
// "Presets.xml"), colour packing, activation switch by switch, shape and strip names, the
// material match, loading and importing, the damaged-file rule and the tool presets of the
// options.
#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/options/Presets.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PenMaterials.h"
#include "app/tools/TexturePatternTransform.h"
#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Shapes whose flat preview is a known number and whose activation is counted.
class IdShape : public SimplePen {
public:
    // The number is what the shape reports as its preview texture. Tests recognize a shape by it,
    // without any image being loaded.
    explicit IdShape(int Id) : m_Id(Id) {}
    int GetPreviewTextureBW() override { return m_Id; }
    // Only records the call, so a test can ask whether a preset really activated the shape and did
    // not just change the current index.
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool Active = false;
    int m_Id;
};
class IdPattern : public PatternPen {
public:
    // The file name is what identifies a pattern pen in a stored preset; the built-in shapes have
    // none and are named by their index.
    IdPattern(const char *File, int Id) : m_Id(Id) { Pattern.FileName.Assign(File); }
    int GetPreviewTextureBW() override { return m_Id; }
    void Activate() override { Active = true; }
    void DeActivate() override { Active = false; }
    bool Active = false;
    int m_Id;
};
class IdStrip : public StripPen {
public:
    IdStrip(const char *File, int Id) : m_Id(Id) { Pattern.FileName.Assign(File); }
    int GetPreviewTextureBW() override { return m_Id; }
    // Strip activation is not counted: the tests look at the current strip index and pointer
    // instead.
    void Activate() override {}
    void DeActivate() override {}
    int m_Id;
};

struct PenValues {
    // The order of the members matters, because TakePen fills the struct by position. Swapping two
    // floats here would compile and silently exchange their values.
    float Radius, Depth, Smooth, Focal, Falloff, Opacity, Specular, SpecOpacity;
    comms::cVec4 Color, Color2;
    unsigned EnableColor;
};
PenValues TakePen() {
    return {GeneralPen::PenRadius,      GeneralPen::DeepDegree,    GeneralPen::SmoothDegree,
            GeneralPen::FocalShift,     GeneralPen::Falloff,       GeneralPen::ColorOpacity,
            GeneralPen::SpecularDegree, GeneralPen::SpecularOpacity, GeneralPen::Color,
            GeneralPen::Color2,         GeneralPen::EnableColor};
}
void PutPen(const PenValues &v) {
    GeneralPen::PenRadius = v.Radius, GeneralPen::DeepDegree = v.Depth, GeneralPen::SmoothDegree = v.Smooth;
    GeneralPen::FocalShift = v.Focal, GeneralPen::Falloff = v.Falloff, GeneralPen::ColorOpacity = v.Opacity;
    GeneralPen::SpecularDegree = v.Specular, GeneralPen::SpecularOpacity = v.SpecOpacity;
    GeneralPen::Color = v.Color, GeneralPen::Color2 = v.Color2, GeneralPen::EnableColor = v.EnableColor;
}

// The pen lists hold six built-in test shapes and two pattern pens ("pens/leaf.png" at 6,
// "pens/stone.png" at 7), a plain strip and one strip pen, and three materials; whatever the
// lists held comes back afterwards. The write folder is a scratch folder.
class Presets : public ::testing::Test {
protected:
    void SetUp() override {
        // Adding a preset writes "Presets.xml", so the write folder must point at the scratch
        // folder before any test adds one.
        comms::cIO::SetDefaultSourceWriteFolder(Dir.Path().c_str());
        // The saved lists are empty at this point, so the swap parks the real pens in the fixture
        // and leaves the global lists empty, with no pointer held in two places.
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        GeneralPen::Pens.Swap(SavedPens);
        GeneralPen::SelectedShapes.Swap(SavedSelection);
        Saved = TakePen();
        SavedShape = GeneralPen::CurrentShapePtr, SavedStrip = GeneralPen::CurrentStripPtr;
        SavedPen = GeneralPen::CurrentPenPtr;
        SavedShapeIndex = GeneralPen::CurrentShape, SavedStripIndex = GeneralPen::CurrentStrip;
        SavedPenIndex = GeneralPen::CurrentPen;
        SavedUV = TransMtl.UVMatrix;
        SavedMapping = GeneralPen::MappingType;
        for (int i = 0; i < 6; i++) {
            // The preview numbers are kept in separate ranges: 100 upwards for built-in shapes,
            // 200 for pattern pens, 300 for strips and 400 for materials. A wrong number in a
            // failed check then tells which list it came from.
            GeneralPen::RadialShapes.Add(new IdShape(100 + i));
        }
        GeneralPen::RadialShapes.Add(new IdPattern("pens/leaf.png", 200));
        GeneralPen::RadialShapes.Add(new IdPattern("pens/stone.png", 201));
        GeneralPen::Strips.Add(new BasicPenShape);
        GeneralPen::Strips.Add(new IdStrip("strips/rope.png", 300));
        for (int i = 0; i < 3; i++) {
            GeneralPen::Pens.Add(new OnePenStyle);
            GeneralPen::Pens[i]->PreviewTexture = 400 + i;
        }
        // Index and pointer are stored separately, so every change of the current shape, strip or
        // material has to set both.
        GeneralPen::CurrentShape = 0, GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[0];
        GeneralPen::CurrentStrip = 0, GeneralPen::CurrentStripPtr = GeneralPen::Strips[0];
        GeneralPen::CurrentPen = 0, GeneralPen::CurrentPenPtr = GeneralPen::Pens[0];
        AppOptions::PresSets.CopyTo(SavedSwitches);
        // The switches go back to their initial values, so the options of the running program do
        // not influence what a new preset stores. Three of them are then turned off, and tests
        // that need one turn it on themselves.
        AppOptions::PresSets.Init();
        AppOptions::PresSets.StoreCurrentTool = AppOptions::PresSets.StorePenSettings = false;
        AppOptions::PresSets.StoreFillPattern = false;
        SavedFocal = AppOptions::ShowFocalShift, SavedFalloff = AppOptions::ShowFalloff;
        // Both must be on, since activation sets the focal shift or the falloff to 0 when its
        // option is off, whatever the preset holds.
        AppOptions::ShowFocalShift = AppOptions::ShowFalloff = true;
        // The counter supplies the number in a new preset's name. Tests set it to 1 to get known
        // names, and TearDown puts it back.
        SavedCounter = PresetsManager::Counter;
        PrManager.Presets.DeleteAll();
    }
    void TearDown() override {
        PrManager.Presets.DeleteAll();
        AppOptions::ToolPresets.DeleteAll();
        PresetsManager::Counter = SavedCounter;
        AppOptions::ShowFocalShift = SavedFocal, AppOptions::ShowFalloff = SavedFalloff;
        SavedSwitches.CopyTo(AppOptions::PresSets);
        // The test pens are deleted while the global lists still hold them, and only afterwards
        // are the saved lists swapped in. The other order would destroy the program's own pens and
        // leak the test ones.
        for (auto *l : {&GeneralPen::RadialShapes, &GeneralPen::Strips}) {
            for (int i = 0; i < l->Count(); i++) {
                delete (*l)[i];
            }
            l->Free();
        }
        for (int i = 0; i < GeneralPen::Pens.Count(); i++) {
            delete GeneralPen::Pens[i];
        }
        GeneralPen::Pens.Free();
        GeneralPen::SelectedShapes.Free();
        GeneralPen::RadialShapes.Swap(SavedShapes);
        GeneralPen::Strips.Swap(SavedStrips);
        GeneralPen::Pens.Swap(SavedPens);
        GeneralPen::SelectedShapes.Swap(SavedSelection);
        GeneralPen::CurrentShapePtr = SavedShape, GeneralPen::CurrentStripPtr = SavedStrip;
        GeneralPen::CurrentPenPtr = SavedPen;
        GeneralPen::CurrentShape = SavedShapeIndex, GeneralPen::CurrentStrip = SavedStripIndex;
        GeneralPen::CurrentPen = SavedPenIndex;
        TransMtl.UVMatrix = SavedUV;
        GeneralPen::MappingType = SavedMapping;
        PutPen(Saved);
        // Takes back injected services such as the fill tool, whose lambda belongs to a single
        // test.
        OptionServices::ResetAll();
        comms::cIO::SetDefaultSourceWriteFolder(nullptr);
    }
    static bool Active(int i) {
        BasicPenShape *s = GeneralPen::RadialShapes[i];
        // The two test classes share no common Active member, so the pattern type is tried first.
        // The static cast below then holds, because SetUp puts only these two types in the list.
        if (auto *p = dynamic_cast<IdPattern *>(s)) {
            return p->Active;
        }
        return static_cast<IdShape *>(s)->Active;
    }
    static std::vector<int> Selected() {
        // Copied into a vector so that a whole selection, order included, can be compared with one
        // expectation.
        std::vector<int> v;
        for (int i = 0; i < GeneralPen::SelectedShapes.Count(); i++) {
            v.push_back(GeneralPen::SelectedShapes[i]);
        }
        return v;
    }
    // A preset with every switch off.
    static OnePreset *Quiet() {
        OnePreset *p = new OnePreset;
        // StoreColors is not named here: the switch test relies on its being off in a new preset.
        p->Sets.StorePenShape = p->Sets.StoreStrip = p->Sets.StoreRadius = p->Sets.StoreDepth = false;
        p->Sets.StoreFocal = p->Sets.StoreSmooth = p->Sets.StoreOpacity = p->Sets.StoreSpecular = false;
        p->Sets.StoreSpeclOpacity = p->Sets.StoreMaterial = false;
        return p;
    }
    std::string Text(const std::string &Rel) { return pelmtest::ReadFile(Dir.File(Rel)); }

    pelmtest::TempDir Dir;
    DynArray<BasicPenShape *> SavedShapes, SavedStrips;
    DynArray<OnePenStyle *> SavedPens;
    DynArray<int> SavedSelection;
    PenValues Saved{};
    BasicPenShape *SavedShape = nullptr, *SavedStrip = nullptr;
    OnePenStyle *SavedPen = nullptr;
    int SavedShapeIndex = 0, SavedStripIndex = 0, SavedPenIndex = 0, SavedMapping = 0, SavedCounter = 1;
    comms::cMat4 SavedUV = comms::cMat4::Zero;
    PresetsSettings SavedSwitches;
    bool SavedFocal = false, SavedFalloff = true;
};

TEST(PresetColors, PackAndUnpack) {
    const float Green[4] = {0.25f, 0.8f, 0.25f, 1};
    // The first component goes into the lowest byte and alpha into the highest. 0.25 * 255 = 63.75
    // rounds to 64 (0x40), 0.8 * 255 = 204 (0xCC) and 1 gives 0xFF.
    EXPECT_EQ(PackPresetColor(Green), 0xFF40CC40u);
    const float Range[4] = {0, 1, 0.5f, 0.001f};
    // 0.5 * 255 = 127.5 goes up to 128 (0x80), while 0.001 * 255 = 0.255 goes down to 0.
    EXPECT_EQ(PackPresetColor(Range), 0x0080FF00u) << "each component rounded to the nearest byte";
    float Back[4];
    UnpackPresetColor(0xFF40CC40u, Back);
    // Packing loses precision: 0.25 comes back as 64 / 255, about 0.251. Packing that value again
    // gives the same bytes, so repeated saving does not make a colour drift.
    EXPECT_FLOAT_EQ(Back[0], 64.0f / 255);
    EXPECT_FLOAT_EQ(Back[1], 0.8f);
    EXPECT_FLOAT_EQ(Back[3], 1.0f);
    EXPECT_EQ(PackPresetColor(Back), 0xFF40CC40u);
}

// Two presets, the second with three random pens, byte for byte; read back, every member
// equal (the rewrite gives the same bytes) and the previews found again.
TEST_F(Presets, GoldenFileReadsBackMemberEqual) {
    const std::string Golden = pelmtest::SourceDir() + "/tests/app/options/golden/Presets.xml";
    // These values are sums of powers of two, which a float holds exactly, so the comparisons
    // after reading need no tolerance.
    GeneralPen::PenRadius = 12.5f, GeneralPen::DeepDegree = 0.75f, GeneralPen::SmoothDegree = 0.5f;
    GeneralPen::FocalShift = -0.25f, GeneralPen::Falloff = 0.125f, GeneralPen::ColorOpacity = 0.5f;
    GeneralPen::SpecularDegree = 0.25f, GeneralPen::SpecularOpacity = 1;
    GeneralPen::Color = comms::cVec4(0.25f, 0.8f, 0.25f, 1), GeneralPen::Color2 = comms::cVec4(0, 0, 1, 1);
    GeneralPen::EnableColor = 1;
    GeneralPen::CurrentShape = 7, GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[7];
    GeneralPen::CurrentStrip = 1, GeneralPen::CurrentStripPtr = GeneralPen::Strips[1];
    GeneralPen::CurrentPen = 2, GeneralPen::CurrentPenPtr = GeneralPen::Pens[2];
    TransMtl.UVMatrix = comms::cMat4::Zero;
    TransMtl.UVMatrix.m[0][0] = 2, TransMtl.UVMatrix.m[1][1] = 3, TransMtl.UVMatrix.m[3][2] = 0.5f;
    GeneralPen::MappingType = 1;
    PresetsManager::Counter = 1;
    PrManager.AddPreset();
    // The selection is filled only after the first preset was added, so only the second carries
    // random pens. The order 1, 6, 3 is deliberately not sorted, to show that the file keeps it.
    for (int k : {1, 6, 3}) {
        GeneralPen::SelectedShapes.Add(k);
    }
    GeneralPen::FocalShift = 0.5f;
    PrManager.AddPreset();
    ASSERT_EQ(PrManager.Presets.Count(), 2);
    // A new preset goes to the front, so the one added last is at index 0.
    EXPECT_STREQ(PrManager.Presets[0]->Name.cpchar(), "Preset #2");
    EXPECT_EQ(PrManager.Presets[0]->RPens.Count(), 3);
    // No save is called here: AddPreset has already written the file.
    const std::string Written = Text("Presets.xml");
    // When the golden file is being rewritten the test stops as skipped, so such a run does not
    // count as a passed comparison.
    if (std::getenv("PELM_WRITE_GOLDEN") != nullptr) {
        pelmtest::WriteFile(Golden, Written);
        GTEST_SKIP() << "golden file written";
    }
    EXPECT_EQ(Written, pelmtest::ReadFile(Golden));

    PrManager.Presets.DeleteAll();
    // What is loaded is the golden text itself, so reading is tested against the stored form even
    // if writing has changed.
    pelmtest::WriteFile(Dir.File("Presets.xml"), pelmtest::ReadFile(Golden));
    ASSERT_TRUE(PrManager.LoadPresets("Presets.xml", true));
    ASSERT_EQ(PrManager.Presets.Count(), 2);
    OnePreset *p = PrManager.Presets[0];
    EXPECT_STREQ(p->ShapeName.cpchar(), "pens/stone.png");
    EXPECT_STREQ(p->StripName.cpchar(), "strips/rope.png");
    // The previews are looked up by name in the present lists: "pens/stone.png" is shape 7 with
    // 201, the rope strip has 300 and material 2 has 402.
    EXPECT_EQ(p->ShapePreview, 201);
    EXPECT_EQ(p->StripPreview, 300);
    EXPECT_EQ(p->MtlTexture, 402);
    ASSERT_EQ(p->RPens.Count(), 3);
    EXPECT_STREQ(p->RPens[0]->Name.cpchar(), "#1");
    EXPECT_STREQ(p->RPens[1]->Name.cpchar(), "pens/leaf.png");
    EXPECT_EQ(p->RPens[1]->PreviewTexture, 200);
    EXPECT_EQ(p->Color, 0xFF40CC40u);
    EXPECT_EQ(p->Focal, 0.5f);
    EXPECT_EQ(p->M[3][2], 0.5f);
    EXPECT_EQ(PrManager.Presets[1]->RPens.Count(), 0);
    // Saving again and comparing the bytes covers every stored member, including those without a
    // check of their own above.
    ASSERT_TRUE(PrManager.SavePresets(Dir.File("again.preset").c_str()));
    EXPECT_EQ(Text("again.preset"), Written);
}

// One switch at a time: each changes only its own members.
TEST_F(Presets, EachSwitchAppliesOnlyItsMembers) {
    // Each float here differs from the value given to the preset below, so an applied member
    // always shows up as a change.
    const PenValues A{1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, comms::cVec4(0, 0, 0, 1), comms::cVec4(1, 1, 1, 1), 1};
    struct Row {
        // A pointer to member lets each row name its switch, and Changes below names the pen
        // values in the same way, so one loop serves all rows.
        bool PresetsSettings::*Switch;
        // The grouping is not the one the names suggest: StoreDepth brings back the smoothing as
        // well, StoreFocal also the falloff, and StoreSmooth alone changes nothing.
        std::vector<float PenValues::*> Changes;
        bool Colors;
    } Rows[] = {
        {&PresetsSettings::StoreRadius, {&PenValues::Radius}, false},
        {&PresetsSettings::StoreDepth, {&PenValues::Depth, &PenValues::Smooth}, false},
        {&PresetsSettings::StoreFocal, {&PenValues::Focal, &PenValues::Falloff}, false},
        {&PresetsSettings::StoreSmooth, {}, false},
        {&PresetsSettings::StoreColors, {}, true},
        {&PresetsSettings::StoreOpacity, {&PenValues::Opacity}, false},
        {&PresetsSettings::StoreSpecular, {&PenValues::Specular}, false},
        {&PresetsSettings::StoreSpeclOpacity, {&PenValues::SpecOpacity}, false},
        {&PresetsSettings::StoreCurrentTool, {}, false},
        {&PresetsSettings::StorePenSettings, {}, false},
    };
    for (const Row &r : Rows) {
        PutPen(A);
        OnePreset *p = Quiet();
        p->Sets.*r.Switch = true;
        p->Radius = 9, p->Depth = 0.9f, p->Smooth = 0.8f, p->Focal = 0.7f, p->Falloff = 0.6f;
        p->Opacity = 0.25f, p->Specular = 0.35f, p->SpecOpacity = 0.45f;
        // Color unpacks to full x and full alpha. Color2 has z = 1 and an alpha of 0x80 / 255,
        // about 0.5. Both differ from A, and IgnoreColor must turn EnableColor to 0.
        p->Color = 0xFF0000FFu, p->Color2 = 0x80FF0000u, p->IgnoreColor = true;
        PresetsManager::ActivatePreset(p);
        const PenValues B = TakePen();
        for (float PenValues::*m : {&PenValues::Radius, &PenValues::Depth, &PenValues::Smooth, &PenValues::Focal,
                                    &PenValues::Falloff, &PenValues::Opacity, &PenValues::Specular,
                                    &PenValues::SpecOpacity}) {
            bool Changed = false;
            for (float PenValues::*c : r.Changes) {
                Changed = Changed || c == m;
            }
            // Each member is checked both ways: a listed one must change and one not listed must
            // stay. The row number is the distance from the start of the array.
            EXPECT_EQ(B.*m != A.*m, Changed) << "switch row " << (&r - Rows);
        }
        EXPECT_EQ(B.EnableColor == 0, r.Colors);
        EXPECT_EQ(B.Color.x == 1.0f && B.Color2.z == 1.0f && B.Color2.w != 1.0f, r.Colors);
        EXPECT_EQ(GeneralPen::CurrentShape, 0) << "no shape switch";
        delete p;
    }
    // Without the falloff option the falloff is 0 whatever the switches.
    PutPen(A);
    // The option is applied even by a preset whose switches are all off, so the falloff falls to 0
    // while the focal shift keeps its value.
    AppOptions::ShowFalloff = false;
    OnePreset *p = Quiet();
    PresetsManager::ActivatePreset(p);
    EXPECT_EQ(GeneralPen::Falloff, 0);
    EXPECT_EQ(GeneralPen::FocalShift, A.Focal);
    AppOptions::ShowFocalShift = false;
    PresetsManager::ActivatePreset(p);
    EXPECT_EQ(GeneralPen::FocalShift, 0);
    delete p;
}

// Shape names and the shapes they make current.
TEST_F(Presets, ShapeNamesActivateTheirShapes) {
    struct Row {
        std::vector<const char *> Random;
        const char *Shape;
        // With random pens the last one found becomes current and Shape is passed over: "#1",
        // "pens/stone.png", "#4" with Shape "#2" ends at 4. If none is found the result is shape
        // 0, not Shape.
        int Current;
        std::vector<int> Selection;
        const char *Why;
    } Rows[] = {
        {{}, "#3", 3, {}, "a built-in shape by its index, nothing selected"},
        {{}, "pens/leaf.png", 6, {}, "a pattern pen by its path"},
        {{}, "#99", 0, {}, "an index past the list: the first shape"},
        {{}, "PENS/LEAF.png", 0, {}, "paths compare case-sensitively"},
        {{}, "pens/deleted.png", 0, {}, "a deleted pen leaves the first shape current"},
        {{"#1", "pens/stone.png", "#4"}, "#2", 4, {1, 7, 4}, "the random list is rebuilt in order"},
        {{"#2", "#5"}, "#0", 5, {2, 5}, "the shape current before is selected too"},
        {{"#77"}, "#2", 0, {}, "a random list of gone shapes: the first shape"},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Why);
        // Every row starts from shape 2, so falling back to shape 0 is a visible change and not
        // the state left by the row before.
        GeneralPen::CurrentShape = 2, GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[2];
        // A leftover selection that each activation must clear; no row expects the 3 in its
        // result.
        GeneralPen::SelectedShapes.Add(3);
        OnePreset *p = Quiet();
        p->Sets.StorePenShape = true;
        p->ShapeName.Assign(r.Shape);
        for (const char *n : r.Random) {
            OneRandomPen *e = new OneRandomPen;
            e->Name.Assign(n);
            p->RPens.Add(e);
        }
        PresetsManager::ActivatePreset(p);
        EXPECT_EQ(GeneralPen::CurrentShape, r.Current);
        ASSERT_EQ(GeneralPen::CurrentShapePtr, GeneralPen::RadialShapes[r.Current]);
        EXPECT_TRUE(Active(r.Current)) << "the current shape is active";
        EXPECT_EQ(Selected(), r.Selection);
        for (int k : r.Selection) {
            EXPECT_TRUE(Active(k));
        }
        delete p;
    }
    _str Name;
    // The last argument allows the index form. Without it a built-in shape has no name and gives
    // an empty text, while a pattern pen gives its path either way.
    GetShapeName(GeneralPen::RadialShapes[4], Name, true);
    EXPECT_STREQ(Name.cpchar(), "#4");
    GetShapeName(GeneralPen::RadialShapes[4], Name, false);
    EXPECT_STREQ(Name.cpchar(), "");
    GetShapeName(GeneralPen::RadialShapes[7], Name, false);
    EXPECT_STREQ(Name.cpchar(), "pens/stone.png");
    EXPECT_EQ(GetPenPreview("#5"), 105);
    // The whole text after the number sign has to be a number. Reading just the leading digits
    // would find shape 6 here.
    EXPECT_EQ(GetPenPreview("#6x"), -1);
    EXPECT_EQ(GetPenPreview(""), -1);
    EXPECT_EQ(GetPenPreview("PENS/STONE.png"), -1) << "read from the file, which is missing";
    EXPECT_EQ(GetStripPreview("strips/rope.png"), 300);
    EXPECT_EQ(GetStripPreview("#1"), -1) << "strips have no index form";
}

// Strips: a named strip, else strip 0; and a new preset of strip 0 has no strip preview.
TEST_F(Presets, StripsByNameElseTheFirst) {
    ActivateStrip("strips/rope.png");
    EXPECT_EQ(GeneralPen::CurrentStrip, 1);
    OnePreset p;
    PresetsManager::CreatePreset(&p);
    EXPECT_EQ(p.StripPreview, 300);
    ActivateStrip("strips/gone.png");
    EXPECT_EQ(GeneralPen::CurrentStrip, 0);
    EXPECT_EQ(GeneralPen::CurrentStripPtr, GeneralPen::Strips[0]);
    // The same preset object is filled a second time, so the preview and name of the rope strip
    // must be overwritten and not left standing.
    PresetsManager::CreatePreset(&p);
    EXPECT_EQ(p.StripPreview, -1);
    EXPECT_STREQ(p.StripName.cpchar(), "");
}

// The material is found again by its preview texture after the list changed order.
TEST_F(Presets, MaterialFoundAgainAfterReordering) {
    GeneralPen::CurrentPen = 1, GeneralPen::CurrentPenPtr = GeneralPen::Pens[1];
    OnePreset *p = new OnePreset;
    PresetsManager::CreatePreset(p);
    p->Sets.StoreMaterial = true;
    EXPECT_EQ(p->MtlIndex, 1);
    EXPECT_EQ(p->MtlTexture, 401);
    // Only a preset with a stored texture path is matched by preview texture; an empty path makes
    // the index count, as the end of this test shows.
    p->MtlPreviewTexture.Assign("materials/bark.png"); // a texture path was stored
    // After the swap texture 401 is at index 2 while the preset still says index 1. Going by the
    // index would pick the material with 402.
    std::swap(GeneralPen::Pens[1], GeneralPen::Pens[2]);
    GeneralPen::CurrentPen = 0, GeneralPen::CurrentPenPtr = GeneralPen::Pens[0];
    p->M[0][1] = 4;
    p->MappingType = 1;
    PresetsManager::ActivatePreset(p);
    EXPECT_EQ(GeneralPen::CurrentPen, 2);
    EXPECT_EQ(GeneralPen::CurrentPenPtr->PreviewTexture, 401);
    EXPECT_EQ(TransMtl.UVMatrix.m[0][1], 4);
    EXPECT_EQ(GeneralPen::MappingType, 1);
    // Without a stored texture path the index counts; one outside the list changes nothing.
    p->MtlPreviewTexture.Assign("");
    // The list has three materials, so 9 is out of range. The current material must stay at 2 and
    // not fall back to the first, unlike shapes and strips.
    p->MtlIndex = 9;
    PresetsManager::ActivatePreset(p);
    EXPECT_EQ(GeneralPen::CurrentPen, 2);
    delete p;
}

// Start-up replaces the list, an import puts the file's presets first; the first preset of a
// run is "Preset #1" even beside older presets of that name; a damaged "Presets.xml" is kept.
TEST_F(Presets, LoadingReplacesOrPutsFirst) {
    PresetsManager::Counter = 1;
    PrManager.AddPreset();
    PrManager.AddPreset();
    ASSERT_TRUE(PrManager.SavePresets(Dir.File("two.preset").c_str()));
    // "Presets.xml" was written by the two AddPreset calls, and the flag true makes the load
    // replace the list, so the count stays 2 and does not become 4.
    ASSERT_TRUE(PrManager.LoadPresets("Presets.xml", true));
    ASSERT_EQ(PrManager.Presets.Count(), 2);
    PrManager.Presets[0]->Name.Assign("Mine");
    PrManager.Presets.DelElement(1);
    // The imported presets keep their order from the file and stand before "Mine". An import
    // neither merges nor renames presets, so equal names can occur.
    ASSERT_TRUE(PrManager.LoadPresets(Dir.File("two.preset").c_str(), false));
    std::vector<std::string> Names;
    for (int i = 0; i < PrManager.Presets.Count(); i++) {
        Names.push_back(PrManager.Presets[i]->Name.cpchar());
    }
    EXPECT_EQ(Names, (std::vector<std::string>{"Preset #2", "Preset #1", "Mine"}));
    EXPECT_FALSE(PrManager.LoadPresets(Dir.File("missing.preset").c_str(), false));
    EXPECT_EQ(PrManager.Presets.Count(), 3) << "a file that does not read keeps the list";

    PresetsManager::Counter = 1; // a new run
    PrManager.AddPreset();
    EXPECT_STREQ(PrManager.Presets[0]->Name.cpchar(), "Preset #1");

    // Each damaged file is kept under a name of its own: a later one never replaces an earlier.
    const struct {
        std::string Bytes;
        const char *Kept;
    } Rows[] = {
        {"<PresetsManager><Presets><OnePreset><Name>kept", "Presets.damaged.xml"},
        {"<OtherRoot></OtherRoot>", "Presets.damaged.2.xml"},
        {"<PresetsManager><Presets><OnePreset><Name>third", "Presets.damaged.3.xml"},
    };
    for (const auto &r : Rows) {
        pelmtest::WriteFile(Dir.File("Presets.xml"), r.Bytes);
        EXPECT_FALSE(PrManager.LoadPresets("Presets.xml", true));
        // At start-up a damaged file leaves an empty list, whereas the failed import above left
        // the existing presets alone.
        EXPECT_EQ(PrManager.Presets.Count(), 0);
        EXPECT_EQ(Text(r.Kept), r.Bytes) << "kept beside";
        // This save creates a new "Presets.xml". Had the damaged one not been put aside under
        // another name, its contents would be lost here.
        PrManager.AddPreset();
        EXPECT_EQ(Text(r.Kept), r.Bytes) << "the next save leaves it";
    }
    // A second pass once all three files have been handled, since the check inside the loop cannot
    // see what later rows do to earlier copies.
    for (const auto &r : Rows) {
        EXPECT_EQ(Text(r.Kept), r.Bytes) << r.Kept << " outlives the later damaged files";
    }
}

// The fill tool's settings travel as text under StoreFillPattern.
TEST_F(Presets, FillSettingsTravelAsText) {
    static PresetsSettings Fill; // any reflected object stands for the fill tool
    // The lambda captures nothing, so Fill has to be static. TearDown takes the service back.
    OptionServices::FillTool = [] { return static_cast<BaseClass *>(&Fill); };
    Fill.StoreDepth = false;
    AppOptions::PresSets.StoreFillPattern = true;
    OnePreset p;
    PresetsManager::CreatePreset(&p);
    EXPECT_NE(std::string(p.Filler.cpchar()).find("<StoreDepth>false</StoreDepth>"), std::string::npos);
    Fill.StoreDepth = true;
    // Both switches now differ from the stored text, so activation must restore each of them for
    // the checks below to pass.
    Fill.StoreColors = true;
    p.Sets.StorePenShape = false;
    PresetsManager::ActivatePreset(&p);
    EXPECT_FALSE(Fill.StoreDepth);
    EXPECT_FALSE(Fill.StoreColors);
    // With the switch off, a preset that is filled again must lose its old filler text, or it
    // would go on changing the fill tool.
    AppOptions::PresSets.StoreFillPattern = false;
    PresetsManager::CreatePreset(&p);
    EXPECT_STREQ(p.Filler.cpchar(), "");
}

// Tool presets: a switch between two tools keeps each tool's radius; with the pen shape
// option off a tool's preset leaves the shape; nothing happens without a loaded shape.
TEST_F(Presets, ToolPresetsKeepEachToolsBrush) {
    // The fixture does not save this option, so the test keeps it and puts it back in its last
    // line.
    const bool SavedShapeOpt = AppOptions::StorePenShapeForTools;
    AppOptions::StorePenShapeForTools = true;
    AppOptions::ToolPresets.DeleteAll();
    GeneralPen::PenRadius = 10;
    AppOptions::StoreToolPreset("StdPen");
    // No preset named "Airbrush" exists yet; the first one is stored three lines below, with
    // radius 30 and shape 4.
    AppOptions::ActivateToolPreset("Airbrush");
    GeneralPen::PenRadius = 30;
    GeneralPen::CurrentShape = 4, GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[4];
    AppOptions::StoreToolPreset("Airbrush");
    AppOptions::ActivateToolPreset("StdPen");
    EXPECT_EQ(GeneralPen::PenRadius, 10);
    EXPECT_EQ(GeneralPen::CurrentShape, 0);
    // Storing under a known name updates that preset instead of adding another, which is why the
    // count below is 2 after three stores.
    AppOptions::StoreToolPreset("StdPen");
    AppOptions::ActivateToolPreset("Airbrush");
    EXPECT_EQ(GeneralPen::PenRadius, 30);
    EXPECT_EQ(GeneralPen::CurrentShape, 4);
    ASSERT_EQ(AppOptions::ToolPresets.Count(), 2);
    EXPECT_FALSE(AppOptions::ToolPresets[0]->Sets.StoreColors);
    EXPECT_FALSE(AppOptions::ToolPresets[0]->Sets.StoreMaterial);

    AppOptions::StorePenShapeForTools = false;
    // Shape 6 belongs to neither tool's preset, so a shape change made by the activation would be
    // noticed, while the radius still goes from 30 back to 10.
    GeneralPen::CurrentShape = 6, GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[6];
    AppOptions::ActivateToolPreset("StdPen");
    EXPECT_EQ(GeneralPen::CurrentShape, 6) << "the shape stays";
    EXPECT_EQ(GeneralPen::PenRadius, 10);

    // Without a current shape neither call may do anything: the radius stays 50 instead of
    // becoming 30, and no preset "New" is added.
    GeneralPen::CurrentShapePtr = nullptr;
    GeneralPen::PenRadius = 50;
    AppOptions::ActivateToolPreset("Airbrush");
    AppOptions::StoreToolPreset("New");
    EXPECT_EQ(GeneralPen::PenRadius, 50);
    EXPECT_EQ(AppOptions::ToolPresets.Count(), 2);
    AppOptions::StorePenShapeForTools = SavedShapeOpt;
}

// A camera shortcut's preset leaves the manager's list as it was and, applied later, brings
// back the material only.
TEST_F(Presets, ShortcutPresetCarriesTheMaterialOnly) {
    PrManager.AddPreset();
    GeneralPen::CurrentPen = 2, GeneralPen::CurrentPenPtr = GeneralPen::Pens[2];
    GeneralPen::PenRadius = 12;
    // The preset comes back without a parent and outside the manager's list, so the caller owns it
    // and deletes it at the end.
    OnePreset *p = TakeShortcutPreset();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PrManager.Presets.Count(), 1) << "taken out of the list again";
    EXPECT_EQ(p->GetParent(), nullptr);
    const PresetsSettings &s = p->Sets;
    const bool Others[] = {s.StorePenShape, s.StorePenSettings, s.StoreStrip,     s.StoreRadius,
                           s.StoreDepth,    s.StoreFocal,       s.StoreSmooth,    s.StoreColors,
                           s.StoreOpacity,  s.StoreSpecular,    s.StoreSpeclOpacity, s.StoreFillPattern};
    for (bool b : Others) {
        EXPECT_FALSE(b);
    }
    EXPECT_TRUE(s.StoreMaterial);
    GeneralPen::CurrentPen = 0, GeneralPen::CurrentPenPtr = GeneralPen::Pens[0];
    GeneralPen::PenRadius = 3;
    BaseClass Owner;
    // Gives the preset an owner, as a shortcut that holds it would. Applying must leave both this
    // parent and the manager's list as they were.
    p->SetParent(&Owner);
    ApplyShortcutPreset(p);
    EXPECT_EQ(GeneralPen::CurrentPen, 2) << "the material is back";
    EXPECT_EQ(GeneralPen::PenRadius, 3) << "the radius is not";
    EXPECT_EQ(PrManager.Presets.Count(), 1);
    EXPECT_EQ(p->GetParent(), &Owner);
    delete p;
}

} // namespace
