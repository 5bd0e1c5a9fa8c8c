/*
 * Registers fake codecs with cIO and follows files through typed loading and saving. The fakes
 * record or count what reaches them, while a replaced log hook collects the messages, so the test
 * can check both the result and the exact text reported. Registration comes first, because the
 * later loads and saves find their codec by the names added there.
 */
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using comms::cFile;
using comms::cIO;
using pelmtest::ReadFile;
using pelmtest::TempDir;
using pelmtest::WriteFile;

namespace {

// Codecs that only record what passes through them; the objects themselves are never touched.
struct FakeModelCodec : cIO::ModelCodec {
    explicit FakeModelCodec(bool CanWrite) : CanWrite(CanWrite) {}
    bool Encodes() const override { return CanWrite; }
    bool Decode(const cFile &File, comms::cModel *) override {
        // The string is built from pointer and size, so it does not depend on a terminating zero
        // in the file's bytes.
        Decoded = std::string(reinterpret_cast<const char *>(File.GetBytes()), static_cast<size_t>(File.GetSize()));
        return Decoded != "bad";
    }
    bool Encode(const comms::cModel &, cFile *File) override {
        if (CanWrite) {
            File->WriteString("encoded");
        }
        return CanWrite;
    }
    bool CanWrite;
    std::string Decoded;
};

struct FakeImageCodec : cIO::ImageCodec {
    // Counts the call and reports success in one expression: the first call makes Decodes 1, and 1
    // > 0 is true.
    bool Decode(const cFile &, comms::cImage *) override { return ++Decodes > 0; }
    bool Encode(const comms::cImage &, cFile *) override { return false; }
    int Decodes = 0;
};

// The log hook is a plain function pointer and cannot carry state, so the captured lines live in a
// global.
std::vector<std::string> s_Lines;
void Capture(comms::cLogLevel, const char *Text) { s_Lines.push_back(Text); }

// Swaps the log hook for the lifetime of the object. The destructor puts the old one back even
// when a failed ASSERT leaves the test early.
struct LogCapture {
    LogCapture() : Saved(comms::cCoreHooks::LogLine) {
        s_Lines.clear();
        comms::cCoreHooks::LogLine = &Capture;
    }
    ~LogCapture() { comms::cCoreHooks::LogLine = Saved; }
    void (*Saved)(comms::cLogLevel, const char *);
};

} // namespace

// Names unique to this test (other tests register "Tst..." codecs): the registries are
// global and keep what is registered.
TEST(Codecs, RegistrationAndTypedLoadAndSave) {
    // Static, because the registry keeps the codec pointers after this test has returned.
    static FakeModelCodec Writer(true), Reader(false), Other(true);
    static FakeImageCodec Image;
    // The fakes never look at the model; any object address will do.
    static char Storage;
    const comms::cModel &Model = *reinterpret_cast<const comms::cModel *>(&Storage);
    cIO::Init();
    // Capture starts after Init, so the count of three below covers just the lines from AddCodec.
    LogCapture Log;
    EXPECT_TRUE(cIO::AddCodec("CdcWrite", &Writer));
    EXPECT_TRUE(cIO::AddCodec("CdcRead", &Reader));
    EXPECT_FALSE(cIO::AddCodec("cdcwrite", &Other)); // taken, case ignored
    EXPECT_TRUE(cIO::AddCodec("CdcImg", &Image));
    // Four calls but three lines: the refused duplicate logs nothing. Reader is announced as a
    // decoder because its Encodes() answers false.
    ASSERT_EQ(s_Lines.size(), 3u);
    EXPECT_EQ(s_Lines[0], "Added \"CdcWrite\" model codec.");
    EXPECT_EQ(s_Lines[1], "Added \"CdcRead\" model decoder.");
    EXPECT_EQ(s_Lines[2], "Added \"CdcImg\" image codec.");
    int Count = 0;
    for (const auto &Info : cIO::GetModelCodecs()) {
        // Adds 1 for a match with either pointer. A total of 1 together with the refusal above
        // means that Writer is listed once and Other is not.
        Count += Info.Codec == &Writer || Info.Codec == &Other;
    }
    EXPECT_EQ(Count, 1);

    TempDir Dir;
    ASSERT_TRUE(WriteFile(Dir.File("m.CdcRead"), "from reader"));
    ASSERT_TRUE(WriteFile(Dir.File("p.CDCIMG"), "pixels"));
    ASSERT_TRUE(WriteFile(Dir.File("bad.cdcwrite"), "bad"));
    ASSERT_TRUE(WriteFile(Dir.File("x.unknown"), "?"));
    s_Lines.clear();
    // Without an extension each codec's name is tried in registration order.
    EXPECT_TRUE(cIO::LoadModel(Dir.File("m").c_str(), nullptr));
    EXPECT_EQ(Reader.Decoded, "from reader");
    EXPECT_TRUE(cIO::LoadImage(Dir.File("p.CDCIMG").c_str(), nullptr));
    EXPECT_EQ(Image.Decodes, 1);
    // Writer's Decode rejects the contents "bad", so this failure comes from the codec, whereas
    // missing.CdcRead below fails before decoding and gets the "Can't load" message.
    EXPECT_FALSE(cIO::LoadModel(Dir.File("bad.cdcwrite").c_str(), nullptr));
    EXPECT_FALSE(cIO::LoadModel(Dir.File("x.unknown").c_str(), nullptr));
    EXPECT_FALSE(cIO::LoadModel(Dir.File("missing.CdcRead").c_str(), nullptr));
    const std::vector<std::string> Expected = {
        "Loaded model file \"" + Dir.File("m.CdcRead") + "\"",
        "Loaded image file \"" + Dir.File("p.CDCIMG") + "\"",
        "Can't decode model file \"" + Dir.File("bad.cdcwrite") + "\"",
        "Can't decode model file \"" + Dir.File("x.unknown") + "\"",
        "Can't load model file \"" + Dir.File("missing.CdcRead") + "\"",
    };
    EXPECT_EQ(s_Lines, Expected);

    s_Lines.clear();
    EXPECT_FALSE(cIO::SaveModel(Dir.File("y.unknown").c_str(), Model));
    EXPECT_TRUE(s_Lines.empty()); // no codec for the extension: silent
    EXPECT_TRUE(cIO::SaveModel(Dir.File("y.cdcWRITE").c_str(), Model));
    EXPECT_EQ(ReadFile(Dir.File("y.cdcWRITE")), "encoded");
    // Reader is registered but cannot encode, so this failure is logged, unlike the unknown
    // extension above.
    EXPECT_FALSE(cIO::SaveModel(Dir.File("z.CdcRead").c_str(), Model));
    EXPECT_EQ(s_Lines, std::vector<std::string>{"Can't encode model file \"" + Dir.File("z.CdcRead") + "\""});
}
