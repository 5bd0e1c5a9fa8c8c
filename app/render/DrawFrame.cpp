#include "app/render/DrawFrame.h"
#include "comms/core/cHookRegistry.h"
#include "app/core/PackedColor.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cVertex.h"

#include <emmintrin.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

bool LightTheme() { return false; }
bool OptionOff() { return false; }
uint32_t DefaultBorderColor() { return 0xFF404040u; }

// Texture ids are kept per name for one backend start.
int Texture(comms::cRenderCachedID &Cache, const char *Name, bool Clamp) {
    return Cache.Get([&] { return IRS->GetTextureID(Name, Clamp); });
}

// The grey fill, asked again while its width reads 0 (lost or not loaded).
int GreyFill() {
    static comms::cRenderCachedID T;
    const int id = Texture(T, "textures\\grey3.dds", false);
    if (id < 0 || IRS->GetTextureWidth(id) == 0) {
        T.ID = IRS->GetTextureID("textures\\grey3.dds", false);
    }
    return T.ID;
}

int ResolveFill(int Fill, uint32_t *Color) {
    if (Fill >= 0) {
        return Fill;
    }
    static comms::cRenderCachedID Vista, Grad2, Vista2, Vista3;
    int id = -1;
    switch (Fill) {
    case -2:
        if (Frame_Services::ControlsIn3D()) {
            id = Texture(Vista, "textures\\vista.dds", false);
        }
        break;
    case -22:
        id = Texture(Vista, "textures\\vista.dds", false);
        break;
    case -3:
        if (Frame_Services::ControlsWithGradient()) {
            id = Texture(Grad2, "textures\\grad2.dds", false);
        } else {
            *Color = (MulDWORD(*Color, 250) & 0x00FFFFFFu) | (*Color & 0xFF000000u);
        }
        break;
    case -4:
        id = Texture(Vista2, "textures\\vista2.dds", true);
        break;
    case -5:
        id = Texture(Vista3, "textures\\vista3.dds", true);
        break;
    default:
        break;
    }
    return id >= 0 ? id : GreyFill();
}

int ResolveFrame(int Frame) {
    if (Frame >= 0) {
        return Frame;
    }
    static const char *const Dark[9] = {
        "textures/dark/stdbutton.tga",   "textures/dark/stdbutton2.tga",  "textures/dark/tabbutton.tga",
        "textures/dark/tabbutton_inactive.tga", "textures/dark/dock_header.tga", "textures\\dock_header_close.tga",
        "textures\\dock_header_dock.tga", "textures/dark/tabbutton_line.tga", "textures/dark/dock_header_plane.tga"};
    static const char *const Light[9] = {
        "textures/light/stdbutton.tga",  "textures/light/stdbutton2.tga", "textures/light/tabbutton.tga",
        "textures/light/tabbutton_inactive.tga", "textures/light/dock_header.tga", "textures\\dock_header_close.tga",
        "textures\\dock_header_dock.tga", "textures/light/tabbutton_line.tga", "textures/light/dock_header_plane.tga"};
    static comms::cRenderCachedID Ids[2][9];
    const int k = -Frame - 1;
    if (k < 0 || k >= 9) {
        return -1;
    }
    const bool IsDark = Frame_Services::IsDark();
    return Texture(Ids[IsDark ? 1 : 0][k], (IsDark ? Dark : Light)[k], false);
}

int HudShader() {
    static comms::cRenderCachedID sh;
    return sh.Get([] {
        return IRS->GetShaderID("hud2t", comms::cVertex::PositionColoredTextured2::FormatID, "#define SCREEN_SPACE");
    });
}

// A piece as TexFrame cuts it, as plain numbers: a frame cuts nine of them per call.
struct Cut {
    int X, Y, Width, Height, AnchorX, AnchorY;
};

Cut CutOf(const Rct &r, float a, float b, float c, float d, float e, float f) {
    // Offsets of the sub-rectangle count in texels, not in eighths.
    return {static_cast<int>(a * r.w / 8 + r.x), static_cast<int>(b * r.h / 8 + r.y), static_cast<int>(c * r.w / 8),
            static_cast<int>(d * r.h / 8),       static_cast<int>(e * r.w / 8 + r.x), static_cast<int>(f * r.h / 8 + r.y)};
}

bool DrawCut(int TextureWidth, int TextureHeight, const Cut &P, int x, int y, const Rct &Clip, uint32_t Color) {
    const float ox = static_cast<float>(x - P.AnchorX), oy = static_cast<float>(y - P.AnchorY);
    Rct q = {P.X + ox, P.Y + oy, static_cast<float>(P.Width), static_cast<float>(P.Height)};
    if (!Clip.Clip(q)) {
        return false;
    }
    const float tw = static_cast<float>(TextureWidth), th = static_cast<float>(TextureHeight);
    const Rct uv = {(q.x - ox) / tw, (q.y - oy) / th, q.w / tw, q.h / th};
    const Rct &B = TexFrame::Base;
    // A fill area of no size (a zero fill scale) pins the fill to its first texel.
    const float bw = B.w != 0 ? B.w : 1e30f, bh = B.h != 0 ? B.h : 1e30f;
    const Rct uv2 = {(q.x - B.x) / bw, (q.y - B.y) / bh, q.w / bw, q.h / bh};
    rsQuad2D(comms::cVec3(q.x, q.y, 0), comms::cVec3(q.x + q.w, q.y, 0), comms::cVec3(q.x, q.y + q.h, 0),
             comms::cVec3(q.x + q.w, q.y + q.h, 0), Color, Color, Color, Color, uv, uv2);
    return true;
}

// The nine pieces of a sub-rectangle. The pieces depend on nothing else, and a pass draws
// most frames from one texture and sub-rectangle, so the last set is kept. The tiled pieces'
// anchors are cut from the same eighths as their origins along the axes they repeat on: they
// already lie on the origins, and the kept set is drawn as is.
struct NinePieces {
    Cut C00, C10, C01, C11, EY0, EY1, EX0, EX1, Mid;
};

const NinePieces &PiecesOf(const Rct &t) {
    static thread_local Rct Last;
    static thread_local bool Kept = false;
    static thread_local NinePieces P;
    // Compared bit for bit: -0 and NaN sizes must not pass for another key.
    if (!Kept || std::memcmp(&Last, &t, sizeof t) != 0) {
        P = {CutOf(t, 0, 0, 2, 2, 1, 1), CutOf(t, 6, 0, 2, 2, 7, 1), CutOf(t, 0, 6, 2, 2, 1, 7),
             CutOf(t, 6, 6, 2, 2, 7, 7), CutOf(t, 2, 0, 4, 2, 2, 1), CutOf(t, 2, 6, 4, 2, 2, 7),
             CutOf(t, 0, 2, 2, 4, 1, 2), CutOf(t, 6, 2, 2, 4, 7, 2), CutOf(t, 2, 2, 4, 4, 2, 2)};
        Last = t;
        Kept = true;
    }
    return P;
}

// std::floor of each field at once. A negative value floors to a negative one or to -0, so its
// sign bit carries over, and -0 stays -0. From 2^23 in size a float is whole already: such
// values, infinities and NaN are kept as they are, as std::floor keeps them.
Rct Floored(const Rct &r) {
    const __m128 v = _mm_setr_ps(r.x, r.y, r.w, r.h);
    const __m128 Sign = _mm_set1_ps(-0.0f);
    const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
    const __m128 Down = _mm_or_ps(_mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f))), _mm_and_ps(v, Sign));
    const __m128 Whole = _mm_cmpnlt_ps(_mm_andnot_ps(Sign, v), _mm_set1_ps(8388608.0f));
    float f[4];
    _mm_storeu_ps(f, _mm_or_ps(_mm_and_ps(Whole, v), _mm_andnot_ps(Whole, Down)));
    return {f[0], f[1], f[2], f[3]};
}

} // namespace

#define PELM_FRAME_SERVICES_ENTRIES(X, T)               \
    X(T, IsDark, LightTheme, Hook)                      \
    X(T, ControlsIn3D, OptionOff, Hook)                 \
    X(T, ControlsWithGradient, OptionOff, Hook)         \
    X(T, EditAreaBorderColor, DefaultBorderColor, Hook)
PELM_HOOK_TABLE(Frame_Services, PELM_FRAME_SERVICES_ENTRIES)

Rct TexFrame::Base = {0, 0, 0, 0};

TexFrame::TexFrame(const Rct &r, float a, float b, float c, float d, float e, float f) {
    const Cut p = CutOf(r, a, b, c, d, e, f);
    X = p.X, Y = p.Y, Width = p.Width, Height = p.Height, AnchorX = p.AnchorX, AnchorY = p.AnchorY;
}

TexFrame::~TexFrame() = default;

bool DrawTexFrame(int, int TextureWidth, int TextureHeight, const TexFrame &P, int x, int y, const Rct &Clip,
                  uint32_t Color) {
    return DrawCut(TextureWidth, TextureHeight, {P.X, P.Y, P.Width, P.Height, P.AnchorX, P.AnchorY}, x, y, Clip, Color);
}

void DrawSeparator(float x1, float y1, float x2, float y2, uint32_t Color) {
    const uint32_t Dark = MulDWORD(Color, 120), Light = MulDWORD(Color, 340);
    rsRestoreShader();
    rsLine(x1, y1, x2, y2, 0.0f, Dark, Dark);
    if (std::fabs(x2 - x1) > std::fabs(y2 - y1)) {
        rsLine(x1, y1 + 1, x2, y2 + 1, 0.0f, Light, Light);
    } else {
        rsLine(x1 + 1, y1, x2 + 1, y2, 0.0f, Light, Light);
    }
    rsFlush(true, true, true, true);
}

void DrawFrame(Rct r, int Frame, Rct Sub, uint32_t Color, int Fill, float FillScaleX, float FillScaleY) {
    if (!(r.w >= 0 && r.h >= 0 && r.w <= 10000 && r.h <= 10000)) {
        return;
    }
    if (Frame < -255) {
        if (Frame == -256) {
            DrawSeparator(r.x + r.w / 2, r.y, r.x + r.w / 2, r.y + r.h, Color);
        } else if (Frame == -257) {
            DrawSeparator(r.x, r.y + r.h / 2, r.x + r.w, r.y + r.h / 2, Color);
        } else if (Frame == -258) {
            const Rct Box = {r.x - 1, r.y - 1, r.w, r.h + 1};
            rsRestoreShader();
            rsRect(Box, 0.0f, Color);
            rsFrame(Box, 0.0f, Frame_Services::EditAreaBorderColor());
            rsFlush(true, true, true, true);
        }
        return;
    }
    // Positions beyond any screen would overflow the pixel arithmetic below.
    if (!(std::fabs(r.x) < 1e6f && std::fabs(r.y) < 1e6f)) {
        return;
    }
    r = Floored(r);
    TexFrame::Base = {r.x, r.y, r.w * FillScaleX, r.h * FillScaleY};
    const int FillID = ResolveFill(Fill, &Color);
    const int FrameID = ResolveFrame(Frame);
    if (Frame == -9) {
        r.y += 4;
    }
    const int tw = IRS->GetTextureWidth(FrameID), th = IRS->GetTextureHeight(FrameID);
    const Rct t = {Sub.x * tw, Sub.y * th, Sub.w * tw, Sub.h * th};
    const int x0 = static_cast<int>(r.x), x1 = static_cast<int>(r.x + r.w - 1);
    const int y0 = static_cast<int>(r.y), y1 = static_cast<int>(r.y + r.h - 1);

    const NinePieces &Pieces = PiecesOf(t);
    const Cut &C00 = Pieces.C00, &C10 = Pieces.C10, &C01 = Pieces.C01, &C11 = Pieces.C11;
    const Cut &EY0 = Pieces.EY0, &EY1 = Pieces.EY1, &EX0 = Pieces.EX0, &EX1 = Pieces.EX1, &Mid = Pieces.Mid;

    rsSetShader(HudShader());
    rsSetTexture(FrameID, 0);
    rsSetTexture(FillID, 1);

    if (Mid.Width > 0 && Mid.Height > 0) {
        const int cw = tw / 8, ch = th / 8;
        const int iw = x1 - x0 - 2 * cw, ih = y1 - y0 - 2 * ch;
        if (iw >= 0 && ih >= 0) {
            const Rct Clip = {static_cast<float>(x0 + cw), static_cast<float>(y0 + ch), static_cast<float>(iw),
                              static_cast<float>(ih)};
            const int Columns = iw / Mid.Width + 2, Rows = ih / Mid.Height + 2;
            for (int i = 0; i < Columns; i++) {
                for (int j = 0; j < Rows; j++) {
                    DrawCut(tw, th, Mid, x0 + i * Mid.Width, y0 + j * Mid.Height, Clip, Color);
                }
            }
        }
    }

    const int mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    const float fmx = static_cast<float>(mx), fmy = static_cast<float>(my);
    // Every clip here lies on whole pixels, and so does every piece: a piece of no width or
    // height is clipped away whole, so it is passed over before the arithmetic.
    const auto Corner = [&](const Cut &P, int x, int y, const Rct &Clip) {
        if (P.Width > 0 && P.Height > 0) {
            DrawCut(tw, th, P, x, y, Clip, Color);
        }
    };
    Corner(C00, x0, y0, {0, 0, fmx, fmy});
    Corner(C10, x1, y0, {fmx, 0, 10000 - fmx, fmy});
    Corner(C01, x0, y1, {0, fmy, fmx, 10000 - fmy});
    Corner(C11, x1, y1, {fmx, fmy, 10000 - fmx, 10000 - fmy});

    // Edge runs between the corners of the same side.
    const auto RunX = [&](const Cut &E, const Cut &A, const Cut &B, int y, float ClipY, float ClipH) {
        if (E.Width <= 0 || E.Height <= 0) {
            return;
        }
        const int s = x0 - A.AnchorX + A.X + A.Width, e = x1 - B.AnchorX + B.X, L = e - s;
        if (L <= 0) {
            return;
        }
        const Rct Clip = {static_cast<float>(s), ClipY, static_cast<float>(L), ClipH};
        for (int k = 0; k < L / E.Width + 1; k++) {
            DrawCut(tw, th, E, s + k * E.Width, y, Clip, Color);
        }
    };
    RunX(EY0, C00, C10, y0, 0, fmy);
    RunX(EY1, C01, C11, y1, fmy, 10000 - fmy);
    const auto RunY = [&](const Cut &E, const Cut &A, const Cut &B, int x, float ClipX, float ClipW) {
        if (E.Height <= 0 || E.Width <= 0) {
            return;
        }
        const int s = y0 - A.AnchorY + A.Y + A.Height, e = y1 - B.AnchorY + B.Y, L = e - s;
        if (L <= 0) {
            return;
        }
        const Rct Clip = {ClipX, static_cast<float>(s), ClipW, static_cast<float>(L)};
        for (int k = 0; k < L / E.Height + 1; k++) {
            DrawCut(tw, th, E, x, s + k * E.Height, Clip, Color);
        }
    };
    RunY(EX0, C00, C01, x0, 0, fmx);
    RunY(EX1, C10, C11, x1, fmx, 10000 - fmx);

    rsFlush(true, true, true, true);
    rsSetTexture(-1, 0);
    if (FillID != -1) {
        rsRestoreShader();
    }
}
