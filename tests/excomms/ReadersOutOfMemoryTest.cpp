// Readers of outside data given a file that needs more memory than there is: the heap under
// the global allocator refuses every block above a limit, so the throwing allocations in
// the readers, the standard containers and the libraries fail. Each reader answers false,
// leaves nothing behind and lets no exception out; the out-of-memory handling runs once.
#include "app/core/Utils.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cZip.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecDds.h"
#include "comms/image/cCodecJpeg.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cCodecTga.h"
#include "comms/image/cCodecTiff.h"
#include "comms/image/cImage.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshObj.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <zlib.h>

namespace {

// Largest single block, in bytes, that LimitedMalloc hands out; the maximum value means no limit.
// The tests lower it only around the call under test and raise it before checking, so that their
// own strings and messages still get memory.
size_t s_Limit = std::numeric_limits<size_t>::max();
// Message boxes shown since SetUp. Many allocations fail in one test, yet the count expected at
// its end is 1.
int s_Boxes = 0;

// The limit applies to each block, not to the sum: under 256 KiB any number of small blocks still
// succeeds and one of 300 KiB gives null.
void *LimitedMalloc(size_t Size) { return Size > s_Limit ? nullptr : std::malloc(Size); }

// Puts LimitedMalloc under the allocator and silences the hooks that would log, show a box or
// save, then restores them all after each test.
class ReadersOutOfMemory : public testing::Test {
protected:
    // The old hooks are read before any is replaced, and the limit is lifted before LimitedMalloc
    // goes in, so a limit left by an earlier test cannot refuse anything here.
    void SetUp() override {
        m_Log = comms::cCoreHooks::LogLine;
        m_Box = comms::cCoreHooks::ShowMessageBox;
        m_Save = comms::cCoreHooks::SaveOnCrash;
        m_Malloc = ExSystemHeap::Malloc;
        comms::cCoreHooks::LogLine = [](comms::cLogLevel, const char *) {};
        // The comma expression counts the box and answers 1 at once, so no dialog waits for a
        // user.
        comms::cCoreHooks::ShowMessageBox = [](const char *, const char *, int) { return s_Boxes++, 1; };
        comms::cCoreHooks::SaveOnCrash = [] {};
        s_Boxes = 0;
        s_Limit = std::numeric_limits<size_t>::max();
        ExSystemHeap::Malloc = LimitedMalloc;
        ExResetForTests();
    }
    // The limit is lifted first, because a test may have ended early with it still low and the
    // steps after it must be able to allocate.
    void TearDown() override {
        s_Limit = std::numeric_limits<size_t>::max();
        ExResetForTests();
        ExSystemHeap::Malloc = m_Malloc;
        comms::cCoreHooks::LogLine = m_Log;
        comms::cCoreHooks::ShowMessageBox = m_Box;
        comms::cCoreHooks::SaveOnCrash = m_Save;
    }
    pelmtest::TempDir Dir;

private:
    void (*m_Log)(comms::cLogLevel, const char *) = nullptr;
    int (*m_Box)(const char *, const char *, int) = nullptr;
    void (*m_Save)() = nullptr;
    void *(*m_Malloc)(size_t) = nullptr;
};

} // namespace

// Every codec decodes the same bytes twice, first with plenty of memory and then under the limit,
// so the second failure can only come from the memory.
TEST_F(ReadersOutOfMemory, ImageReadersAnswerFalse) {
    // 512 x 512 RGBA: a megabyte of pixels, encoded by each codec while memory is plenty.
    comms::cImage Rgba, Rgb;
    ASSERT_TRUE(Rgba.Create(comms::cFormat::Rgba8, 512, 512, 1, 1));
    ASSERT_TRUE(Rgb.Create(comms::cFormat::Rgb8, 512, 512, 1, 1));
    // A row is 512 * 4 = 2048 bytes and i * 7 repeats every 256 bytes, so without i / 2048 all
    // rows would be equal. The extra term shifts each row by one.
    for (int i = 0; i < 512 * 512 * 4; i++) {
        Rgba.Pixels[i] = static_cast<unsigned char>(i * 7 + i / 2048);
        // Four RGBA bytes fall on three RGB bytes: i = 4, 5, 6, 7 write 3, 3, 4, 5. The last i,
        // 1,048,575, writes 786,431, the last byte of the RGB picture.
        Rgb.Pixels[i * 3 / 4] = Rgba.Pixels[i];
    }
    const struct {
        const char *Name;
        std::unique_ptr<comms::cIO::ImageCodec> Codec;
    } Rows[] = {
        {"p.png", std::make_unique<comms::cCodecPng>()}, {"p.tga", std::make_unique<comms::cCodecTga>()},
        {"p.bmp", std::make_unique<comms::cCodecBmp>()}, {"p.dds", std::make_unique<comms::cCodecDds>()},
        {"p.jpg", std::make_unique<comms::cCodecJpeg>()}, {"p.tif", std::make_unique<comms::cCodecTiff>()},
        {"p.exr", std::make_unique<comms::cCodecTiff>()},
    };
    for (const auto &r : Rows) {
        SCOPED_TRACE(r.Name);
        const comms::cImage &Picture = std::string(r.Name) == "p.jpg" ? Rgb : Rgba; // the JPEG writer takes RGB
        // Encoders that write their file themselves do so under the file's name.
        comms::cFile Encoded;
        Encoded.SetName(Dir.File(r.Name).c_str());
        ASSERT_TRUE(r.Codec->Encode(Picture, &Encoded));
        std::string Bytes(reinterpret_cast<const char *>(Encoded.GetBytes()), size_t(Encoded.GetSize()));
        // An encoder that wrote the file on disk leaves Encoded empty, so its bytes come from
        // there.
        if (Bytes.empty()) {
            Bytes = pelmtest::ReadFile(Dir.File(r.Name));
        }
        ASSERT_FALSE(Bytes.empty());
        comms::cFile File;
        File.Copy(Bytes.data(), int(Bytes.size()), r.Name);
        comms::cImage Image;
        ASSERT_TRUE(r.Codec->Decode(File, &Image)) << "decodes while memory is plenty";
        // Emptied so that the IsEmpty check below speaks of the failed decode and not of this
        // picture.
        Image.Free();
        // Back to the start, since the first decode may have moved the position.
        File.SetPosition(0);
        // 256 KiB is a quarter of the RGBA pixels and a third of the RGB ones, so a whole picture
        // cannot be had as one block.
        s_Limit = 256 * 1024;
        // Starts as true so that a decode that throws before assigning also fails the check for
        // false.
        bool Decoded = true;
        EXPECT_NO_THROW(Decoded = r.Codec->Decode(File, &Image));
        s_Limit = std::numeric_limits<size_t>::max();
        EXPECT_FALSE(Decoded);
        EXPECT_TRUE(Image.IsEmpty());
        // Encoding under the limit fails as cleanly.
        comms::cFile Again;
        Again.SetName(Dir.File(std::string("again-") + r.Name).c_str());
        s_Limit = 256 * 1024;
        // Only the absence of an exception is checked; the result of Encode is ignored.
        EXPECT_NO_THROW(r.Codec->Encode(Picture, &Again));
        s_Limit = std::numeric_limits<size_t>::max();
    }
    // One box for all seven rows, though both decoding and encoding ran short of memory in them.
    EXPECT_EQ(s_Boxes, 1);
}

TEST_F(ReadersOutOfMemory, MeshAndArchiveReadersAnswerFalse) {
    // An OBJ whose one line is longer than the heap will give.
    const std::string Obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\n# " + std::string(2 << 20, 'x') + "\nf 1 2 3\n";
    s_Limit = 256 * 1024;
    comms::cMeshConatainer *Mesh = nullptr;
    EXPECT_NO_THROW(Mesh = comms::cMeshObj::DecodeText("m.obj", Obj.data(), Obj.size(), nullptr, 0));
    s_Limit = std::numeric_limits<size_t>::max();
    EXPECT_EQ(Mesh, nullptr);
    // Does nothing in the expected case; it frees the mesh if the decode succeeded after all.
    delete Mesh;

    // A zip entry of two megabytes.
    const std::string Plain(2 << 20, 'z');
    // Room for the worst case, so that the single deflate call with Z_FINISH can complete; the
    // string is cut to total_out afterwards.
    std::string Packed(compressBound(uLong(Plain.size())), '\0');
    z_stream s{};
    // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
    // what a zip entry holds.
    deflateInit2(&s, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Plain.data()));
    s.avail_in = uInt(Plain.size());
    s.next_out = reinterpret_cast<Bytef *>(Packed.data());
    s.avail_out = uInt(Packed.size());
    deflate(&s, Z_FINISH);
    Packed.resize(s.total_out);
    deflateEnd(&s);
    const uint32_t Crc = uint32_t(crc32(0, reinterpret_cast<const Bytef *>(Plain.data()), uInt(Plain.size())));
    std::string Zip;
    // Appends the n low bytes of v, lowest first: Le(0x04034B50, 4) gives 50 4B 03 04, the "PK"
    // mark of a local header.
    auto Le = [&Zip](uint64_t v, int n) {
        for (int i = 0; i < n; i++) Zip.push_back(char(v >> (8 * i)));
    };
    // The local header starts at offset 0, which is why the offset field closing the directory
    // entry below is 0. Method 8 is deflate, and the CRC is that of the plain bytes.
    Le(0x04034B50, 4), Le(20, 2), Le(0, 2), Le(8, 2), Le(0, 4), Le(Crc, 4), Le(Packed.size(), 4), Le(Plain.size(), 4);
    Le(1, 2), Le(0, 2), Zip += "z", Zip += Packed;
    // Taken before the directory is appended: 30 header bytes, 1 name byte and the packed data
    // precede it. The end record needs this offset and DirSize.
    const size_t Dir0 = Zip.size();
    Le(0x02014B50, 4), Le(20, 2), Le(20, 2), Le(0, 2), Le(8, 2), Le(0, 4), Le(Crc, 4), Le(Packed.size(), 4);
    Le(Plain.size(), 4), Le(1, 2), Le(0, 2), Le(0, 2), Le(0, 2), Le(0, 2), Le(0, 4), Le(0, 4), Zip += "z";
    const size_t DirSize = Zip.size() - Dir0;
    Le(0x06054B50, 4), Le(0, 4), Le(1, 2), Le(1, 2), Le(DirSize, 4), Le(Dir0, 4), Le(0, 2);
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("z.zip"), Zip));
    const comms::SourceZip Source(Dir.File("z.zip").c_str());
    comms::cFile First, Entry;
    ASSERT_TRUE(Source.Load("z", &First)) << "reads while memory is plenty";
    // Two megabytes of one letter pack into a few kilobytes, so the packed data fits under the
    // limit and only the plain data is too large.
    s_Limit = 256 * 1024;
    bool Read = true;
    EXPECT_NO_THROW(Read = Source.Load("z", &Entry));
    s_Limit = std::numeric_limits<size_t>::max();
    EXPECT_FALSE(Read);
    EXPECT_EQ(Entry.GetSize(), 0);
    EXPECT_EQ(s_Boxes, 1);
}
