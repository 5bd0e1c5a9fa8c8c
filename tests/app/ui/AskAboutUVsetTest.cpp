// The UV set question answered through the message box hook.
#include "app/ui/AskAboutUVset.h"

#include "app/reflection/Enumerator.h"
#include "app/ui/TextManager.h"

#include "tests/app/ui/EnglishTexts.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What the box was shown with, and how the test answers it.
struct Box {
    // Buttons are numbered from 1 in the order of their captions: the rows below use 1 for "Ok"
    // and 2 for "Cancel".
    static int Button;
    static int Choice; // written into "UV_SOURCE" before answering; -1 leaves it
    static int Shown;
    static std::string Message, Caption, Buttons, Items;
    // The parameters hide the static members of the same names, so the members have to be written
    // with Box:: in here.
    static int Ask(const char *Message, const char *Caption, ClassArray<_str> &Buttons, unsigned int, BaseClass *Object,
                   BaseWidget *, void (*)(int), int) {
        Box::Message = Message;
        Box::Caption = Caption;
        Box::Buttons.clear();
        for (int i = 0; i < Buttons.Count(); i++) {
            Box::Buttons += std::string(Buttons[i]->cpchar()) + ";";
        }
        OneClassMemberStorage *m = Object->GetElementStorage("UV_SOURCE");
        // This points into the asked object itself, so a write through it is what the caller finds
        // once the box returns.
        int32_t *Source = static_cast<int32_t *>(m->GetData(Object));
        // Taken before Choice is written, so it holds the preset value and not the answer.
        Shown = *Source;
        Enumerator *e = static_cast<Enumerator *>(m->Extra);
        // Emptied on each call, so Items describes the latest question alone; entries added twice
        // to the enumerator would show up in it as repeats.
        Items.clear();
        for (int i = 0; i < e->GetAmount(); i++) {
            Items += std::string(e->GetStr(i)) + "=" + std::to_string(e->GetValueAt(i)) + ";";
        }
        if (Choice >= 0) {
            *Source = Choice;
        }
        return Button;
    }
};
int Box::Button = 0, Box::Choice = -1, Box::Shown = -1;
std::string Box::Message, Box::Caption, Box::Buttons, Box::Items;

// The texts come from the program's own English table.
class AskAboutUVsetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Saved = UvSetHooks::ShowModalMessageBox;
        UvSetHooks::ShowModalMessageBox = Box::Ask;
    }
    void TearDown() override {
        UvSetHooks::ShowModalMessageBox = Saved;
    }
    // As a fixture member it is built before SetUp and destroyed after TearDown, so the texts
    // exist for the whole test.
    pelmtest::EnglishTexts Texts;
    decltype(UvSetHooks::ShowModalMessageBox) Saved = nullptr;
};

TEST_F(AskAboutUVsetTest, AnswersFollowTheButtonAndTheChosenSource) {
    struct Row {
        int Button, Choice, Expected;
        const char *Why;
    };
    // The first two rows write 0, so the check of Box::Shown in the following row also proves that
    // an earlier answer is not carried over. Row three writes nothing: the preset 1 stays and the
    // result is 0.
    const Row Rows[] = {
        {2, 0, -1, "Cancel, whatever was chosen"},
        {1, 0, -1, "OK with UV_CURRENT"},
        {1, -1, 0, "OK with UV_ORIGINAL, shown at first"},
        {1, 1, 0, "OK with UV_ORIGINAL chosen again"},
    };
    for (const Row &r : Rows) {
        Box::Button = r.Button;
        Box::Choice = r.Choice;
        EXPECT_EQ(AskAboutUVset(), r.Expected) << r.Why;
        EXPECT_EQ(Box::Shown, 1) << "UV_ORIGINAL is shown at first";
    }
    EXPECT_EQ(Box::Items, "UV_CURRENT=0;UV_ORIGINAL=1;") << "filled once, not again on later questions";
    EXPECT_EQ(Box::Caption, "UV set");
    EXPECT_EQ(Box::Message, "Which UV set should the model keep?");
    EXPECT_EQ(Box::Buttons, "Ok;Cancel;");
}

// The hook as the program starts with it: taken before any test installs the message boxes.
const auto DefaultBox = UvSetHooks::ShowModalMessageBox;

TEST(AskAboutUVsetDefault, WithoutMessageBoxesTheQuestionIsCancelled) {
    const auto Saved = UvSetHooks::ShowModalMessageBox;
    // Put in explicitly, so the result does not depend on what the hook holds when this test
    // starts.
    UvSetHooks::ShowModalMessageBox = DefaultBox;
    EXPECT_EQ(AskAboutUVset(), -1);
    UvSetHooks::ShowModalMessageBox = Saved;
}

} // namespace
