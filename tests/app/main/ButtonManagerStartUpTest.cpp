// The control bindings' mesh-file dialog, with the hooks the program's start-up installs.
#include "app/Main.h"
#include "app/StartUp.h"
#include "app/render/PlatformShims.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/FolderRoot.h"

#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_Offered;
// Replaces the file dialog: it notes the extensions offered and returns false, so no file is
// chosen. The list is global because the test has no other way to get data out of a plain
// function.
bool Cancel(BasicFileDialog &Dialog, DString &) {
    for (int i = 0; i < Dialog.Extensions.Count(); i++) {
        g_Offered.push_back(Dialog.Extensions[i].ToCharPtr());
    }
    return false;
}

TEST(ButtonManagerStartUp, AddingAMeshOffersEveryReadableCodec) {
    cMain_InstallHooks();
    EXPECT_EQ(ButtonManagerHooks::AddCodecsStringImport, &AddCodecsStringImport);
    std::vector<std::string> Readable;
    for (int i = 0; i < GetCodecsNum(); i++) {
        if (CodecCanImport(i)) {
            Readable.push_back(GetCodecExt(i));
        }
    }
    ASSERT_FALSE(Readable.empty());

    // The hook is static and outlives the test, so the installed dialog is put back right after
    // the call.
    const auto Saved = ButtonManagerHooks::ShowFileDialog;
    ButtonManagerHooks::ShowFileDialog = Cancel;
    pelmtest::TempDir Dir;
    FolderRoot Folder;
    Folder.IsFolder = true;
    Folder.Path.Assign(Dir.Path().c_str());
    EXPECT_FALSE(BMG.AddSubObject(reinterpret_cast<intptr_t>(&Folder)));
    ButtonManagerHooks::ShowFileDialog = Saved;
    // The order counts as well: the dialog has to offer the readable codecs by rising index.
    EXPECT_EQ(g_Offered, Readable);
}

} // namespace
