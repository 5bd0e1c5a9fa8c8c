/*
 * Checks buffered file writing that puts the target in place only on commit, and the saving of
 * images on top of it. The writer tests write pieces, move the position, read back and then
 * commit, looking at the folder as well as at the file so that a leftover temporary is noticed.
 * The image tests register the codecs, compare a saved file with the same codec's output in
 * memory, and check the log and the folder after failed saves.
 */
#include "comms/image/cFileWriter.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/cImageIO.h"

#include "ImageTestUtil.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <sys/stat.h>

using comms::cFileWriter;
using comms::cFormat;
using comms::cImage;

namespace {

// Names in Folder other than "." and "..".
int Entries(const std::string &Folder) {
    // A folder that can't be opened also gives 0, the same as an empty one.
    int n = 0;
    if (DIR *d = opendir(Folder.c_str())) {
        while (dirent *e = readdir(d)) {
            n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
        }
        closedir(d);
    }
    return n;
}

std::string Pattern(size_t Size, int Seed) {
    std::string s(Size, '\0');
    for (size_t i = 0; i < Size; i++) {
        // Neighbouring bytes differ by 16 or 17 modulo 256, so a lost or doubled byte shows. The
        // sequence repeats after 2048 bytes.
        s[i] = static_cast<char>((i * 131 + Seed) >> 3);
    }
    return s;
}

} // namespace

TEST(cFileWriter, WritesInOrderAcrossBlocksAndPatches) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("out.bin");
    // Small pieces, a piece that crosses a block end, one larger than a block, then a patch
    // of bytes written long before and one past the end.
    const std::string Small = Pattern(1000, 1), Cross = Pattern((1 << 20) - 300, 2), Large = Pattern(3 << 20, 3);
    // Small and Cross together are 1000 + 1048276 = 1049276 bytes, 700 past the first 1 MiB.
    // Expected is kept in step with each later write.
    std::string Expected = Small + Cross + Large;
    cFileWriter Writer(Path.c_str());
    EXPECT_FALSE(Writer.Started());
    for (const std::string *Piece : {&Small, &Cross, &Large}) {
        ASSERT_TRUE(Writer.WriteBytes(Piece->data(), Piece->size()));
    }
    EXPECT_TRUE(Writer.Started());
    EXPECT_EQ(Writer.GetSize(), Expected.size());
    Writer.SetPosition(10);
    ASSERT_TRUE(Writer.WriteBytes("PATCH", 5));
    Expected.replace(10, 5, "PATCH");
    // Reading back sees the patch, also while it is still in the block.
    Writer.SetPosition(8);
    // The eight bytes from position 8 are two old ones, the five of PATCH and one old one, so both
    // edges of the patch are checked. The ninth char keeps a terminator.
    char Back[9] = {};
    EXPECT_EQ(Writer.ReadBytes(Back, 8), 8);
    EXPECT_EQ(std::string(Back, 8), Expected.substr(8, 8));
    // Writing goes on from the current position, so without this move END would overwrite bytes in
    // the middle instead of extending the file.
    Writer.SetPosition(Expected.size());
    ASSERT_TRUE(Writer.WriteBytes("END", 3));
    Expected += "END";
    // Must come before Commit. The folder is new, so an empty result here stands for an absent
    // file.
    EXPECT_EQ(pelmtest::ReadFile(Path), "") << "nothing in place before the commit";
    ASSERT_TRUE(Writer.Commit());
    EXPECT_FALSE(Writer.Commit()) << "once";
    EXPECT_EQ(pelmtest::ReadFile(Path), Expected);
    EXPECT_EQ(Entries(Dir.Path()), 1) << "no temporary left";
}

TEST(cFileWriter, AFailedOrDroppedWriteLeavesTheOldFile) {
    pelmtest::TempDir Dir;
    const std::string Path = Dir.File("keep.bin");
    ASSERT_TRUE(pelmtest::WriteFile(Path, "old"));
    {
        // The inner scope destroys the writer without a commit, and that must discard its bytes
        // and its temporary.
        cFileWriter Dropped(Path.c_str());
        ASSERT_TRUE(Dropped.WriteBytes("new", 3));
    }
    EXPECT_EQ(pelmtest::ReadFile(Path), "old");
    EXPECT_EQ(Entries(Dir.Path()), 1);

    // The path string dies at the end of this statement, while the writes come later, so the
    // writer has to hold its own copy of the path.
    cFileWriter Nowhere(Dir.File("missing/folder/x.bin").c_str());
    EXPECT_FALSE(Nowhere.WriteBytes("abc", 3));
    EXPECT_TRUE(Nowhere.Failed());
    EXPECT_FALSE(Nowhere.WriteBytes("abc", 3)) << "stays failed";
    EXPECT_FALSE(Nowhere.Commit());

    cFileWriter Empty(Dir.File("never.bin").c_str());
    EXPECT_TRUE(Empty.Commit()) << "nothing written, nothing to fail";
    EXPECT_EQ(Entries(Dir.Path()), 1) << "and no file made";
}

TEST(cFileWriter, SaveImageStreamsTheBytesEncodeWouldGive) {
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    // Eleven values don't line up with 4-byte pixels or with rows of 13, so neighbouring pixels
    // and rows differ and a misplaced one changes the file.
    const cImage Rgba = imagetest::Make(cFormat::Rgba8, 13, 7, {9, 8, 7, 6, 5, 4, 3, 2, 1, 250, 128});
    cImage Rgb;
    ASSERT_TRUE(Rgb.Copy(Rgba) && Rgb.ToFormat(cFormat::Rgb8));
    struct Row {
        const char *Extension;
        const cImage *Encoded; // what the codec is given when saving Rgba
    };
    // The BMP codec wants RGB: the streamed file is that of the Rgb8 copy.
    for (const Row &r : {Row{"bmp", &Rgb}, Row{"tga", &Rgba}, Row{"png", &Rgba}}) {
        comms::cIO::ImageCodec *Codec = nullptr;
        // Finds the codec by name in the registry, ignoring case. The loop has no break, so the
        // last match counts if a name is registered twice.
        for (int i = 0; i < comms::cIO::GetImageCodecs().Count(); i++) {
            if (comms::cStr::CompareNoCase(comms::cIO::GetImageCodecs()[i].Name.ToCharPtr(), r.Extension) == 0) {
                Codec = comms::cIO::GetImageCodecs()[i].Codec;
            }
        }
        ASSERT_NE(Codec, nullptr) << r.Extension;
        comms::cFile File;
        // Encoding to memory gives the reference; SaveImage then has to produce the same bytes on
        // disk.
        ASSERT_TRUE(Codec->Encode(*r.Encoded, &File)) << r.Extension;
        const std::string Path = Dir.File(std::string("a.") + r.Extension);
        ASSERT_TRUE(comms::SaveImage(Path.c_str(), Rgba)) << r.Extension;
        EXPECT_EQ(pelmtest::ReadFile(Path), std::string(reinterpret_cast<const char *>(File.GetBytes()), File.GetSize()))
            << r.Extension;
    }
}

TEST(cFileWriter, SaveImageIntoAMissingFolderFailsWithOneLine) {
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    const cImage Image = imagetest::Make(cFormat::Rgba8, 5, 3, {1, 2, 3});
    for (const char *Name : {"bmp", "tga", "png", "tif", "exr"}) {
        // A new capture for each name, so lines from one format don't count for the next. For tif
        // and exr more than one line is accepted.
        imagetest::LogCapture Log;
        const std::string Path = Dir.File(std::string("missing/a.") + Name);
        EXPECT_FALSE(comms::SaveImage(Path.c_str(), Image)) << Name;
        ASSERT_GE(Log.Lines().size(), 1u) << Name;
        if (std::string(Name) != "tif" && std::string(Name) != "exr") {
            // As the hub's own save of a file built in memory says it.
            EXPECT_EQ(Log.Lines().size(), 1u) << Name;
            EXPECT_NE(Log.Lines()[0].find("Can't save file"), std::string::npos) << Log.Lines()[0];
        }
        // A failed stat shows that saving did not create the missing folder on its own.
        struct stat Info;
        EXPECT_NE(stat(Dir.File("missing").c_str(), &Info), 0) << Name;
    }
    // An image the codec cannot write: the encoder's message, no file.
    imagetest::LogCapture Log;
    EXPECT_FALSE(comms::SaveImage(Dir.File("a.png").c_str(), cImage(cFormat::Rgba32f, 2, 2, 1, 1)));
    ASSERT_EQ(Log.Lines().size(), 1u);
    EXPECT_NE(Log.Lines()[0].find("Can't encode image"), std::string::npos) << Log.Lines()[0];
    // Counts temporaries too, so a refused encode must clean up whatever it had begun.
    EXPECT_EQ(Entries(Dir.Path()), 0);
}
