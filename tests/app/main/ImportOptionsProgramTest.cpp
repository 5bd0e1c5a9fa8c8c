// The import options boxes of the File menu's imports for vertex and Ptex painting, as the
// running program shows them: the options stand in the order the import's record gives them.
#include "app/paintmesh/PolyMesh.h"
#include "app/scene/UndoMaster.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "tests/app/main/ProgramWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace importoptionsprogramtest {

std::string Chosen;
std::vector<std::string> Shown; // the captions of the last options box, in the box's order
int Frames = 0;

void Collect(const BaseWidget *w) {
    if (w == nullptr) {
        return;
    }
    if (const auto *t = dynamic_cast<const TextWidget *>(w)) {
        Shown.push_back(t->Text.cpchar());
    }
    if (const auto *s = dynamic_cast<const SimpleSlider *>(w)) {
        Shown.push_back(s->Caption.cpchar());
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        Collect(w->SubWidgets[i]);
    }
}

// Each box is read once drawn and answered with OK.
void Answer(BaseWidget *Box) {
    if (++Frames < 2) {
        return;
    }
    Frames = 0;
    Shown.clear();
    Collect(Box);
    *MessageBoxHooks::Result() = 1;
}

class ImportOptions : public pelmtest::MainProgram {
protected:
    void TearDown() override {
        comms::cIO::s_LoadFileDialog = KeptLoad;
        UndoMaster::Changed = false;
        MainProgram::TearDown();
        PMS.Clear(false);
    }
    decltype(comms::cIO::s_LoadFileDialog) KeptLoad = comms::cIO::s_LoadFileDialog;
};

TEST_F(ImportOptions, TheOptionsStandInTheRecordsOrder) {
    Start(1024, 768, pelmtest::CopyShippedData);
    comms::cIO::s_LoadFileDialog = [](const char *, const comms::cList<comms::cStr> &, comms::cStr *Path,
                                      const char *, const char *) {
        *Path = Chosen.c_str();
        return true;
    };
    MessageBoxHooks::OnModalFrame = Answer;
    Chosen = pelmtest::SourceDir() + "/data/ToolsPresets/Sphere.obj";
    struct Row {
        int Mode; // of the File menu's import: 0 vertex painting, 2 Ptex painting
        std::vector<const char *> Keys; // the options the box shows for this mesh, in order
    };
    const Row Rows[] = {
        {0,
         {"OBJ_READING_HEADER", "MESH_RESOLUTION", "CARCASS_RES", "SMOOTH_OBJECT", "UV_MAPPING_TYPE", "InvertNormals",
          "WeldVertices", "SwapYZ", "DontCentrify", "PRESERVE_POSITIONS", "IgnoreSmoothingGroups",
          "AUTO_SMOOTH_GROUPS", "TEXTURE_SIZE_X", "TEXTURE_SIZE_Y"}},
        {2,
         {"OBJ_READING_HEADER", "MESH_RESOLUTION", "CARCASS_RES", "PtexTextureSizeForExport", "SMOOTH_OBJECT",
          "WeldVertices", "DontCentrify", "PRESERVE_POSITIONS", "SwapYZ", "IgnoreSmoothingGroups", "InvertNormals",
          "AUTO_SMOOTH_GROUPS"}},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE("import mode " + std::to_string(r.Mode));
        Shown.clear();
        UndoMaster::Changed = false;
        PenInterface::OpenObj(r.Mode);
        App->Steps(3);
        ASSERT_GT(PMS.Faces.Count(), 0) << "the sphere was imported";
        size_t At = 0;
        for (const char *Key : r.Keys) {
            const std::string Text = TextManager::GetText(Key);
            size_t i = At;
            while (i < Shown.size() && Shown[i] != Text) {
                i++;
            }
            EXPECT_LT(i, Shown.size()) << "\"" << Text << "\" (" << Key << ") after the options before it";
            At = i < Shown.size() ? i + 1 : At;
        }
    }
}

} // namespace importoptionsprogramtest
