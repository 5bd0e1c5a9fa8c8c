// The layout of the tool parameter strip: extendable widgets share the free width, auto-size
// sliders fit their caption, the last widget takes a small remainder, hotkeys are refreshed.
#include "tests/app/tools/ToolTestUtil.h"

#include "app/render/IRenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/ComboBox.h"
#include "app/ui/SimpleSlider.h"

using tooltest::g_Log;

namespace {

// The tests fill a strip with child widgets of these kinds, run ResizeToolset and compare the
// places, widths and logged service calls with a table. MakeWidget turns a kind into a widget
// owned by the caller, and the Strip fixture hands the strip to the layout through the Toolset
// service. HiddenCombo and DeadCombo are combo boxes with one flag changed, so that flag alone
// decides that they do not stretch.
enum Kind { Fixed, Combo, Slider, AutoSlider, HiddenCombo, DeadCombo };

BaseWidget *MakeWidget(Kind k) {
    BaseWidget *w = nullptr;
    switch (k) {
    case Fixed: w = new BaseWidget; break;
    case Combo:
    case HiddenCombo:
    case DeadCombo: w = new ComboBox; break;
    case Slider:
    case AutoSlider: {
        SimpleSlider *s = new SimpleSlider;
        s->AutoSizeEnabled = k == AutoSlider;
        w = s;
        break;
    }
    }
    w->Flags |= WidgetVisible;
    if (k == HiddenCombo) {
        w->Flags &= ~uint32_t(WidgetVisible);
    }
    if (k == DeadCombo) {
        w->Flags |= 1;
    }
    return w;
}

// Kept at file scope, so the lambda given to Toolset can read it without a capture.
BaseWidget *g_Strip = nullptr;

class Strip : public tooltest::ToolFixture {
protected:
    // The base SetUp comes first: it resets the services and would wipe the recording ones and
    // Toolset if it ran later.
    void SetUp() override {
        ToolFixture::SetUp();
        RecordServices();
        // The rows overwrite InitVP, which the base fixture does not put back.
        SavedVP = InitVP;
        g_Strip = new BaseWidget;
        cTool_Services::Toolset = [] { return g_Strip; };
    }
    void TearDown() override {
        delete g_Strip;
        g_Strip = nullptr;
        InitVP = SavedVP;
        ToolFixture::TearDown();
    }
    Rct SavedVP{};
};

TEST_F(Strip, ResizeToolset) {
    struct Child {
        Kind What;
        float Width;
        float WantX, WantWidth;
    };
    // In "the free width shared", 400 less three widgets of 100 leaves 100, or 50 for each of two
    // combos. With a strip of 660, 260 is free; each combo's 130 is cut to 100, the widgets end at
    // 600, and the last one takes the remaining 60.
    struct Row {
        const char *Why;
        float W;
        std::vector<Child> Children;
    } Rows[] = {
        {"the share is capped at 100",
         1000,
         {{Fixed, 100, 0, 100}, {Combo, 100, 100, 200}, {Slider, 100, 300, 200}}},
        {"the free width shared",
         400,
         {{Combo, 100, 0, 150}, {Fixed, 100, 150, 100}, {Combo, 100, 250, 150}}},
        {"a strip too wide shrinks its extendable widgets",
         250,
         {{Combo, 100, 0, 75}, {Fixed, 100, 75, 100}, {Combo, 100, 175, 75}}},
        {"a remainder under 80 goes to the last widget, fixed or not",
         660,
         {{Fixed, 100, 0, 100}, {Combo, 100, 100, 200}, {Combo, 100, 300, 200}, {Fixed, 100, 500, 160}}},
        {"an auto-size slider fits its caption and moves the ones after it",
         1000,
         {{AutoSlider, 100, 0, 58}, {Fixed, 100, 58, 100}}},
        {"hidden and dead widgets are not stretched",
         1000,
         {{HiddenCombo, 100, 0, 100}, {DeadCombo, 100, 100, 100}, {Combo, 100, 200, 200}, {Fixed, 100, 400, 100}}},
        {"a strip of fixed widgets is unchanged", 300, {{Fixed, 100, 0, 100}, {Fixed, 100, 100, 100}}},
    };
    for (const Row &r : Rows) {
        g_Strip->SubWidgets.Clear();
        InitVP = Rct{0, 0, r.W, 600};
        float x = 0;
        for (const Child &c : r.Children) {
            BaseWidget *w = MakeWidget(c.What);
            w->X = x, w->Width = c.Width;
            x += c.Width;
            g_Strip->AddSubWidget(w);
        }
        // Without this the refresh logged by the row before would still be there, and the
        // comparison with a single entry would fail.
        g_Log.clear();
        ResizeToolset();
        ASSERT_EQ(g_Strip->SubWidgets.Count(), int(r.Children.size()));
        for (int i = 0; i < g_Strip->SubWidgets.Count(); i++) {
            EXPECT_EQ(g_Strip->SubWidgets[i]->X, r.Children[i].WantX) << r.Why << ", widget " << i;
            EXPECT_EQ(g_Strip->SubWidgets[i]->Width, r.Children[i].WantWidth) << r.Why << ", widget " << i;
        }
        EXPECT_EQ(g_Log, std::vector<std::string>{"RefreshHotkeys"}) << r.Why;
        for (int i = 0; i < g_Strip->SubWidgets.Count(); i++) {
            delete g_Strip->SubWidgets[i];
        }
    }
    // The children are already deleted, so no pointer to them may stay in the strip when TearDown
    // deletes it.
    g_Strip->SubWidgets.Clear();
}

TEST_F(Strip, WithoutAStripOnlyTheHotkeysAreRefreshed) {
    // The cast makes the lambda return BaseWidget *; a bare nullptr would make it return
    // nullptr_t.
    cTool_Services::Toolset = [] { return (BaseWidget *)nullptr; };
    ResizeToolset();
    EXPECT_EQ(g_Log, std::vector<std::string>{"RefreshHotkeys"});
}

TEST_F(Strip, ExtendableWidgets) {
    struct Row {
        Kind What;
        bool Want;
    } Rows[] = {{Combo, true}, {Slider, true}, {AutoSlider, true}, {Fixed, false}, {HiddenCombo, false},
                {DeadCombo, false}};
    for (const Row &r : Rows) {
        BaseWidget *w = MakeWidget(r.What);
        EXPECT_EQ(extendableW(w), r.Want) << int(r.What);
        delete w;
    }
    EXPECT_FALSE(extendableW(nullptr));
}

} // namespace
