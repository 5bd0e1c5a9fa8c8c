// The bevel box in the running program (offscreen): the real modal loop shows "BevelParam_HINT"
// with the width's slider over a bevelled tube loop, moves the split vertices on the frame after
// the width changes, and OK keeps the bevel while Cancel gives the stored mesh back; the box is
// checked by pixel counts.
#include "app/retopo/BevelParam.h"
#include "app/retopo/ClusteredMesh.h"
#include "app/retopo/MeshWalk.h"
#include "app/retopo/UV_map_Tool.h"
#include "app/ui/MessageBoxes.h"
#include "tests/app/retopo/MeshInvariants.h"
#include "tests/app/retopo/Shapes.h"
#include "tests/app/ui/ScreenFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using comms::cVec3;
using meshwalk::EdgeKey;

namespace bevelboxtest {

// Drives the real bevel box from inside its modal loop and checks what happens to the mesh.
// MakeBevel blocks until the box is answered, so the test hands its steps over in g_Act; the modal
// hook calls Act, which counts g_Frame up and passes on the box and the number. Frame 3 measures
// and changes the width, frame 5 measures again and presses a button. The hook, the active tool
// and the selected ring must be set before MakeBevel runs.
std::function<void(BaseWidget *, int)> g_Act;
int g_Frame = 0;
void Act(BaseWidget *Box) {
    if (++g_Frame > 120) {
        *MessageBoxHooks::Result() = -99; // give up rather than hang
        return;
    }
    g_Act(Box, g_Frame);
}

// Looks at direct children only and keeps their order, which the test relies on: entry 0 is
// pressed for OK, entry 1 for Cancel. Flat frames and those at a negative Y are left out, so they
// don't shift the index.
std::vector<FrameWidget *> ButtonsOf(BaseWidget *Box) {
    std::vector<FrameWidget *> r;
    for (int i = 0; i < Box->SubWidgets.Count(); i++) {
        FrameWidget *f = dynamic_cast<FrameWidget *>(Box->SubWidgets[i]);
        if (f != nullptr && f->Flat == 0 && f->Y >= 0) {
            r.push_back(f);
        }
    }
    return r;
}

int CountWidgets(BaseWidget *w) {
    int n = 1;
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        n += CountWidgets(w->SubWidgets[i]);
    }
    return n;
}

class BevelBoxScreen : public uiscreen::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        MessageBoxHooks::OnModalFrame = Act;
        g_Frame = 0;
        UV_map_Tool::LastActive = &Tool;
        UV_map_Tool::AutoSnap = false;
        KeptWidth = BevelParam::BevelSize;
        BevelParam::BevelSize = 0.2f;
        // A tube of 8 columns and 2 bands, its middle ring selected.
        retopotest::Load(M, Tube());
        // The middle ring is vertices 8 to 15; at i = 7 the modulo gives the edge 15-8, which
        // closes the loop.
        for (int i = 0; i < 8; i++) {
            M.SelEdges.Add(EdgeKey(unsigned(8 + i), unsigned(8 + (i + 1) % 8)));
        }
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        BevelParam::BevelSize = KeptWidth;
        UV_map_Tool::AutoSnap = true;
        // Tool dies with the fixture, so the static pointer must not outlive it.
        UV_map_Tool::LastActive = nullptr;
        M.Clear();
        ScreenTest::TearDown();
    }
    static retopotest::Shape Tube() {
        retopotest::Shape S;
        for (int j = 0; j <= 2; j++) {
            for (int i = 0; i < 8; i++) {
                const float a = 6.2831853f * float(i) / 8.0f;
                S.P.push_back(cVec3(std::cos(a), std::sin(a), float(j)));
            }
        }
        for (unsigned int j = 0; j < 2; j++) {
            for (unsigned int i = 0; i < 8; i++) {
                // The modulo joins the last column to the first: for j = 0, i = 7 the face is 7,
                // 0, 8, 15.
                const unsigned int a = j * 8 + i, b = j * 8 + (i + 1) % 8;
                S.F.push_back({a, b, b + 8, a + 8});
            }
        }
        return S;
    }
    // The largest distance of a split vertex from its start, against Width.
    static float WorstOff(float Width) {
        // Stays 0 when the split list is empty, so a small result counts only together with the
        // number in Shown.
        float w = 0;
        for (int k = 0; k < BevelParam::Verts.Count(); k++) {
            const cVec3 d = uvtool()->Mesh.Verts[int(BevelParam::Verts[k])] - BevelParam::Pos0[k];
            w = std::max(w, std::fabs(d.Length() - Width));
        }
        return w;
    }
    UV_map_Tool Tool;
    ClusteredMesh &M = Tool.Mesh;
    float KeptWidth = 1;
};

TEST_F(BevelBoxScreen, TheBoxMovesTheSplitOnTheFrameAfterAChangeAndAnswersOkOrCancel) {
    for (const int Press : {0, 1}) { // OK, Cancel
        SCOPED_TRACE(Press);
        if (Press == 1) {
            retopotest::Load(M, Tube());
            for (int i = 0; i < 8; i++) {
                M.SelEdges.Add(EdgeKey(unsigned(8 + i), unsigned(8 + (i + 1) % 8)));
            }
        }
        const std::string Before = retopotest::Stored(M);
        g_Frame = 0;
        int Shown = 0, BoxPixels = 0, Controls = 0;
        // These start values fail the checks below if the frames that fill them never come.
        float AtStart = 1, AfterChange = 1;
        static float Start;
        Start = BevelParam::BevelSize; // the width chosen last time
        g_Act = [&](BaseWidget *Box, int Frame) {
            if (Frame == 3) {
                Shown = BevelParam::Verts.Count();
                AtStart = WorstOff(Start);
                Controls = CountWidgets(Box);
                ASSERT_TRUE(App->Shoot());
                const uint32_t Empty = App->Pixel(3, 3);
                // Every second pixel is sampled in both directions, so 500 differing samples stand
                // for about 2,000 pixels.
                for (int y = int(Box->ScreenY); y < int(Box->ScreenY + Box->Height); y += 2) {
                    for (int x = int(Box->ScreenX); x < int(Box->ScreenX + Box->Width); x += 2) {
                        BoxPixels += Differs(App->Pixel(x, y), Empty);
                    }
                }
                // Frame 4 lies between this write and the next measurement, giving the loop a
                // whole frame to apply it. In the first pass 0.2 becomes 0.35.
                BevelParam::BevelSize = Start + 0.15f; // as the slider would
            } else if (Frame == 5) {
                AfterChange = WorstOff(Start + 0.15f);
                ButtonsOf(Box)[size_t(Press)]->CallCallbacks(WM_LeftDown);
            }
        };
        M.MakeBevel(0);
        EXPECT_EQ(Shown, 16) << "every ring vertex in two";
        EXPECT_LT(AtStart, 1e-5f) << "the last width applied on the first frames";
        EXPECT_LT(AfterChange, 1e-5f) << "a change applied on the next frame";
        EXPECT_GT(Controls, 4) << "text, buttons and the width's control";
        EXPECT_GT(BoxPixels, 500) << "the box is drawn";
        if (Press == 0) {
            int Quads = 0;
            for (int f = 0; f < M.Faces.Count(); f++) {
                // A list of five entries is counted as a quad. The tube has 2 x 8 = 16, and
                // splitting the ring adds one along each of its 8 edges, giving 24.
                Quads += M.FaceVerts.size(unsigned(f)) == 5;
            }
            EXPECT_EQ(Quads, 24);
        } else {
            EXPECT_EQ(retopotest::Stored(M), Before);
        }
        EXPECT_EQ(BevelParam::Verts.Count(), 0);
    }
}

} // namespace bevelboxtest
