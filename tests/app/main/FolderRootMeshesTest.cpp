// Which file names the folder tree shows as mesh files.
#include "app/FolderRootMeshes.h"

#include "app/Main.h"
#include "app/ui/FolderRoot.h"
#include "excomms/cMeshIO.h"

#include <gtest/gtest.h>

namespace {

// A format that can only be written.
class WriteOnlyCodec : public comms::cMeshCodec {
public:
    comms::cMeshConatainer *Decode(comms::cData &) override { return nullptr; }
    bool Encode(comms::cMeshConatainer &, comms::cData *) override { return true; }
    bool CanDecode() override { return false; }
};

TEST(FolderRootMeshes, NamesEndingWithAReadableCodecsName) {
    static WriteOnlyCodec WriteOnly;
    // The registry is the process's: the other tests see the program's codecs only.
    comms::cMeshIO::Init();
    const comms::cList<comms::cMeshIO::MeshCodecInfo> Saved = comms::cMeshIO::m_MeshCodecs;
    comms::cMeshIO::AddCodec("wonly", &WriteOnly);
    struct Row {
        const char *Path;
        bool Expected;
        const char *Why;
    };
    const Row Rows[] = {
        {"/m/a.obj", true, ""},
        {"/m/A.OBJ", true, "letter case ignored"},
        {"/m/meshobj", true, "no dot needed"},
        {"obj", true, "the name alone"},
        {"/m/a.fbx", true, ""},
        {"/m/a.stl", true, ""},
        {"/m/a.ply", true, ""},
        {"/m/a.lwo", true, ""},
        {"/m/a.obj.png", false, "the end decides"},
        {"bj", false, "shorter than every name"},
        {"", false, ""},
        {nullptr, false, ""},
        {"/m/a.wonly", false, "its codec cannot read"},
    };
    for (const Row &r : Rows) {
        EXPECT_EQ(FolderRoot_IsMeshFile(r.Path), r.Expected) << (r.Path ? r.Path : "null") << " " << r.Why;
    }
    comms::cMeshIO::m_MeshCodecs = Saved;
}

// The program's start-up, as the offscreen tests run it, gives the tree the codecs' answer.
TEST(FolderRootMeshes, InstalledAtStartUp) {
    cMain_InstallHooks();
    EXPECT_EQ(FolderRootHooks::IsMeshFile, &FolderRoot_IsMeshFile);
}

} // namespace
