// The pictures the UV and retopology tools show: the layers panel's cells of the layer icon
// sheet and the tool's icon in the base sheet, in both themes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

struct IconSheet {
    int W = 0, H = 0;
    std::vector<uint8_t> Px; // BGRA, rows top first

    bool Read(const std::string &Path) {
        std::ifstream f(Path, std::ios::binary);
        const std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (b.size() < 18 || b[2] != 2 || b[16] != 32) {
            return false;
        }
        W = b[12] | b[13] << 8, H = b[14] | b[15] << 8;
        const size_t Start = 18 + b[0];
        if (b.size() < Start + size_t(W) * size_t(H) * 4) {
            return false;
        }
        const bool TopFirst = (b[17] & 0x20) != 0;
        Px.resize(size_t(W) * size_t(H) * 4);
        for (int y = 0; y < H; y++) {
            const int Row = TopFirst ? y : H - 1 - y;
            std::copy_n(b.begin() + long(Start + size_t(Row) * size_t(W) * 4), W * 4, Px.begin() + long(y) * W * 4);
        }
        return true;
    }
    const uint8_t *At(int x, int y) const { return &Px[(size_t(y) * size_t(W) + size_t(x)) * 4]; }
};

std::string SheetPath(const char *Theme, const char *Name) {
    return std::string(PELM_DATA_OUTPUT_DIR) + "/textures/" + Theme + "/" + Name;
}

// Cells 0, 1, 9, 8, 12, 13, 11: add, delete, subdivide, mirror, select, selection into, clear.
TEST(UVToolIcons, LayersPanelCellsAreDistinctPicturesInTheThemesInk) {
    for (const char *Theme : {"dark", "light"}) {
        IconSheet t;
        ASSERT_TRUE(t.Read(SheetPath(Theme, "LayersIcons.tga"))) << Theme;
        ASSERT_EQ(t.W, 256);
        ASSERT_EQ(t.H, 16);
        std::set<std::vector<bool>> Pictures;
        for (int Cell : {0, 1, 9, 8, 12, 13, 11}) {
            std::vector<bool> Mask;
            int Inked = 0, Bright = 0;
            for (int y = 0; y < 16; y++) {
                for (int x = Cell * 16; x < Cell * 16 + 16; x++) {
                    const uint8_t *p = t.At(x, y);
                    Mask.push_back(p[3] != 0);
                    Inked += p[3] != 0;
                    Bright += p[3] != 0 && p[0] > 128;
                }
            }
            EXPECT_GE(Inked, 20) << Theme << " cell " << Cell;
            EXPECT_LE(Inked, 16 * 16 / 2) << Theme << " cell " << Cell << ": a picture, not a block";
            EXPECT_EQ(Bright, std::string(Theme) == "light" ? Inked : 0) << Theme << " cell " << Cell;
            Pictures.insert(Mask);
        }
        EXPECT_EQ(Pictures.size(), 7u) << Theme;
    }
}

// Icon 60 of the 32-pixel base sheet (four to a row) is the UV tool's disc.
TEST(UVToolIcons, ToolIconIsDrawn) {
    for (const char *Theme : {"dark", "light"}) {
        IconSheet t;
        ASSERT_TRUE(t.Read(SheetPath(Theme, "baseicons.tga"))) << Theme;
        ASSERT_EQ(t.W, 128);
        ASSERT_EQ(t.H, 512);
        const int x0 = (60 % 4) * 32, y0 = (60 / 4) * 32;
        int Opaque = 0;
        for (int y = y0; y < y0 + 32; y++) {
            for (int x = x0; x < x0 + 32; x++) {
                Opaque += t.At(x, y)[3] != 0;
            }
        }
        EXPECT_GT(Opaque, 400) << Theme;
    }
}

} // namespace
