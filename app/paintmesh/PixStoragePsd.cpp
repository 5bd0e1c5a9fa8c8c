// The pixel buffer's layered PSD exchange: a rectangle of the buffer as the layers
// "Specular", "HeightMap" and "Color" of an 8-bit RGB document. Depth travels as grey
// relative to a range kept in HeightRange between writing and reading, and a grey that was not
// edited leaves its pixel's depth exactly as it was.
#include "app/layers/PixStorage.h"

#include "app/paintmesh/PolyMesh.h"
#include "app/psd/PSD.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "comms/core/cCoreHooks.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// The largest document side read back: as large as a paint store's texture.
constexpr int MaxReadSide = 16384;

// The grey a depth is written as: trunc((Depth / R + 0.5) x 255), the quotient in single
// precision; limited to 0..255 so that a depth outside the range cannot wrap.
int HeightByte(float Depth, float R) {
    const double v = std::trunc((double(Depth / R) + 0.5) * 255.0);
    return v >= 0.0 ? (v <= 255.0 ? int(v) : 255) : 0;
}

int ChannelByte(float v) { return v >= 0.0f ? (v < 255.0f ? int(v) : 255) : 0; }

// 2 x the largest |Depth| over the W x H pixels at (x0, y0) of the block.
float DepthRange(PixStorage &B, int x0, int y0, int W, int H) {
    float Lo = 1e20f, Hi = -1e20f;
    for (int r = 0; r < H; r++) {
        for (int c = 0; c < W; c++) {
            if (const PixCell *p = B.GetPix0(unsigned(x0 + c), unsigned(y0 + r))) {
                Lo = std::min(Lo, p->Depth);
                Hi = std::max(Hi, p->Depth);
            }
        }
    }
    return 2.0f * std::max(std::fabs(Lo), std::fabs(Hi));
}

void RefuseDocument() {
    ShowModalMessageBox(TextManager::GetText("INCORRECT_PSD"), TextManager::GetText("READING_PSD"), StdButtons::Ok(),
                        1, nullptr, nullptr, nullptr, 0);
}

} // namespace

bool PixStorage::SaveToPSD(const char *FileName, Rct Rect) {
    const int W = int(Rect.w), H = int(Rect.h), x0 = int(Rect.x), y0 = int(Rect.y);
    if (FileName == nullptr || W < 1 || H < 1 || W > PsdMaxSide || H > PsdMaxSide) {
        comms::CoreError("No PSD written for a %d x %d pixel rectangle", W, H);
        return false;
    }
    try {
        psd_io Doc;
        Doc.Width = W;
        Doc.Height = H;
        Doc.Channels = 3;
        Doc.Depth = 8;
        Doc.ColorMode = 3;
        std::vector<unsigned char> Bytes(size_t(W) * size_t(H) * 4);
        // Fills the layer's four bytes per pixel from each pixel of the rectangle.
        auto Layer = [&](const char *Name, auto Pixel) {
            for (int r = 0; r < H; r++) {
                for (int c = 0; c < W; c++) {
                    const PixCell *p = GetPix0(unsigned(x0 + c), unsigned(y0 + r));
                    Pixel(p != nullptr ? *p : EmptyPixCell, &Bytes[(size_t(r) * W + c) * 4]);
                }
            }
            return Doc.AddMultichannel8bit(Bytes.data(), 4, Name) >= 0;
        };
        bool Ok = Layer("Specular", [](const PixCell &p, unsigned char *o) {
            o[0] = o[1] = o[2] = static_cast<unsigned char>(ChannelByte(p.Specular));
            o[3] = 255;
        });
        float R = DepthRange(*this, x0, y0, W, H);
        if (R == 0.0f) {
            R = 2.0f;
        }
        HeightRange = R;
        Ok = Ok && Layer("HeightMap", [R](const PixCell &p, unsigned char *o) {
            o[0] = o[1] = o[2] = static_cast<unsigned char>(HeightByte(p.Depth, R));
            o[3] = 255;
        });
        Ok = Ok && Layer("Color", [](const PixCell &p, unsigned char *o) {
            o[0] = static_cast<unsigned char>(ChannelByte(p.Color.z));
            o[1] = static_cast<unsigned char>(ChannelByte(p.Color.y));
            o[2] = static_cast<unsigned char>(ChannelByte(p.Color.x));
            o[3] = static_cast<unsigned char>(ChannelByte(255.0f * p.Opacity));
        });
        if (!Ok) {
            comms::CoreError("Out of memory building the PSD layers of %s", FileName);
            return false;
        }
        return Doc.Write(FileName);
    } catch (const std::bad_alloc &) {
        comms::CoreError("Out of memory writing %s", FileName);
        return false;
    }
}

Rct PixStorage::ReadFromPSD(const char *FileName, Rct Rect) {
    try {
        psd_io Doc;
        // The reader logs why a file is no document; a document this buffer cannot take is
        // logged here.
        if (FileName == nullptr || !Doc.Read(FileName)) {
            RefuseDocument();
            return Rect;
        }
        if (Doc.Channels < 3 || Doc.Depth != 8 || Doc.Width < 1 || Doc.Height < 1 || Doc.Width > MaxReadSide ||
            Doc.Height > MaxReadSide) {
            comms::CoreError("%s: a %d x %d document of %d channels of %d bits is not a pixel buffer rectangle", FileName,
                             Doc.Width, Doc.Height, Doc.Channels, Doc.Depth);
            RefuseDocument();
            return Rect;
        }
        AllLayers = false;
        CurBlock = 0;
        FirstLayer = 0;
        const int W = Doc.Width, H = Doc.Height;
        if (W != int(Rect.w) || H != int(Rect.h)) {
            Clear();
        }
        const int x0 = int(Rect.x), y0 = int(Rect.y);
        float R = DepthRange(*this, x0, y0, W, H);
        if (R == 0.0f) {
            R = 4.0f / PMS.ModelScale;
        }
        HeightRange = R;
        // Calls Fn(pixel, bytes of that pixel) over the document when the layer is there with
        // its channel count accepted.
        auto ForLayer = [&](const char *Name, bool (*Accept)(int), auto Fn) {
            int n = 0;
            std::unique_ptr<unsigned char[]> Bytes(Doc.GetMultichannel8bit(n, Name));
            if (Bytes == nullptr || !Accept(n)) {
                return;
            }
            for (int r = 0; r < H; r++) {
                for (int c = 0; c < W; c++) {
                    if (PixCell *p = GetPix0(unsigned(x0 + c), unsigned(y0 + r))) {
                        Fn(*p, &Bytes[(size_t(r) * W + c) * size_t(n)]);
                    }
                }
            }
        };
        auto MoreThanTwo = [](int n) { return n > 2; };
        ForLayer("HeightMap", MoreThanTwo, [R](PixCell &p, const unsigned char *b) {
            if (b[1] != HeightByte(p.Depth, R)) {
                p.Depth = float((double(b[1]) - 127.0) * double(R) / 255.0);
            }
        });
        ForLayer("Specular", MoreThanTwo, [](PixCell &p, const unsigned char *b) { p.Specular = float(b[1]); });
        // Four channels come blue, green, red, transparency.
        ForLayer("Color", [](int n) { return n == 4; }, [](PixCell &p, const unsigned char *b) {
            p.Color = comms::cVec3(float(b[0]), float(b[1]), float(b[2]));
            p.Opacity = float(b[3]) / 255.0f;
        });
        return Rct{Rect.x, Rect.y, float(W), float(H)};
    } catch (const std::bad_alloc &) {
        comms::CoreError("Out of memory reading %s into the pixel buffer", FileName != nullptr ? FileName : "");
        return Rect;
    }
}
