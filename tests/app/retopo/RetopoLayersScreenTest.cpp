// The retopology layers window in the running program (offscreen): four layers, the first
// button dropped with the pointer over the lower half of the third, through the widgets' own
// drop routing; the order and every face's layer afterwards, and the window as drawn before
// and after (kept as PNGs).
#include "app/retopo/RetopoLayers.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/ui/BasicWidgets.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/ui/ScreenFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// The working folder as the test program started, before the program moves to its own.
const std::string g_Out = std::filesystem::current_path().string() + "/";

class LayersScreen : public uiscreen::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UV_map_Tool::LastActive = &T;
        ClusteredMesh &M = T.Mesh;
        retopotest::Load(M, retopotest::Grid(4, 1, 1.0f));
        M.Layers[0]->Name.Assign("Head");
        const char *Names[] = {"Body", "Arms", "Legs"};
        for (int i = 0; i < 3; i++) {
            auto *g = new RetopoGroup;
            g->Name.Assign(Names[i]);
            M.Layers.Add(g);
            M.Faces[i + 1].layer = i + 1;
        }
    }
    void TearDown() override {
        FreeDroppedLayers();
        ScreenTest::TearDown();
        // The window's register entry points into this tool, which goes before the register.
        if (T.LayersWindow != nullptr) {
            BaseWidget::ClearImportantWidget(T.LayersWindow);
        }
        T.Mesh.Clear();
        UV_map_Tool::LastActive = nullptr;
    }
    // The shown button whose text is Text, null when none.
    static BaseWidget *Button(BaseWidget *w, const char *Text) {
        if (auto *t = dynamic_cast<TextWidget *>(w); t != nullptr && std::string(t->Text.cpchar()) == Text) {
            return w;
        }
        for (int i = 0; i < w->SubWidgets.Count(); i++) {
            if (w->SubWidgets[i] != nullptr) {
                if (BaseWidget *b = Button(w->SubWidgets[i], Text)) {
                    return b;
                }
            }
        }
        return nullptr;
    }
    std::string Order() {
        std::string s;
        for (int i = 0; i < T.Mesh.Layers.Count(); i++) {
            s += std::string(i ? " " : "") + T.Mesh.Layers[i]->Name.cpchar();
        }
        return s;
    }

    UV_map_Tool T;
};

TEST_F(LayersScreen, DraggingALayerButtonReordersTheLayers) {
    ShowRetopoLayersWindow(T);
    ASSERT_NE(T.LayersWindow, nullptr);
    App->Steps(3);
    Shot();
    ASSERT_TRUE(App->WritePng(g_Out + "LayersScreen.Before.png"));
    BaseWidget *From = Button(T.LayersWindow, "Head"), *To = Button(T.LayersWindow, "Arms");
    ASSERT_NE(From, nullptr) << "the buttons show the layer names";
    ASSERT_NE(To, nullptr);
    const int x0 = int(From->ScreenX + From->Width / 2), y0 = int(From->ScreenY + From->Height / 2);
    const int x1 = int(To->ScreenX + To->Width / 2), y1 = int(To->ScreenY + To->Height * 3 / 4);
    (void)x0, (void)y0;
    App->MouseMove(x1, y1);
    App->Step();
    Widgets::OnDrop(From);
    App->Steps(3);
    Shot();
    ASSERT_TRUE(App->WritePng(g_Out + "LayersScreen.After.png"));
    EXPECT_EQ(Order(), "Body Arms Head Legs");
    const char *Want[] = {"Head", "Body", "Arms", "Legs"};
    for (int f = 0; f < 4; f++) {
        EXPECT_STREQ(T.Mesh.Layers[T.Mesh.Faces[f].layer]->Name.cpchar(), Want[f]) << "face " << f << " keeps its layer";
    }
}

} // namespace
