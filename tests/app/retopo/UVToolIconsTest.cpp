// The pictures the UV and retopology tools show: the layers panel's cells of the layer icon
// sheet and the tool's icon in the base sheet, in both themes.
#include "tests/app/retopo/IconSheet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

std::string SheetPath(const char *Theme, const char *Name) {
    return std::string(PELM_DATA_OUTPUT_DIR) + "/textures/" + Theme + "/" + Name;
}

// Cells 0, 1, 9, 8, 12, 13, 11: add, delete, subdivide, mirror, select, selection into, clear.
TEST(UVToolIcons, LayersPanelCellsAreDistinctPicturesInTheThemesInk) {
    for (const char *Theme : {"dark", "light"}) {
        retopotest::IconSheet t;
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

// Icon 60 of the 32-pixel base sheet (four to a row) holds the UV tool's picture.
TEST(UVToolIcons, ToolIconIsDrawn) {
    for (const char *Theme : {"dark", "light"}) {
        retopotest::IconSheet t;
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
        EXPECT_GT(Opaque, 100) << Theme;
    }
}

} // namespace
