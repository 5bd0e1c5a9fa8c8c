// The silhouette distance field near the outline against OpenCV's Euclidean distance
// transform on each side of it.
#include "app/MC/voxel/Sketch.h"
#include "app/pens/TexturePattern.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <functional>
#include <vector>

// Draws each silhouette three times, as a pattern for CreateDistanceField and as two complementary
// OpenCV masks, then compares sign and value texel by texel in a narrow band around the outline.
// Positive means inside the bright area.
TEST(SketchDistanceField, NearTheOutlineItAgreesWithOpenCvOnBothSides) {
    struct Case {
        const char *Name;
        std::function<bool(int, int)> In;
    };
    // The ring adds a second, inner outline, where the dark side is the enclosed one.
    const Case Cases[] = {
        {"disc", [](int x, int y) { return std::hypot(x - 80.3f, y - 70.6f) < 45.0f; }},
        {"ring", [](int x, int y) { const float r = std::hypot(x - 96.0f, y - 96.0f); return r > 30 && r < 70; }},
    };
    constexpr int W = 192;
    for (const Case &c : Cases) {
        TexturePattern t;
        t.Width = t.Height = W;
        t.Texels = new uint32_t[W * W];
        // distanceTransform measures to the nearest zero pixel, so Bright gives distances for
        // texels inside and Dark for those outside.
        cv::Mat Bright(W, W, CV_8U), Dark(W, W, CV_8U);
        for (int y = 0; y < W; y++) {
            for (int x = 0; x < W; x++) {
                const bool In = c.In(x, y);
                t.Texels[y * W + x] = In ? 0xFFFFFFFFu : 0xFF000000u;
                Bright.at<uint8_t>(y, x) = In ? 255 : 0;
                Dark.at<uint8_t>(y, x) = In ? 0 : 255;
            }
        }
        cv::Mat DIn, DOut;
        cv::distanceTransform(Bright, DIn, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        cv::distanceTransform(Dark, DOut, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        std::vector<float> Field(W * W);
        CreateDistanceField(&t, Field.data(), 1.0f, 1.0f);
        int Checked = 0;
        for (int y = 0; y < W; y++) {
            for (int x = 0; x < W; x++) {
                // OpenCV measures centre to centre of the nearest texel across the outline,
                // which lies half a texel before it.
                const bool In = c.In(x, y);
                // A bright texel touching the outline has DIn = 1 and Ref = 0.5; its dark
                // neighbour gets -0.5. Ref is therefore never 0 and its sign always matches In.
                const float Ref = In ? DIn.at<float>(y, x) - 0.5f : -(DOut.at<float>(y, x) - 0.5f);
                if (std::fabs(Ref) > 3.0f) {
                    continue;
                }
                const float v = Field[y * W + x];
                // Checked first, since the no-outline marker is not a distance and would make the
                // comparisons below meaningless.
                ASSERT_NE(v, SketchNoField) << c.Name << " " << x << "," << y;
                EXPECT_EQ(v > 0, In) << c.Name << " " << x << "," << y;
                EXPECT_NEAR(v, Ref, 1.5f) << c.Name << " " << x << "," << y;
                Checked++;
            }
        }
        // Keeps the test from passing with almost nothing compared; the disc's band alone holds
        // about 2 * pi * 45 * 6, or 1,700 texels.
        EXPECT_GT(Checked, 500) << c.Name;
    }
}
