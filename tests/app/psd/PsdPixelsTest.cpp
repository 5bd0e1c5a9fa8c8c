/*
 * Puts pixels into in-memory psd_io documents, through the Add calls or as hand-built layers, and
 * compares what the Get calls and the padding give back with exact bytes. A layer is either packed
 * or holds plain planes in Data, so the tests call Unpack before they look at planes of a layer
 * that was packed. Layers carry document coordinates, and output pixels that a layer does not
 * cover read as 0. Padding spreads the values of covered pixels into uncovered ones, pass by pass,
 * in all layers from a common coverage. Buffers returned by the Get calls are freed by the test
 * with delete[].
 */
#include "app/psd/PSD.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Sets the canvas only. Depth keeps its default, so the 16-bit case has to set it as well.
void Size(psd_io &d, int w, int h) {
    d.Width = w;
    d.Height = h;
}

// A layer of one 8-bit plane per id over the given rectangle, every sample Value.
psd_Layer *PlainLayer(int Left, int Top, int w, int h, std::vector<unsigned short> IDs, unsigned char Value,
                      const char *Name = "L") {
    psd_Layer *l = new psd_Layer;
    l->Left = Left;
    l->Top = Top;
    // Right and Bottom are exclusive: Left -2 with w 3 gives Right 1, which covers columns -2, -1
    // and 0.
    l->Right = Left + w;
    l->Bottom = Top + h;
    l->Channels = int(IDs.size());
    l->Name.Assign(Name);
    for (unsigned short id : IDs) {
        l->ChannelID.Add(id);
        // Each id gets its own block of w * h bytes, handed to the layer through Data. The
        // position of an id in IDs is therefore also its plane index.
        unsigned char *p = new unsigned char[size_t(w) * h];
        std::memset(p, Value, size_t(w) * h);
        l->Data.Add(p);
    }
    return l;
}

// Takes document coordinates and subtracts the layer's origin: in a 3 x 3 layer at (1, 1),
// document pixel (2, 2) is index 1 * 3 + 1 = 4. c is the position in Data, not a channel id.
// Nothing is bounds-checked, so the layer must be unpacked and must cover (x, y).
unsigned char &At(psd_Layer *l, int c, int x, int y) {
    return l->Data[c][size_t(y - l->Top) * l->LayerWidth() + size_t(x - l->Left)];
}

} // namespace

TEST(PsdPixels, PackedPixelsBecomeAlphaRedGreenBluePlanes) {
    psd_io d;
    Size(d, 2, 1);
    // From the top byte down the first pixel reads alpha 0x80, red 0xFF, green 0x40, blue 0x20.
    // The four differ, so swapped planes would show.
    const unsigned int p[2] = {0x80FF4020, 0x01020304};
    ASSERT_TRUE(d.AddRGBMASK(p, "argb"));
    psd_Layer *l = d.Layers[0];
    EXPECT_TRUE(l->Packed);
    EXPECT_EQ(l->Opacity, 255);
    EXPECT_EQ(l->BlendOp, 0);
    ASSERT_TRUE(l->Unpack());
    const unsigned short IDs[4] = {0xFFFF, 0, 1, 2};
    const unsigned char Bytes[4] = {0x80, 0xFF, 0x40, 0x20};
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(l->ChannelID[c], IDs[c]);
        EXPECT_EQ(l->Data[c][0], Bytes[c]);
    }
    // The layer is unpacked at this point; the call still finds its pixels and leaves the layer
    // packed, as checked below.
    unsigned int *q = d.GetRGBMASK(0, 2, 1);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q[0], 0x80FF4020u);
    EXPECT_EQ(q[1], 0x01020304u);
    EXPECT_TRUE(l->Packed);
    delete[] q;
}

TEST(PsdPixels, ChannelIdsAndTheFourChannelByteOrder) {
    // Ids count up from 0, and from four channels on the last one is 0xFFFF, the transparency.
    struct Case {
        int n;
        std::vector<unsigned short> IDs;
    } Cases[] = {
        {1, {0}}, {3, {0, 1, 2}}, {4, {0, 1, 2, 0xFFFF}}, {5, {0, 1, 2, 3, 0xFFFF}}, {6, {0, 1, 2, 3, 4, 0xFFFF}},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.n);
        psd_io d;
        Size(d, 1, 1);
        std::vector<unsigned char> Pixel;
        for (int k = 0; k < c.n; k++) {
            // One pixel with samples 10, 20, 30 and so on, so each value tells which channel it
            // came from.
            Pixel.push_back(static_cast<unsigned char>(10 * (k + 1)));
        }
        ASSERT_EQ(d.AddMultichannel8bit(Pixel.data(), c.n, "m"), 0);
        EXPECT_TRUE(d.Layers[0]->Packed);
        ASSERT_EQ(d.Layers[0]->ChannelID.Count(), c.n);
        for (int k = 0; k < c.n; k++) {
            EXPECT_EQ(d.Layers[0]->ChannelID[k], c.IDs[k]);
        }
        int n = 0;
        unsigned char *q = d.GetMultichannel8bit(n, 0);
        ASSERT_NE(q, nullptr);
        ASSERT_EQ(n, c.n);
        // Four channels come back blue, green, red, transparency; others in stored order.
        const std::vector<unsigned char> Want =
            c.n == 4 ? std::vector<unsigned char>{30, 20, 10, 40} : Pixel;
        EXPECT_EQ(std::vector<unsigned char>(q, q + n), Want);
        EXPECT_TRUE(d.Layers[0]->Packed) << "packed again";
        delete[] q;
    }
}

TEST(PsdPixels, LookupsThatFindNothing) {
    psd_io d;
    Size(d, 2, 2);
    const unsigned char Pixels[4 * 3] = {};
    ASSERT_EQ(d.AddMultichannel8bit(Pixels, 3, "there"), 0);
    // Starts at a value no lookup here gives, so the 0 below proves that a failed lookup writes
    // the count too.
    int n = 7;
    EXPECT_EQ(d.GetMultichannel8bit(n, "missing"), nullptr);
    EXPECT_EQ(n, 0);
    // The cast selects the overload that looks a layer up by name; the next call uses the one by
    // index.
    EXPECT_EQ(d.GetMultichannel8bit(n, static_cast<const char *>(nullptr)), nullptr);
    EXPECT_EQ(d.GetMultichannel8bit(n, 5), nullptr);
    EXPECT_EQ(d.GetRGBMASK(3, 2, 2), nullptr);
    EXPECT_EQ(d.GetMultichannel16bit(n, 0), nullptr) << "an 8-bit document has no 16-bit samples";
    // Zero channels are refused with -1 and no layer is added, which the count of 1 confirms.
    EXPECT_EQ(d.AddMultichannel8bit(Pixels, 0, "none"), -1);
    EXPECT_EQ(d.Layers.Count(), 1);
}

TEST(PsdPixels, LayersArePlacedByTheirRectangle) {
    psd_io d;
    Size(d, 4, 4);
    // A 3 x 3 layer at (-2, -2): only its bottom-right sample lands in the document, at (0, 0).
    psd_Layer *l = PlainLayer(-2, -2, 3, 3, {0, 1, 2}, 5);
    // Document pixel (0, 0) is column 2, row 2 of the layer, the last of its nine samples.
    At(l, 0, 0, 0) = 99;
    d.Layers.Add(l);
    int n = 0;
    unsigned char *q = d.GetMultichannel8bit(n, 0);
    ASSERT_NE(q, nullptr);
    // The result is interleaved, three samples per pixel over the 4-pixel-wide document, so q[3]
    // starts pixel (1, 0) and q[4 * 3] starts row 1.
    EXPECT_EQ(q[0], 99);
    EXPECT_EQ(q[1], 5);
    EXPECT_EQ(q[3], 0) << "(1, 0) lies outside the layer";
    EXPECT_EQ(q[4 * 3], 0) << "(0, 1) lies outside the layer";
    delete[] q;
    EXPECT_EQ(d.GetIValue(0, 0, 0, 0), 99);
    // The arguments are layer, channel, x, y. Lookup goes by the layer's rectangle, not the
    // canvas: (-1, -1) is the layer's middle sample.
    EXPECT_EQ(d.GetIValue(0, 0, -1, -1), 5) << "outside the document, inside the layer";
    EXPECT_EQ(d.GetIValue(0, 0, 1, 0), 0);
    EXPECT_EQ(d.GetIValue(0, 3, 0, 0), 0) << "channel outside the layer's";
    EXPECT_EQ(d.GetIValue(0, -1, 0, 0), 0);

    // 16-bit: a layer that does not cover the document is placed, not read past its plane.
    psd_io e;
    Size(e, 3, 2);
    e.Depth = 16;
    psd_Layer *s = new psd_Layer;
    s->Left = 1;
    s->Top = 1;
    s->Right = 3;
    s->Bottom = 2;
    s->Channels = 2; // a second declared channel without a plane
    s->ChannelID.Add(0);
    const unsigned short Samples[2] = {0x1111, 0x2222};
    unsigned char *Plane = new unsigned char[sizeof Samples];
    // Planes are byte buffers at either depth, so the 16-bit samples are copied in as raw bytes in
    // the machine's order.
    std::memcpy(Plane, Samples, sizeof Samples);
    s->Data.Add(Plane);
    e.Layers.Add(s);
    unsigned short *r = e.GetMultichannel16bit(n, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(n, 2);
    // Two samples per pixel over 3 x 2 pixels make 12. Layer pixel (1, 1) starts at (1 * 3 + 1) *
    // 2 = 8 and (2, 1) at 10; the odd entries belong to the channel without a plane and stay 0.
    const unsigned short Want[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1111, 0, 0x2222, 0};
    EXPECT_EQ(std::vector<unsigned short>(r, r + 12), std::vector<unsigned short>(Want, Want + 12));
    delete[] r;
}

TEST(PsdPixels, HalfSizeSamplesLandOnDocumentPixels) {
    psd_io d;
    Size(d, 8, 8);
    std::vector<unsigned int> p(64);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            // Red encodes the column and green the row, so any output pixel tells where it was
            // sampled.
            p[y * 8 + x] = 0xFF000000u | unsigned(x * 16) << 16 | unsigned(y * 16) << 8 | 7u;
        }
    }
    ASSERT_TRUE(d.AddRGBMASK(p.data(), "grid"));
    unsigned int *q = d.GetRGBMASK(0, 4, 4);
    ASSERT_NE(q, nullptr);
    // Output (1, 0) samples X = 8 x 0.25 = 2.0: exactly document pixel (2, 0).
    EXPECT_EQ(q[1], p[2]);
    // Output (3, 2) samples document pixel (6, 4), both coordinates doubled.
    EXPECT_EQ(q[2 * 4 + 3], p[4 * 8 + 6]);
    delete[] q;
    // Between pixels the sample is bilinear: x = 0.5 between red 0 and 16.
    EXPECT_EQ(d.GetInterpValue(0, 1, 0.5f / 8, 0), 8);
    // A layer of three channels gives all zeros.
    const unsigned char Three[64 * 3] = {1};
    // The return value is the new layer's index, 1 after the grid layer, and is what GetRGBMASK
    // takes below.
    ASSERT_EQ(d.AddMultichannel8bit(Three, 3, "rgb"), 1);
    unsigned int *z = d.GetRGBMASK(1, 8, 8);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(std::vector<unsigned int>(z, z + 64), std::vector<unsigned int>(64, 0));
    delete[] z;
}

TEST(PsdPadding, SmallDocuments) {
    // 3 x 3, opaque centre: the only interior pixel is covered, nothing changes.
    psd_io Tiny;
    Size(Tiny, 3, 3);
    psd_Layer *t = PlainLayer(0, 0, 3, 3, {0xFFFF, 0}, 0);
    At(t, 0, 1, 1) = 255;
    At(t, 1, 1, 1) = 100;
    Tiny.Layers.Add(t);
    // Five passes still leave the eight border pixels at 0, although four of them touch the
    // covered centre. In the 5 x 5 grid below, two passes do reach the border.
    ASSERT_TRUE(Tiny.CreateCommonPadding(5));
    ASSERT_TRUE(t->Packed);
    ASSERT_TRUE(t->Unpack());
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 3; x++) {
            EXPECT_EQ(At(t, 1, x, y), x == 1 && y == 1 ? 100 : 0) << x << "," << y;
        }
    }

    // 5 x 5, opaque centre of value 100: the first pass reaches the four neighbours, the
    // second the diagonals ((300 + 1) / 3) and the middles of the border edges.
    struct Case {
        int Passes;
        // The five row literals join into one string of 25 characters, indexed as y * 5 + x.
        const char *Rows; // '1' for 100, '0' for 0, per pixel of the value plane
    } Cases[] = {
        {0, "00000"
            "00000"
            "00100"
            "00000"
            "00000"},
        {1, "00000"
            "00100"
            "01110"
            "00100"
            "00000"},
        {2, "00100"
            "01110"
            "11111"
            "01110"
            "00100"},
    };
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.Passes);
        psd_io d;
        Size(d, 5, 5);
        // Plane 0 is the transparency that marks coverage; planes 1 and 2 carry the same value and
        // must grow in the same pattern.
        psd_Layer *l = PlainLayer(0, 0, 5, 5, {0xFFFF, 0, 1}, 0);
        At(l, 0, 2, 2) = 255;
        At(l, 1, 2, 2) = 100;
        At(l, 2, 2, 2) = 100;
        d.Layers.Add(l);
        // A second layer over part of the document is padded where it lies.
        psd_Layer *Part = PlainLayer(1, 1, 3, 3, {0}, 0);
        // Part has no transparency plane, yet it must follow the same pattern, so its coverage
        // comes from the other layer. Document pixel (2, 2) is its own (1, 1).
        At(Part, 0, 2, 2) = 100;
        d.Layers.Add(Part);
        ASSERT_TRUE(d.CreateCommonPadding(c.Passes));
        EXPECT_TRUE(l->Packed) << "padding packs every layer";
        ASSERT_TRUE(l->Unpack());
        ASSERT_TRUE(Part->Unpack());
        for (int y = 0; y < 5; y++) {
            for (int x = 0; x < 5; x++) {
                const int Want = c.Rows[y * 5 + x] == '1' ? 100 : 0;
                EXPECT_EQ(At(l, 1, x, y), Want) << x << "," << y;
                EXPECT_EQ(At(l, 2, x, y), Want) << x << "," << y;
                // At does no bounds check, so pixels outside Part's columns and rows 1 to 3 must
                // be left out.
                if (x >= 1 && x <= 3 && y >= 1 && y <= 3) {
                    EXPECT_EQ(At(Part, 0, x, y), Want) << x << "," << y;
                }
            }
        }
        // Transparency is padded like every other plane.
        EXPECT_EQ(At(l, 0, 2, 1), c.Passes >= 1 ? 255 : 0);
    }
}

TEST(PsdPadding, AveragesRoundAndWireframeCoversNothing) {
    psd_io d;
    Size(d, 5, 5);
    psd_Layer *l = PlainLayer(0, 0, 5, 5, {0xFFFF, 0}, 0);
    // Two covered neighbours of (2, 2) that are also each other's: 10 and 21 average to 16.
    At(l, 0, 1, 2) = 255;
    At(l, 1, 1, 2) = 10;
    At(l, 0, 2, 1) = 255;
    At(l, 1, 2, 1) = 21;
    d.Layers.Add(l);
    ASSERT_TRUE(d.CreateCommonPadding(1));
    ASSERT_TRUE(l->Unpack());
    // (10 + 21 + 1) / 2 = 16, where plain truncation would give 15.
    EXPECT_EQ(At(l, 1, 2, 2), 16);
    EXPECT_EQ(At(l, 1, 1, 1), 16) << "(1, 1) touches both";

    psd_io w;
    Size(w, 5, 5);
    // The layer name is what matters: its covered centre would otherwise fill (2, 1) in the first
    // pass. Such a layer is still packed like the others.
    psd_Layer *Wire = PlainLayer(0, 0, 5, 5, {0xFFFF, 0}, 0, "Wireframe");
    At(Wire, 0, 2, 2) = 255;
    At(Wire, 1, 2, 2) = 100;
    w.Layers.Add(Wire);
    ASSERT_TRUE(w.CreateCommonPadding(3));
    EXPECT_TRUE(Wire->Packed);
    ASSERT_TRUE(Wire->Unpack());
    EXPECT_EQ(At(Wire, 1, 2, 1), 0);
}

TEST(PsdPadding, DocumentsBeyondSixteenBitCoordinatesAreRefused) {
    psd_io d;
    // 32768 is one more than a signed 16-bit coordinate can hold. The document's size decides, not
    // the layer's, which is a single pixel.
    Size(d, 32768, 1);
    d.Layers.Add(PlainLayer(0, 0, 1, 1, {0xFFFF}, 255));
    EXPECT_FALSE(d.CreateCommonPadding(1));
    EXPECT_FALSE(d.Layers[0]->Packed) << "layers untouched";
    // The same document one pixel narrower is accepted, so 32767 is the last width allowed.
    Size(d, 32767, 1);
    EXPECT_TRUE(d.CreateCommonPadding(1));
}
