// Normal maps from height images.
#include "comms/core/cCoreHooks.h"
#include "comms/image/ImageBytes.h"
#include "comms/image/cImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace comms {

namespace {

// The 5 x 5 Sobel kernels are separable: SobelX is the outer product of the smoothing
// weights (1, 4, 6, 4, 1) down the rows and the slope weights (1, 2, 0, -2, -1) along the
// columns, SobelY the other way round. Both passes work on integers, so the sums equal the
// full 25-tap sums exactly.
// 1 / (48 * 255): the kernels' weight times the largest height.
constexpr float GradientScale = 8.169935e-5f;

// These are the targets CodeFace can write. Its switch sends whatever has no case of its own to
// the Rgb10a2 branch, so a format added here needs a case there too.
bool IsNormalTarget(cFormat::Enum f) {
    return f == cFormat::Rg8 || f == cFormat::Rgba8 || f == cFormat::Rgb565 || f == cFormat::Rgb10a2;
}

// The integer part of Mask * (c + 1) / 2, cut by the mask.
inline uint32_t Code(float c, uint32_t Mask) {
    // Mask must be a run of low one bits. With Mask 255, c = -1 gives 0, c = 0 gives 127 (127.5
    // cut down) and c = 1 gives 255.
    return static_cast<uint32_t>(int64_t(float(Mask) * (c + 1.0f) * 0.5f)) & Mask;
}

// Codes one W x H face of heights into Out (W * H pixels of the target format).
bool CodeFace(const unsigned char *Heights, int W, int H, float z, cFormat::Enum Target, unsigned char *Out) {
    // The horizontal sums of the five rows around the current one, in a ring of rows: the
    // row at position p (row p - 2, wrapped) sits in slot p % 5.
    const size_t RingSize = size_t(W) * 5;
    // The nothrow form turns a failed allocation into a null pointer, so the function can log it
    // and answer false instead of throwing through ToNormalMap, which holds a raw output buffer.
    std::unique_ptr<int[]> Along(new (std::nothrow) int[RingSize]), Across(new (std::nothrow) int[RingSize]);
    std::unique_ptr<int[]> Column(new (std::nothrow) int[size_t(W) + 4]), Row(new (std::nothrow) int[size_t(H) + 4]);
    if (!Along || !Across || !Column || !Row) {
        CoreError("Out of memory for the slopes of a %d x %d normal map", W, H);
        return false;
    }
    // Wrapped indices of x - 2 .. x + 2 for x = 0 .. W - 1, at x + j; rows likewise.
    for (int i = 0; i < W + 4; i++) {
        // The second modulo lifts negative remainders. For W = 4 the table is 2, 3, 0, 1, 2, 3, 0,
        // 1, and widths of 1 or 2 work as well. A face wraps onto itself, not onto a neighbouring
        // face.
        Column[size_t(i)] = ((i - 2) % W + W) % W;
    }
    for (int i = 0; i < H + 4; i++) {
        Row[size_t(i)] = ((i - 2) % H + H) % H;
    }
    // Fills ring slot Pos % 5 with one row's slopes (Along) and smoothed heights (Across). For the
    // heights 10, 20, 30, 40, 50 the slope is -80 and the smoothed sum is 480, which is 16 times
    // the middle one.
    const auto Horizontal = [&](int Pos) {
        const unsigned char *h = Heights + size_t(Row[size_t(Pos)]) * W;
        int *a = Along.get() + size_t(Pos % 5) * W, *b = Across.get() + size_t(Pos % 5) * W;
        for (int x = 0; x < W; x++) {
            const int *c = Column.get() + x;
            const int v0 = h[c[0]], v1 = h[c[1]], v2 = h[c[2]], v3 = h[c[3]], v4 = h[c[4]];
            a[x] = v0 + 2 * v1 - 2 * v3 - v4;
            b[x] = v0 + 4 * v1 + 6 * v2 + 4 * v3 + v4;
        }
    };
    // Loads the rows -2 to 1 around row 0. The main loop then adds one row per step, overwriting
    // the one that has just left the kernel.
    for (int p = 0; p < 4; p++) {
        Horizontal(p);
    }
    const int Bpp = cFormat::BytesPerPixel(Target);
    const float zz = z * z;
    for (int y = 0; y < H; y++) {
        Horizontal(y + 4);
        const int *a[5], *b[5];
        // Puts the ring back in order from top to bottom: for y = 3 the slots are 3, 4, 0, 1, 2.
        for (int i = 0; i < 5; i++) {
            a[i] = Along.get() + size_t((y + i) % 5) * W;
            b[i] = Across.get() + size_t((y + i) % 5) * W;
        }
        for (int x = 0; x < W; x++) {
            // The vertical pass smooths the slopes for gx and takes the slope of the smoothed rows
            // for gy. Either sum reaches at most 48 * 255 in size, so fx and fy stay within about
            // -1 to 1.
            const int gx = a[0][x] + 4 * a[1][x] + 6 * a[2][x] + 4 * a[3][x] + a[4][x];
            const int gy = b[0][x] + 2 * b[1][x] - 2 * b[3][x] - b[4][x];
            const float fx = float(gx) * GradientScale, fy = float(gy) * GradientScale;
            const float Length2 = fx * fx + fy * fy + zz;
            float nx = 0.0f, ny = 0.0f, nz = 1.0f;
            // A flat spot with z = 0 has no direction. It keeps the straight-up normal set above
            // instead of dividing by zero.
            if (Length2 > 0.0f) {
                const float k = 1.0f / std::sqrt(Length2);
                nx = fx * k;
                ny = fy * k;
                nz = z * k;
            }
            const unsigned char Height = Heights[size_t(y) * W + x];
            unsigned char *p = Out + (size_t(y) * W + x) * size_t(Bpp);
            uint32_t v = 0;
            switch (Target) {
            // The order is y first and then x here, the reverse of the other targets.
            case cFormat::Rg8:
                p[0] = static_cast<unsigned char>(Code(ny, 255));
                p[1] = static_cast<unsigned char>(Code(nx, 255));
                break;
            case cFormat::Rgba8:
                p[0] = static_cast<unsigned char>(Code(nx, 255));
                p[1] = static_cast<unsigned char>(Code(ny, 255));
                p[2] = static_cast<unsigned char>(Code(nz, 255));
                p[3] = Height;
                break;
            // Stored low byte first. A flat normal codes as 15, 31, 31, which is 0x7bff, written
            // as ff 7b.
            case cFormat::Rgb565:
                v = Code(nx, 31) << 11 | Code(ny, 63) << 5 | Code(nz, 31);
                p[0] = static_cast<unsigned char>(v);
                p[1] = static_cast<unsigned char>(v >> 8);
                break;
            default:
                v = Code(nx, 1023) | Code(ny, 1023) << 10 | Code(nz, 1023) << 20 | uint32_t(Height & 3) << 30;
                std::memcpy(p, &v, 4);
                break;
            }
        }
    }
    return true;
}

} // namespace

// Works in place and in stages, so a false answer can leave the image already decompressed,
// without mipmaps, resized or gray. An unsupported Target is refused after those stages.
bool cImage::ToNormalMap(cFormat::Enum Target, float Scale, bool KeepAlpha) {
    if (Pixels == nullptr) {
        return false;
    }
    if (cFormat::IsDxt(Format) && !Uncompress()) {
        return false;
    }
    RemoveMipMaps();
    if (!MakePowerOfTwo()) {
        return false;
    }
    // The copy has to be taken after the resize, so that its pixels line up with the result, and
    // before ToGrayScale, which drops the alpha.
    cImage Alpha;
    if (KeepAlpha && Target == cFormat::Rgba8 && Format == cFormat::Rgba8 && !Alpha.Copy(*this)) {
        return false;
    }
    if ((Format == cFormat::Rgb8 || Format == cFormat::Rgba8) && !ToGrayScale()) {
        return false;
    }
    if (Format != cFormat::R8) {
        return false;
    }
    if (Depth >= 2) {
        if (Target != cFormat::Rgb8 && Target != cFormat::Rgba8) {
            return false;
        }
        // The volume is built with four channels because that is what the slices produce. For Rgb8
        // the fourth is removed at the end.
        cImage Volume(cFormat::Rgba8, Width, Height, Depth, 1);
        cImage Slice(cFormat::R8, Width, Height, 1, 1);
        if (Volume.IsEmpty() || Slice.IsEmpty()) {
            return false;
        }
        const size_t SliceBytes = size_t(Width) * size_t(Height);
        for (int k = 0; k < Depth; k++) {
            // The previous round left Slice as Rgba8, so it is refilled as R8. Its depth of 1
            // keeps the inner call out of this branch.
            if (!Slice.Copy(Pixels + SliceBytes * size_t(k), cFormat::R8, Width, Height, 1, 1) ||
                !Slice.ToNormalMap(cFormat::Rgba8, 1.0f, false)) {
                return false;
            }
            std::memcpy(Volume.Pixels + SliceBytes * 4 * size_t(k), Slice.Pixels, SliceBytes * 4);
        }
        if (Target == cFormat::Rgb8 && !Volume.RemoveChannels(true, true, true, false)) {
            return false;
        }
        // The buffer changes owner here. Clearing Volume.Pixels keeps Volume's destructor from
        // freeing what this image now holds.
        Adopt(Volume.Pixels, Volume.Format);
        MipMapCount = 1;
        Volume.Pixels = nullptr;
        return true;
    }
    if (!IsNormalTarget(Target)) {
        return false;
    }
    // A depth of 0 stands for six faces stored one after another, and each is coded separately.
    const int Faces = Depth == 0 ? 6 : 1;
    const size_t FacePixels = size_t(Width) * size_t(Height);
    const int Bpp = cFormat::BytesPerPixel(Target);
    unsigned char *Out = AllocImageBytes(int64_t(FacePixels) * Faces * Bpp);
    if (Out == nullptr) {
        return false;
    }
    // Ties the steepness to the image size: with Scale 1 a 256 x 64 image gets z = 0.5, a 128 x
    // 128 one gets 1. A smaller z tilts the normals more.
    const float z = Scale * 128.0f / float(std::max(Width, Height));
    for (int f = 0; f < Faces; f++) {
        if (!CodeFace(Pixels + FacePixels * size_t(f), Width, Height, z, Target,
                      Out + FacePixels * size_t(Bpp) * size_t(f))) {
            // Out has not been adopted yet, so it must be freed by hand. Pixels still holds the
            // heights.
            delete[] Out;
            return false;
        }
    }
    Adopt(Out, Target);
    // Replaces the height that CodeFace stored in the fourth byte. Alpha has pixels only when
    // source and target are both Rgba8, hence the fixed step of 4.
    if (!Alpha.IsEmpty()) {
        const size_t Count = FacePixels * size_t(Faces);
        for (size_t i = 0; i < Count; i++) {
            Pixels[i * 4 + 3] = Alpha.Pixels[i * 4 + 3];
        }
    }
    return true;
}

} // namespace comms
