// Replays arbitrary bytes as a primitive undo record (the stream after its tag). Replaying
// never fails the program: a damaged record leaves the active primitive as it was.
#include "app/MC/prims/BasePrim.h"
#include "app/MC/tools/VoxelSculptTool.h"
#include "app/core/BinStream.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A kind with one member, so that well-formed records load something.
class FuzzPrim : public BasePrim {
public:
    PELM_CLASS_BASICS(FuzzPrim)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override {
        if (!recordmembers::Registered(this)) {
            recordmembers::Member<_float>(this, Size, "Size");
        }
    }
    float Size = 1.0f;
};

// The write folder of this process (it receives "tet.xml"), removed at exit.
char Dir[64] = "/tmp/pelm_fuzz_voxprim_XXXXXX";

void RemoveFolder() {
    unlink((std::string(Dir) + "/tet.xml").c_str());
    rmdir(Dir);
}

void Once() {
    static const bool Done = [] {
        if (mkdtemp(Dir) == nullptr) {
            std::abort();
        }
        std::atexit(RemoveFolder);
        comms::cIO::SetDefaultSourceWriteFolder(Dir);
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        cVoxPrim_Kinds::Make[1] = []() -> BasePrim * { return new FuzzPrim; };
        VoxelSculptTool::PRefresh();
        return true;
    }();
    (void)Done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Once();
    if (VoxelSculptTool::PrimParam.Pointee == nullptr) {
        VoxelSculptTool::PrimParam.Pointee = new FuzzPrim;
    }
    MemoryBinStream In;
    if (Size > 0) {
        In.Write(Data, unsigned(Size));
    }
    In.SetReadPos(0);
    VoxPrimUndo().Undo(In);
    if (VoxelSculptTool::PrimParam.Pointee == nullptr) {
        std::abort();
    }
    return 0;
}
