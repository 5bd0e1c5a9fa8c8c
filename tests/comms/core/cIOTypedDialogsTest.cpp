// The typed file dialogs through the dialog hook: titles, filters, names and extensions, the
// folders they open in, the names they propose, relative results and cancelling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "comms/core/cIO.h"

using namespace comms;

namespace {

// What the last dialog was asked, and what the fake user answers.
struct Asked {
    // Both fakes rebuild the whole record and carry only this count over, raised by one; SetUp
    // puts it back to zero.
    int Calls = 0;
    bool Save = false;
    std::string Title, Filters, Name, Extension, DefaultName, Folder;
};
// Overwritten by each dialog that reaches a fake, so a test has to read it before it opens the
// next one.
Asked s_Asked;
cStr s_Answer; // empty: the user cancels

// Flattens the filter list into one string with single spaces and none at the ends, so {"TstPng",
// "TstTga"} becomes "TstPng TstTga" and an empty list becomes "". Order is kept, which lets the
// tests check it, and Registered splits on the same space.
std::string Join(const cList<cStr> &List) {
    std::string s;
    for (int i = 0; i < List.Count(); i++) {
        s += (i ? " " : "") + std::string(List[i].ToCharPtr());
    }
    return s;
}

// The shared ending of both fakes. A cancel returns before the folder or the path is touched, so
// whatever a test finds changed after a cancel was changed by the dialog function itself.
bool Answer(const char *Name, cStr *Path) {
    if (s_Answer.IsEmpty()) {
        return false;
    }
    // Files the answer's folder under the dialog's name, the same key under which the fakes look
    // up the folder they report.
    cIO::SetFileDialogInitialFolder(Name, s_Answer.GetFilePath().ToCharPtr());
    *Path = s_Answer;
    return true;
}

bool FakeLoad(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name, const char *DefaultName) {
    // The folder is looked up here, before Answer can replace it, so Folder is where this dialog
    // opened and not where its answer lies. The values follow the member order of Asked. A load
    // hook gets no extension, hence the "" in that place, and a null DefaultName is recorded as ""
    // because std::string cannot be built from null.
    s_Asked = {s_Asked.Calls + 1, false, Title, Join(Filters), Name, "", DefaultName ? DefaultName : "",
               cIO::GetFileDialogInitialFolder(Name).ToCharPtr()};
    return Answer(Name, Path);
}

bool FakeSave(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name, const char *Extension,
              const char *DefaultName) {
    // As in FakeLoad, but with the extension the caller passed. Only DefaultName may be null; the
    // other strings go straight into std::string.
    s_Asked = {s_Asked.Calls + 1, true, Title, Join(Filters), Name, Extension, DefaultName ? DefaultName : "",
               cIO::GetFileDialogInitialFolder(Name).ToCharPtr()};
    return Answer(Name, Path);
}

// One class stands for model, animation and camera codecs, so a single writer and a single reader
// object serve all three kinds. Decoding and encoding just fail: these tests look at which codecs
// a dialog offers and never convert a file.
class Codec : public cIO::ModelCodec, public cIO::AnimCodec, public cIO::CameraCodec {
public:
    explicit Codec(bool Writes) : m_Writes(Writes) {}
    // The save dialogs for models, animations and cameras are expected to list a codec only when
    // this is true.
    bool Encodes() const override { return m_Writes; }
    bool Decode(const cFile &, cModel *) override { return false; }
    bool Encode(const cModel &, cFile *) override { return false; }
    bool Decode(const cFile &, cAnim *) override { return false; }
    bool Encode(const cAnim &, cFile *) override { return false; }
    bool Decode(const cFile &, cCamera *) override { return false; }
    bool Encode(const cCamera &, cFile *) override { return false; }

private:
    bool m_Writes;
};

// Does not override Encodes, and the image rows expect both of its instances in the save dialog as
// well as in the load dialog.
class ImageCodec : public cIO::ImageCodec {
public:
    bool Decode(const cFile &, cImage *) override { return false; }
    bool Encode(const cImage &, cFile *) override { return false; }
};

class TypedDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        cIO::Init();
        // The real hooks must be saved before the fakes go in; the other way round TearDown would
        // "restore" the fakes.
        m_Load = cIO::s_LoadFileDialog;
        m_Save = cIO::s_SaveFileDialog;
        cIO::s_LoadFileDialog = FakeLoad;
        cIO::s_SaveFileDialog = FakeSave;
        // The record and the answer are static and would leak from one test into the next. The
        // empty answer also makes cancelling the default until a test sets a path.
        s_Asked = {};
        s_Answer = cStr();
        // Static because AddCodec is handed their addresses and TearDown takes no codec back, so
        // the objects have to outlive the single test.
        static Codec Writer(true), Reader(false);
        static ImageCodec Png, Tga;
        // A Codec pointer converts to three codec interfaces, so the cast chooses the kind being
        // registered. The reader sits between two writers to show that leaving it out of the save
        // filters keeps the order of the rest.
        cIO::AddCodec("TstWrite", static_cast<cIO::ModelCodec *>(&Writer));
        cIO::AddCodec("TstRead", static_cast<cIO::ModelCodec *>(&Reader));
        cIO::AddCodec("TstWrite2", static_cast<cIO::ModelCodec *>(&Writer));
        cIO::AddCodec("AnimRead", static_cast<cIO::AnimCodec *>(&Reader));
        cIO::AddCodec("AnimWrite", static_cast<cIO::AnimCodec *>(&Writer));
        cIO::AddCodec("CamWrite", static_cast<cIO::CameraCodec *>(&Writer));
        cIO::AddCodec("CamRead", static_cast<cIO::CameraCodec *>(&Reader));
        cIO::AddCodec("TstPng", &Png);
        cIO::AddCodec("TstTga", &Tga);
    }
    // Only the hooks are put back. The codecs stay registered, and the dialog slots keep what the
    // test left in them.
    void TearDown() override {
        cIO::s_LoadFileDialog = m_Load;
        cIO::s_SaveFileDialog = m_Save;
    }
    decltype(cIO::s_LoadFileDialog) m_Load = nullptr;
    decltype(cIO::s_SaveFileDialog) m_Save = nullptr;
    // Builds an absolute path below the default source folder, so the expected values hold
    // wherever that folder is on the machine.
    static cStr Under(const char *Relative) {
        cStr p = cIO::GetDefaultSourceFolder();
        p.AppendPath(Relative);
        return p;
    }
};

// Codec names that a test registered, in order (the hub may hold built-in ones too).
std::string Registered(const std::string &Filters) {
    std::string Out;
    size_t At = 0;
    // The bound includes the size so that the last name is handled too. For "TstPng TstTga" (13
    // characters) the starts are 0 and 7, and the next one, 14, ends the loop. An empty string
    // gives one empty name, which matches no prefix.
    while (At <= Filters.size()) {
        // After the last name find returns npos, which the minimum turns into the end of the
        // string.
        const size_t End = std::min(Filters.find(' ', At), Filters.size());
        const std::string n = Filters.substr(At, End - At);
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        if (n.rfind("Tst", 0) == 0 || n.rfind("Anim", 0) == 0 || n.rfind("Cam", 0) == 0) {
            Out += (Out.empty() ? "" : " ") + n;
        }
        At = End + 1;
    }
    return Out;
}

} // namespace

// Every row runs with the empty answer from SetUp. The fakes record the request before they
// cancel, so no row needs a path.
TEST_F(TypedDialogs, EachDialogAsksWithItsTitleFiltersNameAndExtension) {
    struct Row {
        bool (*Dialog)(cStr *);
        bool Save;
        const char *Title, *Filters, *Name, *Extension;
    };
    const Row Rows[] = {
        {cIO::LoadModelDialog, false, "Load Model File", "TstWrite TstRead TstWrite2", "Media", ""},
        // The save dialog leaves out the codec that cannot write.
        {cIO::SaveModelDialog, true, "Save Model File", "TstWrite TstWrite2", "Media", "cModel"},
        {cIO::LoadAnimDialog, false, "Load Animation File", "AnimRead AnimWrite", "Media", ""},
        {cIO::SaveAnimDialog, true, "Save Anim File", "AnimWrite", "Media", "cAnim"},
        {cIO::LoadCameraDialog, false, "Load Camera File", "CamWrite CamRead", "Media", ""},
        {cIO::SaveCameraDialog, true, "Save Camera File", "CamWrite", "Media", "cCamera"},
        {cIO::LoadBspDialog, false, "Load Bsp File", "cBsp", "Media", ""},
        {cIO::SaveBspDialog, true, "Save Bsp File", "cBsp", "Media", "cBsp"},
        {cIO::LoadXmlDialog, false, "Load Xml File", "Xml", "Xml", ""},
        {cIO::SaveXmlDialog, true, "Save Xml File", "Xml", "Xml", "Xml"},
        // Images offer every codec, writers or not.
        {cIO::LoadImageDialog, false, "Load Image File", "TstPng TstTga", "Image", ""},
        {cIO::SaveImageDialog, true, "Save Image File", "TstPng TstTga", "Image", "bmp"},
        {cIO::LoadSoundDialog, false, "Load Sound File", "Ogg Wav Mp3", "Sound", ""},
    };
    for (const Row &r : Rows) {
        SCOPED_TRACE(r.Title);
        // A marker value, to show that a cancelled dialog writes nothing to the caller's path.
        cStr Path("unchanged");
        EXPECT_FALSE(r.Dialog(&Path)) << "cancelled";
        EXPECT_EQ(Path, cStr("unchanged"));
        EXPECT_EQ(s_Asked.Save, r.Save);
        EXPECT_EQ(s_Asked.Title, r.Title);
        // Rows whose filters carry none of the test prefixes, such as "Ogg Wav Mp3", must match in
        // full. The others are reduced to the registered names first, so that built-in codecs
        // cannot upset the comparison.
        const bool Fixed = std::string(r.Filters).find("Tst") == std::string::npos &&
                           std::string(r.Filters).find("Anim") == std::string::npos &&
                           std::string(r.Filters).find("Cam") == std::string::npos;
        EXPECT_EQ(Fixed ? s_Asked.Filters : Registered(s_Asked.Filters), r.Filters);
        EXPECT_EQ(s_Asked.Name, r.Name);
        EXPECT_EQ(s_Asked.Extension, r.Extension);
    }
}

TEST_F(TypedDialogs, ImageDialogsFollowTheLastFile) {
    cStr Path;
    ASSERT_FALSE(cIO::LoadImageDialog(&Path));
    EXPECT_EQ(s_Asked.Folder, Under("Textures").ToCharPtr()) << "the first image dialog opens in Textures";
    EXPECT_EQ(s_Asked.DefaultName, "");

    // The two dots tell the proposals apart: a load offers the whole name, while a save cuts at
    // the first dot and offers "brick", not "brick.wall".
    s_Answer = "/tmp/pictures/brick.wall.png";
    ASSERT_TRUE(cIO::LoadImageDialog(&Path));
    // The expected value is computed, since the relative form depends on where the default source
    // folder lies.
    cStr Relative("/tmp/pictures/brick.wall.png");
    Relative.RemoveFileAbsPath(cIO::GetDefaultSourceFolder().ToCharPtr());
    EXPECT_EQ(Path, Relative) << "a load outside the default folder is made relative all the same";
    // The slots keep the absolute file and folder even though the caller received a relative path.
    EXPECT_EQ(cIO::s_ImageDialogInitialFile, cStr("/tmp/pictures/brick.wall.png"));
    EXPECT_EQ(cIO::s_ImageDialogInitialPath, cStr("/tmp/pictures/"));

    s_Answer = cStr();
    EXPECT_FALSE(cIO::LoadImageDialog(&Path));
    EXPECT_EQ(s_Asked.Folder, "/tmp/pictures/");
    EXPECT_EQ(s_Asked.DefaultName, "brick.wall.png") << "a load proposes the name with its extension";
    EXPECT_FALSE(cIO::SaveImageDialog(&Path));
    EXPECT_EQ(s_Asked.Folder, "/tmp/pictures/");
    EXPECT_EQ(s_Asked.DefaultName, "brick") << "a save proposes the name without extension";
    EXPECT_EQ(cIO::s_ImageDialogInitialFile, cStr("/tmp/pictures/brick.wall.png")) << "cancel keeps the slots";
}

TEST_F(TypedDialogs, LoadsUnderTheDefaultFolderAnswerRelativePaths) {
    cStr Path;
    s_Answer = Under("Models/Sub/head.obj");
    ASSERT_TRUE(cIO::LoadModelDialog(&Path));
    EXPECT_EQ(Path, cStr("Models/Sub/head.obj"));
    EXPECT_EQ(cIO::s_ModelAnimCameraBspDialogsInitialPath, Under("Models/Sub/"));

    // The shared folder is where the next model dialog opens.
    s_Answer = cStr();
    // An animation dialog is opened on purpose: it must start in the folder that the model load
    // left behind.
    EXPECT_FALSE(cIO::LoadAnimDialog(&Path));
    EXPECT_EQ(s_Asked.Folder, Under("Models/Sub/").ToCharPtr());
    EXPECT_EQ(Path, cStr("Models/Sub/head.obj")) << "cancel leaves the path";

    // A save answers the absolute path.
    s_Answer = Under("Models/out.cModel");
    ASSERT_TRUE(cIO::SaveModelDialog(&Path));
    EXPECT_EQ(Path, Under("Models/out.cModel"));
}

TEST_F(TypedDialogs, TheSoundDialogAnswersAbsoluteAndChangesNoSlot) {
    // Pointers, so that the second loop reads the slots as they are after the dialog, while Before
    // holds copies from before it. The 7 in the array and both loops must match the number of
    // entries here.
    const cStr *Slots[] = {&cIO::s_ImageDialogInitialPath,  &cIO::s_ImageDialogInitialFile,
                           &cIO::s_XmlDialogInitialPath,    &cIO::s_XmlDialogInitialFile,
                           &cIO::s_ModelAnimCameraBspDialogsInitialPath, &cIO::s_SoundDialogInitialPath,
                           &cIO::s_SoundDialogInitialFile};
    cStr Before[7];
    for (int i = 0; i < 7; i++) {
        Before[i] = *Slots[i];
    }
    cStr Path;
    // On this answer the fake also calls SetFileDialogInitialFolder under the sound dialog's name,
    // and the slots must still compare equal.
    s_Answer = Under("Sounds/ding.wav");
    ASSERT_TRUE(cIO::LoadSoundDialog(&Path));
    EXPECT_EQ(Path, Under("Sounds/ding.wav"));
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(*Slots[i], Before[i]) << "slot " << i;
    }
}

namespace {

// True when the slots hold the values a program starts with; each that differs is named on
// the error output.
bool SlotsAtStart() {
    // Gathers the result over all slots instead of stopping at the first difference, so one run
    // names every slot that is off.
    bool Same = true;
    auto Expect = [&](const cStr &Slot, const char *Start, const char *Name) {
        if (!(Slot == cStr(Start))) {
            std::fprintf(stderr, "%s is \"%s\", not \"%s\"\n", Name, Slot.ToCharPtr(), Start);
            Same = false;
        }
    };
    Expect(cIO::s_ImageDialogInitialPath, "Textures", "image folder");
    Expect(cIO::s_ModelAnimCameraBspDialogsInitialPath, "Models", "model folder");
    Expect(cIO::s_SoundDialogInitialPath, "Sounds", "sound folder");
    Expect(cIO::s_ImageDialogInitialFile, "", "image file");
    Expect(cIO::s_XmlDialogInitialPath, "", "XML folder");
    Expect(cIO::s_XmlDialogInitialFile, "", "XML file");
    Expect(cIO::s_ModelDialogInitialFile, "", "model file");
    Expect(cIO::s_AnimDialogInitialFile, "", "animation file");
    Expect(cIO::s_CameraDialogInitialFile, "", "camera file");
    Expect(cIO::s_BspDialogInitialFile, "", "BSP file");
    Expect(cIO::s_SoundDialogInitialFile, "", "sound file");
    return Same;
}

} // namespace

// Other tests of the process move the slots, so the start is seen in a fresh run of this
// program that runs only this test.
TEST(TypedDialogSlots, StartValues) {
    // The flag belongs to the whole process, so its old value is kept and put back for later death
    // tests.
    const std::string Style = GTEST_FLAG_GET(death_test_style);
    // In this style the child starts the program anew. The "fast" style would only fork, and the
    // child would inherit slots that earlier tests had moved.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child can report back only through its exit code: 0 when all slots match, 1 otherwise.
    EXPECT_EXIT(std::exit(SlotsAtStart() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, Style);
}
