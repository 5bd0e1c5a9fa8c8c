// Reads arbitrary bytes as a preset file (replacing the list, as at start-up) and applies every
// preset read, as the presets panel does, to a pen state of six built-in shapes, a pattern
// pen, a strip pen and two materials. Whatever the file held, the current shape, strip and
// material stay valid entries of their lists and the selection holds only listed shapes.
#include "app/options/OptionServices.h"
#include "app/options/Presets.h"
#include "app/tools/BasicPenShape.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "comms/core/cIO.h"
#include "tests/fuzz/FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Applying a preset loads nothing from disk for these.
class FixedPattern : public PatternPen {
public:
    explicit FixedPattern(const char *File) { Pattern.FileName.Assign(File); }
    int GetPreviewTextureBW() override { return 7; }
    void Activate() override {}
    void DeActivate() override {}
};
class FixedStrip : public StripPen {
public:
    explicit FixedStrip(const char *File) { Pattern.FileName.Assign(File); }
    int GetPreviewTextureBW() override { return 8; }
    void Activate() override {}
    void DeActivate() override {}
};

PresetsSettings FillTool; // stands for the fill tool's settings

void Setup() {
    for (int i = 0; i < 6; i++) {
        GeneralPen::RadialShapes.Add(new SimplePen);
    }
    GeneralPen::RadialShapes.Add(new FixedPattern("pens/leaf.png"));
    GeneralPen::Strips.Add(new BasicPenShape);
    GeneralPen::Strips.Add(new FixedStrip("strips/rope.png"));
    for (int i = 0; i < 2; i++) {
        GeneralPen::Pens.Add(new OnePenStyle);
        GeneralPen::Pens[i]->PreviewTexture = 40 + i;
    }
    GeneralPen::CurrentShapePtr = GeneralPen::RadialShapes[0];
    GeneralPen::CurrentStripPtr = GeneralPen::Strips[0];
    GeneralPen::CurrentPenPtr = GeneralPen::Pens[0];
    OptionServices::FillTool = [] { return static_cast<BaseClass *>(&FillTool); };
    std::atexit([] {
        PrManager.Presets.DeleteAll();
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
        GeneralPen::CurrentShapePtr = GeneralPen::CurrentStripPtr = nullptr;
        GeneralPen::CurrentPenPtr = nullptr;
    });
}

bool Valid() {
    const int s = GeneralPen::CurrentShape, t = GeneralPen::CurrentStrip, m = GeneralPen::CurrentPen;
    bool Ok = s >= 0 && s < GeneralPen::RadialShapes.Count() && GeneralPen::CurrentShapePtr == GeneralPen::RadialShapes[s];
    Ok = Ok && t >= 0 && t < GeneralPen::Strips.Count() && GeneralPen::CurrentStripPtr == GeneralPen::Strips[t];
    Ok = Ok && m >= 0 && m < GeneralPen::Pens.Count() && GeneralPen::CurrentPenPtr == GeneralPen::Pens[m];
    for (int i = 0; i < GeneralPen::SelectedShapes.Count(); i++) {
        Ok = Ok && GeneralPen::SelectedShapes[i] >= 0 && GeneralPen::SelectedShapes[i] < GeneralPen::RadialShapes.Count();
    }
    return Ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static const bool Ready = [] {
        Setup();
        return true;
    }();
    (void)Ready;
    const char *Path = WriteFuzzInput("presets", "preset", Data, Size);
    if (Path == nullptr) {
        return 0;
    }
    PrManager.LoadPresets(Path, true);
    // A file may list any number of presets; a few are enough to reach every step.
    for (int i = 0; i < PrManager.Presets.Count() && i < 8; i++) {
        PrManager.ActivatePreset(i);
        if (!Valid()) {
            std::abort();
        }
    }
    return 0;
}
