/*
 * Checks reading, writing and sampling of images through tiff_io, the TIFF codec and EXR_io, using
 * real files in temporary folders. tiff_io creates an image, writes it in the format that the
 * path's extension selects and reads it back; the tests then compare samples, raw rows or channel
 * names. EXR input comes either from tiff_io and EXR_io themselves or from WriteExr, which calls
 * OpenEXR directly so that the expected values do not depend on the code under test. The failure
 * cases hand over truncated, missing or foreign files and expect a refused read to leave the
 * object empty.
 */
#include "CodecTestUtil.h"

#include "comms/image/cCodecTiff.h"
#include "comms/image/cImageCodecs.h"
#include "comms/image/exr_work.h"
#include "comms/image/tiff_io.h"
#include "tests/support/TestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

using comms::cFile;
using comms::cFormat;
using comms::cImage;

namespace {

// An EXR file with the given FLOAT channels over the data window, channel c holding
// c * 100 + pixel index.
void WriteExr(const std::string &Path, const std::vector<const char *> &Names, Imath::Box2i Window) {
    // The same box serves as display window and data window, so no part of the picture lies
    // outside the stored pixels.
    Imf::Header Header(Window, Window);
    // Both corners of a Box2i belong to the window, hence the + 1: from (10, 20) to (13, 22) is 4
    // by 3 pixels.
    const int w = Window.max.x - Window.min.x + 1, h = Window.max.y - Window.min.y + 1;
    // The frame buffer only points into these vectors, so they have to stay alive and unmoved
    // until writePixels returns. They get their full size here and are not resized afterwards.
    std::vector<std::vector<float>> Data(Names.size(), std::vector<float>(size_t(w * h)));
    Imf::FrameBuffer Buffer;
    for (size_t c = 0; c < Names.size(); c++) {
        Header.channels().insert(Names[c], Imf::Channel(Imf::FLOAT));
        for (int i = 0; i < w * h; i++) {
            Data[c][size_t(i)] = float(c * 100 + size_t(i));
        }
        // Slice::Make shifts the base pointer by the window's origin, so the pixel at Window.min
        // comes from element 0 even when the window does not start at (0, 0).
        Buffer.insert(Names[c], Imf::Slice::Make(Imf::FLOAT, Data[c].data(), Window));
    }
    Imf::OutputFile File(Path.c_str(), Header);
    File.setFrameBuffer(Buffer);
    File.writePixels(h);
}

std::vector<std::string> ChannelNames(const EXR_io &Exr) {
    std::vector<std::string> Names;
    for (int i = 0; i < Exr.Count; i++) {
        Names.push_back(Exr.Channels[i]->Name);
    }
    return Names;
}

} // namespace

TEST(TiffIo, PixelAccess) {
    tiff_io Grey;
    ASSERT_TRUE(Grey.Create(4, 4, 1, 8));
    // Row 3, column 0 of a 4 pixel wide image with one byte per pixel, so byte 12. The value 51 /
    // 255 reads back as 0.2.
    Grey.Planes[0][3 * 4 + 0] = 51;
    // Coordinates outside the image go to the nearest edge: x = -3 becomes 0 and y = 1000 becomes
    // 3. Wrapping would give column 1 and row 0 instead.
    EXPECT_FLOAT_EQ(Grey.GetPixel(-3, 1000, 7), 0.2f); // pixel (0, 3), channel 0

    tiff_io Check;
    ASSERT_TRUE(Check.Create(2, 2, 1, 32));
    Check.SetPixel(1, 0, 1.0f, 0);
    Check.SetPixel(0, 1, 1.0f, 0);
    // The image is a 2 by 2 checkerboard of 0, 1, 1, 0. Whole coordinates fall exactly on a pixel,
    // so (0, 0) returns that pixel alone, while (0.5, 0.5) weighs all four equally: (0 + 1 + 1 +
    // 0) / 4 = 0.5.
    EXPECT_FLOAT_EQ(Check.GetPixelF(0.5f, 0.5f, 0), 0.5f);
    EXPECT_FLOAT_EQ(Check.GetPixelF(0.0f, 0.0f, 0), 0.0f);

    // Integer samples clamp instead of wrapping (1.01 must not become byte 1).
    struct {
        int Bits;
        float Value;
        // The expected integer after scaling by the largest sample value and dropping the
        // fraction: 0.5 * 255 = 127.5 is stored as 127, and 0.5 * 65535 = 32767.5 as 32767.
        int Stored;
    } Cases[] = {{8, 1.0f, 255}, {8, 0.5f, 127}, {8, 1.01f, 255}, {8, -0.2f, 0},
                 {16, 1.0f, 65535}, {16, 2.0f, 65535}, {16, -1.0f, 0}, {16, 0.5f, 32767}};
    for (const auto &c : Cases) {
        tiff_io Image;
        ASSERT_TRUE(Image.Create(1, 1, 1, c.Bits));
        Image.SetPixel(0, 0, c.Value, 0);
        // A 16-bit sample is put together from its two bytes, low byte first. The shift binds
        // tighter than the bitwise or, so only the second byte is moved up.
        const int Stored = c.Bits == 8 ? Image.Planes[0][0] : Image.Planes[0][0] | Image.Planes[0][1] << 8;
        EXPECT_EQ(Stored, c.Stored) << c.Bits << " bits, " << c.Value;
    }
    EXPECT_EQ(clampw(1.5f), 65535);
    EXPECT_EQ(clampw(-0.5f), 0);
    // A depth of 12 bits is refused by Create instead of being rounded to a supported one.
    EXPECT_FALSE(tiff_io().Create(1, 1, 1, 12));
}

TEST(TiffIo, CodecFormatsAndRows) {
    pelmtest::TempDir Dir;
    comms::cCodecTiff Codec;
    struct {
        int Channels, Bits;
        cFormat::Enum Format;
    } Cases[] = {{1, 16, cFormat::R16}, {5, 8, cFormat::Rgba8}, {3, 8, cFormat::Rgb8}, {2, 32, cFormat::Rg32f}};
    for (const auto &c : Cases) {
        // Names the case in a failure message as one number: 5 channels of 8 bits show as 508.
        SCOPED_TRACE(c.Channels * 100 + c.Bits);
        tiff_io Source;
        ASSERT_TRUE(Source.Create(3, 2, c.Channels, c.Bits));
        // Different neighbouring bytes make a shifted row or swapped channel visible; the cast
        // lets larger values wrap around at 256.
        for (int i = 0; i < Source.RowStride * 2; i++) {
            Source.Planes[0][i] = static_cast<unsigned char>(i * 11 + 3);
        }
        // The byte pattern would make arbitrary floats, so the 32-bit case gets known values from
        // -1.0 to 1.75. The 12 samples are 3 columns, 2 channels and 2 rows: i = 7 is x = 1, y =
        // 1, channel 0 with the value 0.75.
        if (c.Bits == 32) {
            for (int i = 0; i < 12; i++) {
                Source.SetPixel(i % 3, i / 6, 0.25f * i - 1.0f, (i / 3) % 2);
            }
        }
        const std::string Path = Dir.File("t.tif");
        ASSERT_TRUE(Source.write(Path.c_str()));
        tiff_io Again;
        ASSERT_TRUE(Again.read(Path.c_str()));
        // The strides must agree before the memcmp below may use the source's size for both
        // buffers.
        ASSERT_EQ(Again.RowStride, Source.RowStride);
        EXPECT_EQ(0, std::memcmp(Again.Planes[0], Source.Planes[0], size_t(Source.RowStride) * 2));

        cFile File;
        File.SetName(Path.c_str());
        cImage Image;
        ASSERT_TRUE(Codec.Decode(File, &Image));
        EXPECT_EQ(Image.Format, c.Format);
        // The file's first row becomes the image's last row; only the first four channels.
        const int Kept = cFormat::BytesPerPixel(c.Format);
        // Just the first pixel of each row is compared, because with 5 channels the source
        // advances 5 bytes per pixel and the image only 4, so the rows stop lining up after it.
        EXPECT_EQ(0, std::memcmp(Image.Pixels + Image.GetRowSize(0), Source.Planes[0], size_t(Kept)));
        EXPECT_EQ(0, std::memcmp(Image.Pixels, Source.Planes[0] + Source.RowStride, size_t(Kept)));

        // Encode writes the file itself and leaves the cFile empty; the round trip is exact.
        cFile Out;
        const std::string Again2 = Dir.File("u.tif");
        Out.SetName(Again2.c_str());
        ASSERT_TRUE(Codec.Encode(Image, &Out));
        EXPECT_EQ(Out.GetSize(), 0);
        cImage Back;
        ASSERT_TRUE(Codec.Decode(Out, &Back));
        // The decoded image is already in the codec's own layout, so here the whole of level 0 can
        // be compared, not just one pixel per row.
        EXPECT_EQ(0, std::memcmp(Back.Pixels, Image.Pixels, size_t(Image.GetMipMappedSize(0, 1))));
    }
}

TEST(TiffIo, OtherKindsOfFile) {
    comms::RegisterImageCodecs();
    pelmtest::TempDir Dir;
    // A one-channel image written as EXR gives R, G and B with equal data.
    tiff_io Grey;
    ASSERT_TRUE(Grey.Create(3, 2, 1, 32));
    Grey.SetPixel(2, 1, 0.75f, 0);
    ASSERT_TRUE(Grey.write(Dir.File("g.exr").c_str()));
    EXR_io Exr;
    ASSERT_TRUE(Exr.Restore2(Dir.File("g.exr").c_str()));
    EXPECT_EQ(ChannelNames(Exr), (std::vector<std::string>{"B", "G", "R"}));
    for (int c = 0; c < 3; c++) {
        // Element 5 is pixel (2, 1) of the 3 pixel wide image: 1 * 3 + 2.
        EXPECT_FLOAT_EQ(Exr.Channels[c]->Data[5], 0.75f);
    }
    tiff_io FromExr;
    ASSERT_TRUE(FromExr.read(Dir.File("g.exr").c_str()));
    // Channel 1 was never set in the grey source; it holds 0.75 because writing repeated the
    // single channel.
    EXPECT_FLOAT_EQ(FromExr.GetPixel(2, 1, 1), 0.75f);

    // A 2-channel image written as PNG takes blue from channel 0 as well; reading it back
    // keeps the red, green, blue, alpha order and the top row first.
    tiff_io Two;
    ASSERT_TRUE(Two.Create(2, 2, 2, 8));
    Two.SetPixel(0, 0, 1.0f, 0);
    Two.SetPixel(0, 0, 0.2f, 1);
    ASSERT_TRUE(Two.write(Dir.File("two.png").c_str()));
    tiff_io Png;
    ASSERT_TRUE(Png.read(Dir.File("two.png").c_str()));
    // Four channels although the source had two: the missing blue and alpha are filled in, alpha
    // with full opacity as checked below.
    ASSERT_EQ(Png.NumChannels, 4);
    EXPECT_EQ(Png.Planes[0][0], 255);
    EXPECT_EQ(Png.Planes[0][1], 51);
    EXPECT_EQ(Png.Planes[0][2], 255);
    EXPECT_EQ(Png.Planes[0][3], 255);
    // The first byte of the second row belongs to pixel (0, 1), which was not set. A vertical flip
    // on the way would put 255 here.
    EXPECT_EQ(Png.Planes[0][Png.RowStride], 0);

    // A ".jpg" that is no readable image falls through to libtiff, which refuses it.
    pelmtest::WriteFile(Dir.File("bad.jpg"), "definitely not an image");
    tiff_io Bad;
    EXPECT_FALSE(Bad.read(Dir.File("bad.jpg").c_str()));
    // A failed read leaves no pixel plane behind, so callers can test the pointer.
    EXPECT_EQ(Bad.GetPtr(0), nullptr);
    EXPECT_FALSE(Bad.read(Dir.File("missing.tif").c_str()));
}

TEST(ExrIo, ChannelChoice) {
    pelmtest::TempDir Dir;
    // The corners are inclusive, so this is 3 by 2 pixels, with indices 0 to 5.
    const Imath::Box2i Small(Imath::V2i(0, 0), Imath::V2i(2, 1));
    struct {
        std::vector<const char *> Written;
        // Restore yields three channels meant as red, green and blue: it drops A, keeps X, Y, Z,
        // and puts a lone Y in the middle slot between an R and a B that the file does not have.
        // Restore2 yields what the file holds, in the library's name order.
        std::vector<std::string> Restore, Restore2;
    } Cases[] = {
        {{"A", "B", "G", "R"}, {"R", "G", "B"}, {"A", "B", "G", "R"}},
        {{"X", "Y", "Z"}, {"X", "Y", "Z"}, {"X", "Y", "Z"}},
        {{"Y"}, {"R", "Y", "B"}, {"Y"}},
    };
    for (const auto &c : Cases) {
        const std::string Path = Dir.File("c.exr");
        WriteExr(Path, c.Written, Small);
        EXR_io Exr;
        ASSERT_TRUE(Exr.Restore(Path.c_str()));
        EXPECT_EQ(ChannelNames(Exr), c.Restore);
        // The same object is read into again, so this also shows that a read replaces the earlier
        // channels and does not add to them.
        ASSERT_TRUE(Exr.Restore2(Path.c_str()));
        EXPECT_EQ(ChannelNames(Exr), c.Restore2);
    }
    // Missing channels read 0.
    EXR_io Exr;
    // The path still holds the last case, the file with only Y. The added R therefore reads 0, and
    // Y sits at index 1 with 0 * 100 + 3 = 3 in element 3.
    ASSERT_TRUE(Exr.Restore(Dir.File("c.exr").c_str()));
    EXPECT_EQ(Exr.Channels[0]->Data[3], 0.0f);
    EXPECT_EQ(Exr.Channels[1]->Data[3], 3.0f);

    // A data window starting at (10, 20) reads its top-left pixel into element 0.
    WriteExr(Dir.File("w.exr"), {"R", "G", "B"}, Imath::Box2i(Imath::V2i(10, 20), Imath::V2i(13, 22)));
    ASSERT_TRUE(Exr.Restore(Dir.File("w.exr").c_str()));
    EXPECT_EQ(Exr.Width, 4);
    EXPECT_EQ(Exr.Height, 3);
    // G was written as channel 1, so its values start at 100, and the last of the 4 * 3 = 12
    // elements is 100 + 11 = 111.
    EXPECT_EQ(Exr.Channels[1]->Data[0], 100.0f);
    EXPECT_EQ(Exr.Channels[1]->Data[11], 111.0f);
}

TEST(ExrIo, StoreAndFailures) {
    pelmtest::TempDir Dir;
    EXR_io Exr;
    // The size comes before the channels, whose Data then holds 3 * 2 = 6 floats each.
    Exr.SetSize(3, 2);
    for (const char *Name : {"R", "G", "B"}) {
        exr_channel *Channel = Exr.AddChannel(Name);
        ASSERT_NE(Channel, nullptr);
        for (int i = 0; i < 6; i++) {
            // The letter's code is the base, so the channels differ: R starts at 82, G at 71 and B
            // at 66. Steps of 0.5 are exact in a float, which allows a comparison by memcmp.
            Channel->Data[i] = Name[0] + i * 0.5f;
        }
    }
    const std::string Path = Dir.File("s.exr");
    ASSERT_TRUE(Exr.Store(Path.c_str()));
    EXR_io Back;
    ASSERT_TRUE(Back.Restore2(Path.c_str()));
    ASSERT_EQ(Back.Count, 3);
    for (int c = 0; c < 3; c++) {
        const int From = 2 - c; // read back sorted: B, G, R
        EXPECT_STREQ(Back.Channels[c]->Name, Exr.Channels[From]->Name);
        EXPECT_EQ(0, std::memcmp(Back.Channels[c]->Data, Exr.Channels[From]->Data, 6 * sizeof(float)));
    }

    // Library errors become false with a log line and an empty object; the old file stays.
    const std::string Good = pelmtest::ReadFile(Path);
    EXPECT_FALSE(Back.Restore(Dir.File("missing.exr").c_str()));
    EXPECT_EQ(Back.Count, 0);
    // The cuts leave the magic number alone, a part of the header, about half the file, and all
    // but the last byte. Even that one lost byte has to make the read fail.
    for (size_t Cut : {size_t(4), size_t(40), Good.size() / 2, Good.size() - 1}) {
        pelmtest::WriteFile(Dir.File("cut.exr"), Good.substr(0, Cut));
        EXPECT_FALSE(Back.Restore(Dir.File("cut.exr").c_str())) << Cut;
        EXPECT_EQ(Back.Count, 0);
    }
    EXR_io Empty;
    // An object without channels has nothing to store and must refuse before it opens the existing
    // file for writing.
    EXPECT_FALSE(Empty.Store(Path.c_str()));
    EXPECT_FALSE(Exr.Store(Dir.File("no/such/folder/x.exr").c_str()));
    EXPECT_EQ(pelmtest::ReadFile(Path), Good);
}

TEST(TiffIo, DamagedTiffIsRefused) {
    pelmtest::TempDir Dir;
    tiff_io Source;
    ASSERT_TRUE(Source.Create(7, 5, 3, 16));
    ASSERT_TRUE(Source.write(Dir.File("s.tif").c_str()));
    const std::string Good = pelmtest::ReadFile(Dir.File("s.tif"));
    // The cuts run from no data at all to a file that lacks just its last two bytes. Each one must
    // be refused, with no partly filled image left over.
    for (size_t Cut : {size_t(0), size_t(4), size_t(16), Good.size() / 2, Good.size() - 2}) {
        tiff_io Image;
        EXPECT_FALSE(Image.readMemory(Good.data(), Cut, "tif")) << Cut;
        EXPECT_EQ(Image.GetPtr(0), nullptr);
    }
}

TEST(TiffIo, ExrAlphaIsTheStandardChannelA) {
    pelmtest::TempDir Dir;
    tiff_io Rgba;
    ASSERT_TRUE(Rgba.Create(2, 2, 5, 32));
    for (int c = 0; c < 5; c++) {
        // Multiples of 0.125 are exact in a float. The channels get 0.125, 0.25, 0.375, 0.5 and
        // 0.625, so the value tells which source channel ended up under which name.
        Rgba.SetPixel(1, 1, 0.125f * float(c + 1), c);
    }
    ASSERT_TRUE(Rgba.write(Dir.File("rgba.exr").c_str()));
    EXR_io Exr;
    ASSERT_TRUE(Exr.Restore2(Dir.File("rgba.exr").c_str()));
    // The library lists channels by name; the fourth is "A", the fifth "A2".
    ASSERT_EQ(ChannelNames(Exr), (std::vector<std::string>{"A", "A2", "B", "G", "R"}));
    // Element 3 is pixel (1, 1) of the 2 pixel wide image. The value 0.5 came from channel 3 and
    // 0.625 from channel 4.
    EXPECT_FLOAT_EQ(Exr.Channels[0]->Data[3], 0.5f);
    EXPECT_FLOAT_EQ(Exr.Channels[1]->Data[3], 0.625f);

    // A file from earlier versions, with its alpha named "A1", reads as before.
    for (const char *Alpha : {"A", "A1"}) {
        WriteExr(Dir.File("old.exr"), {"R", "G", "B", Alpha}, Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(1, 0)));
        tiff_io Old;
        ASSERT_TRUE(Old.read(Dir.File("old.exr").c_str())) << Alpha;
        // Reading an EXR through tiff_io keeps three channels, so the alpha is reachable only
        // through Restore2 below.
        EXPECT_EQ(Old.NumChannels, 3);
        // Blue was written as channel 2, so pixel 1 holds 2 * 100 + 1 = 201. The alpha is channel
        // 3 and holds 301 there.
        EXPECT_FLOAT_EQ(Old.GetPixel(1, 0, 2), 201.0f) << Alpha;
        ASSERT_TRUE(Exr.Restore2(Dir.File("old.exr").c_str()));
        // Both spellings sort before "B", so the alpha is at index 0 either way.
        EXPECT_EQ(ChannelNames(Exr)[0], Alpha);
        EXPECT_FLOAT_EQ(Exr.Channels[0]->Data[1], 301.0f);
    }
}
