// The reflected engine records: a transform's stored form, gizmos and enabled members, the
// sampler state's text and loading, and the image file's texture and description.
#include "comms/class/cClassList.h"
#include "comms/core/cIO.h"
#include "comms/explorer/cClassExplorer.h"
#include "comms/explorer/cImageSwatchFile.h"
#include "comms/explorer/cSamplerState.h"
#include "comms/explorer/cTransform.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageIO.h"
#include "comms/render/cMoveTool.h"
#include "comms/render/cRender.h"
#include "comms/render/cRotateTool.h"
#include "comms/render/cScaleTool.h"
#include "comms/widgets/cWidgets.h"
#include "tests/support/OffscreenApp.h"

#include <gtest/gtest.h>

#include <string>

using namespace comms;

namespace {

// Skips the null slots a layer can hold, so the result is the number of widgets and not the length
// of the list. The tests take it before and after and compare the difference, because the program
// may already have widgets of its own on the layer.
int LayerCount(int Layer) {
    int n = 0;
    for (int i = 0; i < cWidgets::s_Layers[Layer].Count(); i++) {
        n += cWidgets::s_Layers[Layer][i] != nullptr ? 1 : 0;
    }
    return n;
}

// Uses EXPECT because a fatal ASSERT needs a function that returns void. A failed write is
// therefore reported but does not stop the calling test.
std::string Saved(cClass &Object) {
    cStr Text;
    EXPECT_TRUE(Object.WriteToString(&Text));
    return Text.ToCharPtr();
}

} // namespace

TEST(Transform, ShortFormKeepsOnlyChangedMembers) {
    cClassExplorer::Init();
    cTransform t;
    const std::string Fresh = Saved(t);
    for (const char *Member : {"Scale", "Rotate", "Translate", "ShowManipulator", "ObjectSpace"}) {
        EXPECT_EQ(Fresh.find(Member), std::string::npos) << Member << " in " << Fresh;
    }
    t.Scale.x = 2;
    const std::string One = Saved(t);
    EXPECT_NE(One.find("Scale"), std::string::npos) << One;
    EXPECT_EQ(One.find("Rotate"), std::string::npos) << One;

    // Reads into a second, untouched transform, so the 2 in x can only have come from the text,
    // while y and z must end at 1.
    cTransform Back;
    ASSERT_TRUE(Back.ReadFromString(cStr(One.c_str())));
    EXPECT_EQ(Back.Scale, cVec3(2, 1, 1));
}

// The matrices multiply left to right and the translation sits in row 3, so the product reads in
// the order the steps are applied. Were the translation applied before the scale, the 5 would be
// multiplied by 2 on its way into the matrix.
TEST(Transform, MatrixScalesRotatesThenTranslates) {
    cClassExplorer::Init();
    cTransform t;
    t.Scale = cVec3(2, 2, 2);
    t.Rotate = cAngles(0, 90, 0);
    t.Translate = cVec3(5, 0, 0);
    const cMat4 m = t.ToMat4();
    EXPECT_EQ(m, cMat4::Scaling(t.Scale) * t.Rotate.ToMat4() * cMat4::Translation(t.Translate));
    EXPECT_FLOAT_EQ(m.m[3][0], 5.0f) << "translation last, unscaled";

    t.SetParentTransform(cMat4::Scaling(0.0f));
    EXPECT_EQ(t.m_ParentInverse, cMat4::Identity) << "a singular parent has the identity as inverse";
    t.SetParentTransform(cMat4::Translation(1, 2, 3));
    EXPECT_EQ(t.m_ParentInverse, cMat4::Translation(-1, -2, -3));
}

// OnProcess is what creates and releases the tools, so it is called by hand after each change of
// ShowManipulator. Universal adds three widgets to layer 1. Narrowing to Move must null the other
// two pointers and also switch the surviving move tool out of its combined look.
TEST(Transform, GizmosFollowTheManipulator) {
    pelmtest::OffscreenApp App;
    ASSERT_TRUE(App.IsUp());
    const int Before = LayerCount(1);
    cTransform t;
    t.ObjectSpace = true;
    t.ShowManipulator = cTransform::Universal;
    t.OnProcess();
    ASSERT_NE(t.m_MoveTool, nullptr);
    ASSERT_NE(t.m_RotateTool, nullptr);
    ASSERT_NE(t.m_ScaleTool, nullptr);
    EXPECT_EQ(LayerCount(1), Before + 3) << "on widget layer 1";
    EXPECT_TRUE(t.m_MoveTool->m_LargeCenter);
    EXPECT_TRUE(t.m_RotateTool->m_NoFreeRotation);
    EXPECT_TRUE(t.m_ScaleTool->m_NoAxisLines);
    EXPECT_EQ(t.m_MoveTool->m_RequestedSpace, cSpace::Local);
    // The tool holds the address of the transform's own field, not a copy. A gizmo must therefore
    // never handle input after its transform is freed, which the deletion test further down
    // exercises.
    EXPECT_EQ(t.m_MoveTool->m_Pos, &t.Translate) << "bound to the fields";
    App.Steps(2);

    t.ShowManipulator = cTransform::Move;
    t.OnProcess();
    EXPECT_NE(t.m_MoveTool, nullptr);
    EXPECT_EQ(t.m_RotateTool, nullptr);
    EXPECT_EQ(t.m_ScaleTool, nullptr);
    EXPECT_FALSE(t.m_MoveTool->m_LargeCenter) << "combined mode only for Universal";

    t.ShowManipulator = cTransform::NoManipulator;
    t.OnProcess();
    EXPECT_EQ(t.m_MoveTool, nullptr);
    EXPECT_EQ(LayerCount(1), Before) << "all released";
}

// The table is indexed by the numeric value of ShowManipulator, from 0 to 4, so a new or reordered
// enumerator needs a matching change here.
TEST(Transform, ObjectSpaceOnlyWithMoveOrRotate) {
    cClassExplorer::Init();
    cTransform t;
    const bool Expected[] = {false, true, true, false, true};
    for (int m = 0; m < 5; m++) {
        t.ShowManipulator = m;
        EXPECT_EQ(t.IsEnabled("ObjectSpace"), Expected[m]) << "manipulator " << m;
        EXPECT_TRUE(t.IsEnabled("Scale")) << "other members always";
    }
}

namespace {

// Deletes the list's transforms when a key goes down; events after it in the same frame are
// routed on to the layers below.
class Deleter : public cWidget {
public:
    explicit Deleter(cClassList<cTransform> *List) : m_List(List) {}
    // Codes of 93 and above are declined and leave the list alone. A lower code empties the list,
    // from index 0 for the full element count, and is reported as handled.
    bool OnButtonDown(int Code) override {
        if (Code >= 93) {
            return false;
        }
        m_List->RemoveAt(0, m_List->GetAmountOfElements());
        return true;
    }

private:
    // Borrowed from the test, which keeps the list on its stack. It is read only inside
    // OnButtonDown.
    cClassList<cTransform> *m_List;
};

} // namespace

TEST(Transform, DeletedWithGizmosWhileEventsAreQueued) {
    pelmtest::OffscreenApp App(400, 300);
    ASSERT_TRUE(App.IsUp());
    const int Before = LayerCount(1);
    cClassList<cTransform> List;
    ASSERT_GE(List.ExpandWith("cTransform", &List), 0);
    cTransform *t = static_cast<cTransform *>(List.GetElementPtr(0, &List));
    ASSERT_NE(t, nullptr);
    t->ShowManipulator = cTransform::Universal;
    t->OnProcess();
    ASSERT_EQ(LayerCount(1), Before + 3);
    // The gizmos sit on layer 1 and the deleter on layer 32, so the key gets to the deleter first
    // and the transform is gone before the mouse events are routed down.
    ASSERT_NE(cWidgets::AddWidget(new Deleter(&List), 32), -1);

    // The key deletes the transform; the moves and clicks that follow in the same frame would
    // reach gizmos bound to its freed fields.
    App.KeyDown(SDL_SCANCODE_D);
    for (int i = 0; i < 4; i++) {
        App.MouseMove(200 + i, 150 + i);
        App.MouseDown(200 + i, 150 + i);
        App.MouseUp(200 + i, 150 + i);
    }
    // One Step handles the whole batch. A Step after each event would end the frame between the
    // deletion and the clicks, and the dangerous order would no longer be tested.
    App.Step();
    App.KeyUp(SDL_SCANCODE_D);
    App.Step();
    EXPECT_EQ(List.GetAmountOfElements(), 0);
    EXPECT_EQ(LayerCount(1), Before) << "the gizmos are gone once the frame has ended";
}

TEST(SamplerState, TextAndLoading) {
    cClassExplorer::Init();
    cSamplerState s;
    bool Set = false;
    EXPECT_STREQ(s.ToString(&Set).ToCharPtr(), " (Nearest, Wrap, Wrap, Wrap)");
    EXPECT_TRUE(Set);

    struct Row {
        const char *Filter, *Mode;
        int ExpectedFilter, ExpectedMode;
        const char *Why;
    } Rows[] = {
        {"Trilinear Aniso", "Clamp", 5, 1, "entry names"},
        {"Linaer", "Clmap", 0, 0, "misspelled names load the first entry"},
    };
    for (const Row &r : Rows) {
        cSamplerState Loaded;
        // Filter 3 and s 1 differ from the 0 expected of the misspelled row, so that row shows the
        // load writing the first entry and not merely leaving the fields alone.
        Loaded.Filter = 3;
        Loaded.s = 1;
        const std::string Text = std::string("<cSamplerState><Filter>") + r.Filter + "</Filter><s>" + r.Mode +
                                 "</s></cSamplerState>";
        Loaded.ReadFromString(cStr(Text.c_str()));
        EXPECT_EQ(Loaded.Filter, r.ExpectedFilter) << r.Why;
        EXPECT_EQ(Loaded.s, r.ExpectedMode) << r.Why;
    }
    s.Filter = 1;
    s.t = 1;
    EXPECT_STREQ(s.ToString(&Set).ToCharPtr(), " (Linear, Wrap, Clamp, Wrap)");
}

TEST(ImageSwatchFile, LoadsRenamesAndRefreshes) {
    pelmtest::OffscreenApp App;
    ASSERT_TRUE(App.IsUp());
    pelmtest::TempDir Dir;
    // Eight pixels wide and one high, which is what makes the loaded texture count as 1D in the
    // description.
    cImage Line(cFormat::Rgba8, 8, 1, 1, 1);
    const std::string LinePath = Dir.File("line.png");
    ASSERT_TRUE(SaveImage(LinePath.c_str(), Line));

    cImageSwatchFile f;
    bool Set = false;
    EXPECT_STREQ(f.ToString(&Set).ToCharPtr(), "");
    EXPECT_TRUE(Set);
    // Setting File loads nothing by itself. The next OnProcess notices the new name and fills
    // Image and Info.
    f.File = LinePath.c_str();
    f.OnProcess();
    ASSERT_NE(f.Image, -1);
    EXPECT_STREQ(f.Info.ToCharPtr(), "8, Rgba8, 1D, No mipmaps") << "a 1D texture shows its width only";
    EXPECT_EQ(f.ToString(&Set).ToCharPtr(), " - " + LinePath);

    // Only the letter case changes: the texture stays.
    const int First = f.Image;
    std::string Upper = LinePath;
    // The path ends in the eight characters "line.png", so four characters from size() - 8 are
    // exactly "line". On a case-sensitive file system the new name does not exist, and an attempt
    // to reload it would lose the texture.
    Upper.replace(Upper.size() - 8, 4, "LINE");
    f.File = Upper.c_str();
    f.OnProcess();
    EXPECT_EQ(f.Image, First);

    f.File = LinePath.c_str();
    f.Refresh();
    EXPECT_NE(f.Image, -1) << "reloaded";
    EXPECT_EQ(cRender::GetTextureWidth(f.Image), 8);

    f.File = Dir.File("missing.png").c_str();
    f.OnProcess();
    EXPECT_EQ(f.Image, -1) << "the old texture is freed";
    // The second call checks that the failed state is stable: Image stays -1 and File has been
    // emptied, so there is no name left to try again.
    f.OnProcess();
    EXPECT_EQ(f.Image, -1);
    EXPECT_STREQ(f.File.ToCharPtr(), "") << "a file that cannot be loaded is not retried";
    EXPECT_STREQ(f.Info.ToCharPtr(), "");

    // A cube texture shows width and height.
    const int Nearest = cRender::GetSamplerStateID(cFilter::Nearest, cAddressMode::Clamp, cAddressMode::Clamp,
                                                   cAddressMode::Clamp);
    // The earlier texture is already freed and Image is -1, so overwriting the id loses nothing.
    // Since this texture does not come through File, FillInfo has to be called directly.
    f.Image = cRender::AddRenderTarget(16, 16, cFormat::Rgba8, Nearest, true, 0);
    ASSERT_NE(f.Image, -1);
    f.FillInfo();
    // rfind with position 0 can match only at the very start, so this is a prefix test. The text
    // after "Cube, " is left open.
    EXPECT_EQ(std::string(f.Info.ToCharPtr()).rfind("16 x 16, Rgba8, Cube, ", 0), 0u) << f.Info.ToCharPtr();
}
