// The boxes the imports show once the file commands' import hooks are in: the per-texel
// import's settings box and question, the import's message, each answered through the modal
// loop's per-frame hook (no window), and the texture size the per-texel import leaves in the
// options.
#include "app/files/AskAboutUV.h"
#include "app/options/AppOptions.h"
#include "app/scene/ImportDP.h"
#include "app/scene/MeshImport.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"

#include "tests/app/ui/EnglishTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Every text shown in the box, its buttons' last.
void Texts(BaseWidget *w, std::vector<std::string> &Out) {
    // The null check keeps a widget without text from building a std::string out of a null
    // pointer, which is undefined.
    if (const TextWidget *t = dynamic_cast<const TextWidget *>(w); t != nullptr && t->Text.cpchar() != nullptr) {
        Out.push_back(t->Text.cpchar());
    }
    for (int i = 0; i < w->SubWidgets.Count(); i++) {
        Texts(w->SubWidgets[i], Out);
    }
}

struct Seen {
    std::vector<std::string> Texts;
    int Boxes = 0, Frames = 0;
};
Seen g_Seen;
int g_Press = 1;
BaseWidget *g_Last = nullptr;
int g_PerFrame = 0;

// One frame of the box: noted the first time, then the button g_Press pressed.
void Answer(BaseWidget *Box) {
    // The first frame of a box leaves the result alone, so its texts are read before an answer can
    // close it.
    if (Box != g_Last) {
        g_Last = Box;
        g_Seen.Boxes++;
        Texts(Box, g_Seen.Texts);
        return;
    }
    // Fifty frames get the button; from the 51st on the result is -99, a value no row presses.
    if (++g_Seen.Frames > 50) {
        *MessageBoxHooks::Result() = -99;
        return;
    }
    *MessageBoxHooks::Result() = g_Press;
}

bool Shows(const std::vector<std::string> &All, const char *Key) {
    const std::string Text = TextManager::GetText(Key);
    for (const std::string &s : All) {
        if (s.find(Text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class ImportBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        AskAboutUV_InstallHooks();
        MessageBoxHooks::OnModalFrame = Answer;
        // The options outlive a test, so the sizes it changes are saved here and put back in
        // TearDown.
        KeptX = AppOptions::TexSizeX, KeptY = AppOptions::TexSizeY;
    }
    void TearDown() override {
        MessageBoxHooks::OnModalFrame = nullptr;
        ImportDP_Services::ResetAll();
        MeshImport_Services::ResetAll();
        AppOptions::TexSizeX = KeptX, AppOptions::TexSizeY = KeptY;
        Widgets::RemoveAll();
    }
    pelmtest::EnglishTexts English;
    int KeptX = 2, KeptY = 2;
};

} // namespace

TEST_F(ImportBoxes, EachShowsOneBoxOfItsKeysAndAnswersByTheButtonPressed) {
    struct Row {
        const char *Why;
        std::function<int()> Show;
        int Press;
        int Expected;
        std::vector<const char *> Keys;
    };
    const auto Edit = [] {
        return int(ImportDP_Services::EditSettings(&DPS, "ImportForDP_HINT", "ImportForDP", [](int) { g_PerFrame++; }));
    };
    const auto Ask = [] { return int(ImportDP_Services::AskYesNo("KEEP_CLUSTERS_UV_INPUT", "IMPORTUV")); };
    // Button 1 is OK or Yes and gives 1, button 2 is Cancel or No and gives 0. The message has no
    // answer to compare, so its row returns a fixed 1 through the comma operator.
    const Row Rows[] = {
        {"settings, OK", Edit, 1, 1, {"ImportForDP", "ImportForDP_HINT", "Ok", "Cancel"}},
        {"settings, Cancel", Edit, 2, 0, {"ImportForDP"}},
        {"question, Yes", Ask, 1, 1, {"IMPORTUV", "KEEP_CLUSTERS_UV_INPUT", "Yes", "No"}},
        {"question, No", Ask, 2, 0, {"IMPORTUV"}},
        {"message", [] { return MeshImport_Services::ShowMessage("The_model_is_empty", "Warning"), 1; }, 1, 1,
         {"Warning", "The_model_is_empty", "Ok"}},
    };
    for (const Row &r : Rows) {
        g_Seen = Seen{};
        // A new box may be allocated at the address of the previous row's. Without this reset
        // Answer would take it for the old one, and neither count it nor read its texts.
        g_Last = nullptr;
        g_Press = r.Press;
        g_PerFrame = 0;
        EXPECT_EQ(r.Show(), r.Expected) << r.Why;
        EXPECT_EQ(g_Seen.Boxes, 1) << r.Why;
        for (const char *Key : r.Keys) {
            EXPECT_TRUE(Shows(g_Seen.Texts, Key)) << r.Why << ": the box shows the text of " << Key;
        }
        EXPECT_EQ(GlobalModalMsgBoxPtr, nullptr) << r.Why;
    }
    // Shows looks the keys up through GetText itself, so it would also pass for a key that comes
    // back untranslated; here the text must differ from the key.
    for (const char *Key : {"ImportForDP", "ImportForDP_HINT", "NOSUBD"}) {
        EXPECT_STRNE(TextManager::GetText(Key), Key) << "the settings box shows an English text for " << Key;
    }
    g_Seen = Seen{};
    g_Last = nullptr;
    // After the message row g_Press is still 1 and g_PerFrame still 0, so a count above zero can
    // come only from this call.
    Edit();
    EXPECT_GT(g_PerFrame, 0) << "the settings box runs the import's per-frame routine";
}

TEST_F(ImportBoxes, TheTextureSizeStaysInTheOptionsAsTheImportDialogReadsIt) {
    // The options hold an index, from 0 for 512 to 3 for 4096. Sizes in between go to the next one
    // up: 3000 gives 3 and 600 gives 1. The rows depend on their order: the zeros of the last one
    // leave the 3 and 1 set before it.
    struct Row {
        int Width, Height, X, Y;
    } Rows[] = {{2048, 1024, 2, 1}, {512, 4096, 0, 3}, {3000, 600, 3, 1}, {0, 0, 3, 1}};
    for (const Row &r : Rows) {
        ImportDP_Services::SetTextureSize(r.Width, r.Height);
        EXPECT_EQ(AppOptions::TexSizeX, r.X) << r.Width;
        EXPECT_EQ(AppOptions::TexSizeY, r.Y) << r.Height;
    }
}
