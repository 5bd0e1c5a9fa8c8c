// A voxel shader's variables file and the scene's "VoxShaderParams" text, both from the input:
// the file read by AssignShader (a new assignment, then a reload), the text by the voxel store's
// LoadShaderText, on a recording render backend. Each binding is then activated, copied,
// numbered and written as scene text again. Nothing may crash, hang or over-read.
#include "FuzzOneThread.h"
#include "FuzzSmallVolume.h"
#include "app/MC/voxel/VolumeObject.h"
#include "app/MC/voxel/VolumeStore.h"
#include "app/MC/voxel/VoxShaderParams.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cIO.h"
#include "comms/render/cRender.h"
#include "tests/comms/render/RecordingStub.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace {
void Quiet(comms::cLogLevel, const char *) {}
int QuietBox(const char *, const char *, int) { return 1; }

RecordingStub *Stub = nullptr;
VolumeObject *Volume = nullptr;
std::string VariablesFile;

void Setup() {
    if (Stub != nullptr) {
        return;
    }
    FuzzOnOneThread();
    comms::cCoreHooks::LogLine = Quiet;
    comms::cCoreHooks::ShowMessageBox = QuietBox;
    char Folder[] = "/tmp/pelm-fuzz-shader-XXXXXX";
    static std::string Home = mkdtemp(Folder) != nullptr ? Folder : "/tmp";
    for (const char *Sub : {"/Shaders", "/Shaders/Custom", "/Shaders/Custom/Fuzz"}) {
        mkdir((Home + Sub).c_str(), 0700);
    }
    VariablesFile = Home + "/Shaders/Custom/Fuzz/Variables.xml";
    comms::cIO::SetDefaultSourceWriteFolder(Home.c_str());
    Stub = new RecordingStub;
    comms::cRender::SetInstance(Stub);
    comms::cRender::Init(nullptr, 0);
    Volume = new VolumeObject;
    UseSmallTables(*Volume);
    VoxShaderParams_InstallHooks();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    Setup();
    const std::string Text(reinterpret_cast<const char *>(Data), Size);
    if (FILE *f = std::fopen(VariablesFile.c_str(), "wb")) {
        std::fwrite(Text.data(), 1, Text.size(), f);
        std::fclose(f);
    }
    VoxShaderParams Copy;
    {
        VoxShaderParams &s = Volume->Shader;
        s.ExParams.DeleteAll();
        s.AssignShader("Custom/Fuzz/mcubes");
        s.AssignShader(nullptr);
        s.Activate();
        cVoxelStore_Services::LoadShaderText(Volume, Text.c_str());
        s.Activate();
        s.CopyTo(Copy);
        Copy.EnumTextures();
        DString Again;
        cVoxelStore_Services::ShaderText(Volume, Again);
        s.UnlinkShader();
    }
    Stub->Calls.clear();
    return 0;
}
