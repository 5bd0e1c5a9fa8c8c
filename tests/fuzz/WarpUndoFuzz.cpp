// Replays arbitrary bytes as a "DSTR" undo record (the tag first, as in a step file) against a
// stencil whose pattern holds a grid; a non-zero key is pointed at that pattern so that the
// nodes are read. A record that does not load leaves the grid; one that does leaves a grid whose
// side squared fits its nodes, or none.
#include "FuzzOneThread.h"
#include "app/core/BinStream.h"
#include "app/pens/TexturePattern.h"
#include "app/render/PlatformShims.h"
#include "app/scene/UndoMaster.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenMaterials.h"
#include "comms/core/cCoreHooks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

void Init() {
    FuzzOnOneThread();
    static char Home[] = "/tmp/pelm-warp-undo-fuzz-XXXXXX";
    if (mkdtemp(Home) == nullptr) {
        std::abort();
    }
    cMain_WorkPath = Home;
    SetTempFileFolder(Home);
    UndoMaster::ResetFolder();
    DistortUndo_Install();
    UndoMaster::Init();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    static bool Ready = false;
    if (!Ready) {
        Init();
        Ready = true;
    }
    comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
    if (Size < 8 || std::memcmp(Data, "RTSD", 4) != 0) {
        return 0;
    }
    static TextureMask Mask;
    Mask.Pattern = new TexturePattern;
    DistortedGrid *Before = new DistortedGrid(2);
    Mask.Pattern->Grid = Before;
    GeneralPen::Patterns.Add(&Mask);
    MemoryBinStream s;
    s.Write(Data, unsigned(Size));
    uint32_t Key = 0;
    std::memcpy(&Key, Data + 4, 4);
    if (Key != 0) {
        Key = Mask.Pattern->Serial;
        s.SetWritePos(4);
        s.WriteDWORD(Key);
    }
    s.SetReadPos(4);
    const int Level = UndoMaster::UndoLevel;
    DistortUndo().Undo(s);
    const DistortedGrid *g = Mask.Pattern->Grid;
    if (UndoMaster::UndoLevel == Level && g != Before) {
        std::abort(); // a grid replaced without its redo step
    }
    if (g != nullptr && g != Before && (g->Size < 0 || int64_t(g->Size) * g->Size > g->Nodes.Count())) {
        std::abort();
    }
    GeneralPen::Patterns.Del(GeneralPen::Patterns.Count() - 1, 1);
    UndoMaster::RemoveAllFromDisk();
    delete Mask.Pattern->Grid;
    delete Mask.Pattern;
    Mask.Pattern = nullptr;
    return 0;
}
