// The layer window's per-frame work with 1,000 layers and nothing changed: ProcessVoxTree (the
// tree hash, found equal, so the window stays) and every row's ControlName (surface switch,
// label, colours), against the same hash and label checks over a plain std::vector of the
// layers' fields, in the same run. Compare the two times per frame; the goal is at most 2x.
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VoxTree.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/ui/BasicWidgets.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Layers = 1000;

// The fields a row reads, and the members the structure hash visits, of one layer.
struct PlainLayer {
    std::string Name;
    float Tr[4][4];
    bool Visible, VoxSurf, PrevVoxSurf, OpenState, Instance, Cached, SurfaceMode, Current;
    int Level, VobID;
    int Children;
    uint32_t Color, TextColor, HoverColor;
    std::string Text;
};

struct Scene {
    std::vector<VoxTreeBranch *> Nodes;
    std::vector<FrameWidget *> Rows;
    std::vector<PlainLayer> Plain;
};

Scene &TheScene() {
    static Scene *s = [] {
        auto *n = new Scene;
        // Ten top-level layers of 99 children each, one in ten scaled.
        for (int t = 0; t < 10; t++) {
            char Name[32];
            std::snprintf(Name, sizeof Name, "Layer%03d", t);
            VoxTreeBranch *Top = RootVTree.Add(Name, false, &comms::cMat4::Identity);
            n->Nodes.push_back(Top);
            for (int c = 0; c < Layers / 10 - 1; c++) {
                std::snprintf(Name, sizeof Name, "Layer%03d_%03d", t, c);
                const comms::cMat4 m = comms::cMat4::Scaling(c % 10 == 0 ? 2.0f : 1.0f);
                n->Nodes.push_back(Top->Add(Name, false, &m));
            }
        }
        n->Nodes[0]->SelectCurrent();
        // The layer window itself, as the program makes it.
        m_VoxelSculptTool.ProcessVoxTree();
        for (VoxTreeBranch *b : n->Nodes) {
            auto *Row = new FrameWidget;
            Row->Name.Assign("$Root");
            Row->PushCurrentWidget();
            b->ControlName();
            BaseWidget::PopCurrentWidget();
            n->Rows.push_back(Row);
            PlainLayer p;
            p.Name = b->Name.cpchar();
            std::memcpy(p.Tr, b->Tr.m, sizeof p.Tr);
            p.Visible = b->Visible, p.VoxSurf = b->VoxSurf, p.PrevVoxSurf = b->PrevVoxSurf;
            p.OpenState = b->OpenState, p.Instance = b->Instance, p.Cached = false, p.SurfaceMode = false;
            p.Current = b->Vob == CurVObj;
            p.Level = b->Level, p.VobID = b->VobID, p.Children = b->ChildObjects.Count();
            p.Color = p.TextColor = p.HoverColor = 0;
            p.Text = Row->Text.cpchar();
            n->Plain.push_back(p);
        }
        return n;
    }();
    return *s;
}

void BM_VoxTreeFrame(benchmark::State &State) {
    Scene &s = TheScene();
    for (auto _ : State) {
        m_VoxelSculptTool.ProcessVoxTree();
        for (size_t i = 0; i < s.Nodes.size(); i++) {
            s.Rows[i]->PushCurrentWidget();
            s.Nodes[i]->ControlName();
            BaseWidget::PopCurrentWidget();
        }
        benchmark::DoNotOptimize(s.Rows[0]->Color);
    }
    State.SetItemsProcessed(State.iterations() * Layers);
}

// The same checks over the plain fields: the hash over every field a layer shows and its name,
// then per layer the switch, the label compared with the row's text, and the colours.
void BM_PlainVectorFrame(benchmark::State &State) {
    Scene &s = TheScene();
    const uint32_t Highlight = InterfaceColors::HighlightColor(), Buttons = InterfaceColors::ButtonsColor();
    const uint32_t Font = InterfaceColors::FontColor(), FontHighlight = InterfaceColors::FontHighlightColor();
    for (auto _ : State) {
        uint32_t h = 0;
        for (const PlainLayer &p : s.Plain) {
            const uint32_t Fields[] = {p.Visible, p.VoxSurf, p.OpenState, uint32_t(p.Level), uint32_t(p.VobID),
                                       uint32_t(p.Children), p.Instance, p.Cached};
            for (uint32_t k = 0; k < sizeof Fields / sizeof Fields[0]; k++) {
                h += (k + 1) * Fields[k];
            }
            for (int k = 0; k < 16; k++) {
                float v = p.Tr[k / 4][k % 4];
                uint32_t Bits;
                std::memcpy(&Bits, &v, sizeof Bits);
                h += uint32_t(k) * Bits;
            }
            for (uint32_t k = 0; k < p.Name.size(); k++) {
                h += k * uint32_t(int(static_cast<signed char>(p.Name[k])));
            }
        }
        benchmark::DoNotOptimize(h);
        for (PlainLayer &p : s.Plain) {
            if (p.VoxSurf == p.PrevVoxSurf) {
                p.VoxSurf = p.PrevVoxSurf = p.SurfaceMode;
            }
            const float sy = std::sqrt(p.Tr[1][0] * p.Tr[1][0] + p.Tr[1][1] * p.Tr[1][1] + p.Tr[1][2] * p.Tr[1][2]);
            char Label[600];
            if ((sy > 0.95f && sy < 1.05f) || p.Cached || !std::isfinite(1.0f / sy)) {
                std::snprintf(Label, sizeof Label, "%s", p.Name.c_str());
            } else if (sy > 1) {
                std::snprintf(Label, sizeof Label, "[%.01f]%s", double(1.0f / sy), p.Name.c_str());
            } else {
                std::snprintf(Label, sizeof Label, "[%dx]%s", int(1.0f / sy), p.Name.c_str());
            }
            if (std::strcmp(p.Text.c_str(), Label) != 0) {
                p.Text = Label;
            }
            p.Color = p.Current ? Highlight & 0xA0FFFFFFu : Buttons & 0x20FFFFFFu;
            p.TextColor = p.Current ? FontHighlight : Font;
            p.HoverColor = Highlight & 0x80FFFFFFu;
        }
        benchmark::DoNotOptimize(s.Plain[0].Color);
    }
    State.SetItemsProcessed(State.iterations() * Layers);
}

BENCHMARK(BM_VoxTreeFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainVectorFrame)->Unit(benchmark::kMicrosecond);

} // namespace
