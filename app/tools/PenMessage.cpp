// The value of one pen parameter shown beside the brush cursor.
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/tools/BrushCursor.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/SurfaceModificator.h"
#include "app/tools/ToolServices.h"
#include "app/ui/TextManager.h"

#include <cstdio>

// Type is 1-based and picks one entry from Ids, Labels and Values alike, so the three arrays must
// keep the same order; other values draw nothing.
void ShowPenMessage(float x, float y, int Type) {
    if (Type < 1 || Type > 7) {
        return;
    }
    static const char *const Ids[7] = {"Depth", "Radius", "Opacity", "Specularity", "FocalShift", "Falloff",
                                       "PenPressure"};
    static const char *Labels[7] = {};
    // Labels are looked up once, on the first valid call, and the pointers are kept afterwards.
    if (Labels[0] == nullptr) {
        for (int i = 0; i < 7; i++) {
            Labels[i] = TextManager::GetText(Ids[i]);
        }
    }
    const float Values[7] = {100 * GeneralPen::DeepDegree,
                             GeneralPen::PenRadius * GeneralPen::MeasureScale,
                             100 * GeneralPen::ColorOpacity,
                             100 * GeneralPen::SpecularDegree,
                             100 * GeneralPen::FocalShift,
                             100 * GeneralPen::Falloff,
                             100 * SurfaceModificator::Pressure};
    char Text[256];
    // Type 2 prints the scaled radius plainly, the others a percentage: an opacity of 0.35 shows
    // as 35.0%.
    std::snprintf(Text, sizeof Text, Type == 2 ? "%s: %.01f" : "%s: %.01f%%", Labels[Type - 1], Values[Type - 1]);
    ::rsRestoreShader();
    // Centred on x: a text 80 wide at x 200 starts at 160.
    DrawText(x - 0.5f * GetTextWidth(Text), y - 8, cTool_Services::PenCursor().MessagesColor, Text);
    FlushText();
}
