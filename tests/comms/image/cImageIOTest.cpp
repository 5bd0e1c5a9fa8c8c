/*
 * Takes images through a full round trip: codecs are registered, images are saved under several
 * file names, and the files are loaded back and compared. Registration has to come first, because
 * saving and loading work through the codec list it fills. The single test carries state forward:
 * the files written early on are the ones later cut short, and Back still holds the last loaded
 * image when a failing load has to empty it.
 */
#include "comms/image/cImageIO.h"

#include "comms/core/cIO.h"
#include "comms/image/cImageCodecs.h"

#include "CodecToolUtil.h"
#include "ImageTestUtil.h"

#include <gtest/gtest.h>

using comms::cFormat;
using comms::cImage;
using comms::cIO;

TEST(cImageIO, RegistersTheCodecsAndSavesThroughThem) {
    comms::RegisterImageCodecs();
    comms::RegisterImageCodecs();
    const auto &Codecs = cIO::GetImageCodecs();
    std::string Names;
    for (int i = 0; i < Codecs.Count(); i++) {
        Names += std::string(Codecs[i].Name.ToCharPtr()) + " ";
    }
    EXPECT_EQ(Names.find("Dds Bmp "), 0u) << Names;
    EXPECT_NE(Names.find("Tga"), std::string::npos) << Names;
    // The second search starts one past the first hit, so it finds a duplicate entry if the
    // repeated registration call above added one.
    EXPECT_EQ(Names.find("Tga", Names.find("Tga") + 1), std::string::npos) << "registered once";

    pelmtest::TempDir Dir;
    const cImage Image = imagetest::Make(cFormat::Rgba8, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    const cImage Before(Image);
    // The BMP codec wants RGB: it gets an Rgb8 copy, the caller's image stays as it was.
    ASSERT_TRUE(comms::SaveImage(Dir.File("a.BMP").c_str(), Image));
    // Byte 28 starts the bits-per-pixel field: 14 bytes of BMP file header, then 14 into the info
    // header. 24 means the file carries no alpha.
    EXPECT_EQ(pelmtest::ReadFile(Dir.File("a.BMP"))[28], 24);
    EXPECT_EQ(Image.Format, cFormat::Rgba8);
    EXPECT_EQ(std::memcmp(Image.Pixels, Before.Pixels, 24), 0);
    cImage Back;
    ASSERT_TRUE(cIO::LoadImage(Dir.File("a.BMP").c_str(), &Back));
    EXPECT_EQ(Back.Format, cFormat::Rgb8);
    EXPECT_EQ(Back.Pixels[3], Image.Pixels[4]) << "second pixel, red";

    ASSERT_TRUE(comms::SaveImage(Dir.File("b.tga").c_str(), Image));
    ASSERT_TRUE(cIO::LoadImage(Dir.File("b").c_str(), &Back)) << "found by trying each codec's extension";
    EXPECT_EQ(std::memcmp(Back.Pixels, Image.Pixels, 24), 0);

    imagetest::LogCapture Log;
    EXPECT_FALSE(comms::SaveImage(Dir.File("c.xyz").c_str(), Image));
    EXPECT_FALSE(comms::SaveImage(Dir.File("noextension").c_str(), Image));
    EXPECT_TRUE(Log.Lines().empty()) << "no codec: false without a message";
    EXPECT_FALSE(comms::SaveImage(Dir.File("d.dds").c_str(), cImage(cFormat::Rgb16, 2, 2, 1, 1)));
    ASSERT_EQ(Log.Lines().size(), 1u);
    EXPECT_NE(Log.Lines()[0].find("Can't encode image"), std::string::npos);

    // A damaged file of each kind: false, one log line, nothing half-loaded.
    for (const char *Name : {"a.BMP", "b.tga"}) {
        const std::string Path = Dir.File(Name);
        const std::string Bytes = pelmtest::ReadFile(Path);
        ASSERT_TRUE(pelmtest::WriteFile(Path, Bytes.substr(0, Bytes.size() - 1)));
        Log.Lines().clear();
        EXPECT_FALSE(cIO::LoadImage(Path.c_str(), &Back)) << Name;
        EXPECT_EQ(Log.Lines().size(), 1u) << Name;
        EXPECT_TRUE(Back.IsEmpty()) << Name;
    }
    // The file has the magic and a full 124-byte header, so the load must fail on the header's
    // absurd values, not on its length.
    ASSERT_TRUE(pelmtest::WriteFile(Dir.File("e.dds"), std::string("DDS ") + std::string(124, '\xFF') + "x"));
    Log.Lines().clear();
    EXPECT_FALSE(cIO::LoadImage(Dir.File("e.dds").c_str(), &Back));
    EXPECT_EQ(Log.Lines().size(), 1u);
}
