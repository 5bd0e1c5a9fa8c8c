// Bitmap fonts of the render facade: the font list, lookup by name, and the one routine that
// lays out, measures and draws a single-line text.
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/core/cMath.h"
#include "comms/core/cVec2.h"
#include "comms/core/cVec3.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"
#include "comms/render/cViewer.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace comms {

// Keeps loaded fonts in a list whose index is the font id, and turns text into textured quads.
// GetFontID finds a font or loads its format file and glyph texture. The DrawString overloads fill
// in missing arguments and end in one routine that walks the text, collects quads in shared lists,
// aligns them and draws. The measuring methods use that routine with drawing switched off, so
// measured and drawn boxes agree. s_TextureStarts runs parallel to the font list and tells whether
// a texture id belongs to the present backend start.
cList<cRender::Font> cRender::s_Fonts;

namespace {

using PCT = cVertex::PositionColoredTextured;

// Read copies raw bytes over the object, which is valid only for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<cRender::FontFormat>, "read and written word by word");
constexpr int FontFormatWords = (int)(sizeof(cRender::FontFormat) / 4);

int FontSampler() {
    static cRenderCachedID c;
    return c.Get([] {
        return cRender::GetSamplerStateID(cFilter::Linear, cAddressMode::Wrap, cAddressMode::Wrap, cAddressMode::Wrap);
    });
}

int TextBlend() {
    static cRenderCachedID c;
    return c.Get([] {
        return cRender::GetBlendStateID(cBlendFactor::SrcAlpha, cBlendFactor::InvSrcAlpha, cBlendMode::Add, 15);
    });
}

int FontShader() {
    static cRenderCachedID c;
    return c.Get([] { return cRender::GetShaderID("Font", PCT::FormatID, nullptr); });
}

int GlyphsSampler() {
    static cRenderCachedID c;
    return c.Get([] { return cRender::GetSamplerID(FontShader(), "s_Glyphs"); });
}

int LoadGlyphTexture(const char *Name) {
    return cRender::GetTextureID(cStr::Format("Fonts/%s", Name).ToCharPtr(), FontSampler());
}

// Texture ids belong to the backend start that issued them, and fonts outlive it: a font
// asks for its texture again before its first draw after a new start.
cList<int> s_TextureStarts; // by font id: the start its TextureID came from

// Pads the list with -1, which marks fonts without a recorded start; id 2 on an empty list adds
// three entries. If Add fails the entry stays missing, and RenewFontTexture then asks for the
// texture again.
void SetTextureStart(int FontID) {
    while (s_TextureStarts.Count() <= FontID) {
        if (s_TextureStarts.Add(-1) < 0) {
            return;
        }
    }
    s_TextureStarts[FontID] = cRender::GetGeneration();
}

void RenewFontTexture(int FontID) {
    if (FontID < s_TextureStarts.Count() && s_TextureStarts[FontID] == cRender::GetGeneration()) {
        return;
    }
    cRender::Font &f = cRender::s_Fonts[FontID];
    f.TextureID = LoadGlyphTexture(f.Name.ToCharPtr());
    SetTextureStart(FontID);
}

// The routine's geometry; emptied by every call, kept so that it stops growing.
cList<PCT> s_Vertices;
cList<int> s_Indices;

// Expects positions in window coordinates. Wireframe is put back at the end; blend, depth, cull,
// shader and texture stay as set here.
void DrawGeometry(int TextureID) {
    const bool Wireframe = cRender::s_Wireframe;
    if (Wireframe) {
        cRender::SetWireframe(false);
    }
    cRender::SetBlendState(TextBlend());
    cRender::SetDepthState(-1);
    cRender::SetCullMode(cCullMode::None);
    cRender::SetShader(FontShader());
    cRender::SetTexture(GlyphsSampler(), TextureID);
    cRender::DrawIndexed(cTopology::TriangleList, s_Vertices.ToPtr(), s_Vertices.Count(), s_Indices.ToPtr(),
                         s_Indices.Count(), 4);
    if (Wireframe) {
        cRender::SetWireframe(true);
    }
}

} // namespace

// ---- font format file -------------------------------------------------------------------

bool cRender::FontFormat::Read(const cFile &File) {
    // Fills the object in memory order, so the file has to match the layout and byte order of
    // FontFormat on this platform.
    unsigned char *Words = reinterpret_cast<unsigned char *>(this);
    for (int i = 0; i < FontFormatWords; i++) {
        // A short file returns false with the earlier words already overwritten, so the object
        // must not be used then. Bytes past the last word are ignored.
        if (File.GetSize() - File.GetPosition() < 4) {
            return false;
        }
        File.ReadBytes(Words + 4 * i, 4);
    }
    return true;
}

void cRender::FontFormat::Write(cFile *File) const {
    if (File != nullptr) {
        File->WriteBytes(this, (int)sizeof(FontFormat));
    }
}

// ---- font list ----------------------------------------------------------------------------

int cRender::GetFontID(const char *Name) {
    if (Name == nullptr || *Name == 0) {
        return -1;
    }
    for (int i = 0; i < s_Fonts.Count(); i++) {
        if (cStr::CompareNoCase(s_Fonts[i].Name.ToCharPtr(), Name) == 0) {
            return i;
        }
    }
    cLog::Message(" - Loading font \"%s\"...", Name);
    const cStr Path = cStr::Format("Fonts/%s.ff", Name);
    cFile File;
    if (!cIO::LoadFile(Path.ToCharPtr(), &File, true)) {
        return -1;
    }
    Font f;
    // Format and texture are both obtained before the font enters the list. A failure in either
    // returns -1 and leaves no entry, so the next request for that name tries again.
    if (!f.Format.Read(File)) {
        cLog::Warning("Font format file \"%s\" has wrong size.", Path.ToCharPtr());
        return -1;
    }
    cLog::Message("Loaded font format file \"%s\"", Path.ToCharPtr());
    f.TextureID = LoadGlyphTexture(Name);
    if (f.TextureID == -1) {
        return -1;
    }
    f.Name = Name;
    const int id = s_Fonts.Add(f);
    if (id >= 0) {
        SetTextureStart(id);
    }
    return id;
}

// The pointer leads into s_Fonts, so do not keep it across a GetFontID call that may add a font.
const cRender::Font *cRender::GetFont(int FontID) {
    return FontID >= 0 && FontID < s_Fonts.Count() ? &s_Fonts[FontID] : nullptr;
}

// ---- layout and drawing -------------------------------------------------------------------

cRect cRender::DrawString(int FontID, const char *Text, float x, float y, int Flags, const cColor *Color,
                          int ExtraBlankSpacing) {
    // Counts characters without the colour codes. The loop ends by this count, so codes after the
    // last character are not read.
    const int Count = cStr::LengthWithoutColors(Text);
    if (FontID < 0 || FontID >= s_Fonts.Count() || Count == 0) {
        return cRect::Zero;
    }
    const FontFormat &F = s_Fonts[FontID].Format;
    const bool Tight = (Flags & TextFlags::Tight) != 0;
    const bool Draw = (Flags & TextFlags::NoDraw) == 0;
    s_Vertices.Clear();
    s_Indices.Clear();
    unsigned CurColor = (Color != nullptr ? *Color : cColor::Black).ToDword();

    // Values from the file are taken in float arithmetic: no overflow whatever they hold.
    const float x0 = std::floor(x + 0.5f), y0 = std::floor(y + 0.5f);
    const float Margin = (float)F.GlyphMargin;
    float PenX = x0, PenY = y0;
    cRect Box(cMath::Infinity, cMath::Infinity, -cMath::Infinity, -cMath::Infinity);
    bool HasBox = false;
    const char *p = Text;
    for (int n = 0; n < Count;) {
        cColor Code;
        if (cStr::IsColor(p, &Code)) {
            // A colour from the caller outranks the codes in the text, which are still skipped so
            // that they are not drawn as characters.
            if (Color == nullptr) {
                CurColor = Code.ToDword();
            }
            // A code is nine characters long and does not raise n, as Count leaves codes out.
            p += 9;
            continue;
        }
        n++;
        // Unsigned, since a plain char above 127 could become a negative index.
        const unsigned char Byte = (unsigned char)*p++;
        const FontFormat::Glyph &g = F.Glyphs[Byte];
        if (Byte == ' ') {
            // A blank moves the pen but adds neither a quad nor anything to the tight box.
            PenX += (float)g.Advance.x + (float)ExtraBlankSpacing;
            PenY += (float)g.Advance.y;
            continue;
        }
        if (Draw || Tight) {
            // Window y grows downwards, so a positive Offset.y lifts the glyph. With the pen at
            // (10, 30), Offset (1, -2) and a size of 8 by 12, l = 11, b = 32, r = 19 and t = 20.
            const float l = PenX + (float)g.Offset.x, b = PenY - (float)g.Offset.y;
            const float r = l + (float)g.Width, t = b - (float)g.Height;
            if (Tight) {
                // The margin comes off each side of the box: a quad from 11 to 19 with a margin of
                // 1 counts as 12 to 18, while the drawn quad keeps its size.
                Box.Left = std::fmin(Box.Left, l + Margin);
                Box.Top = std::fmin(Box.Top, t + Margin);
                Box.Right = std::fmax(Box.Right, r - Margin);
                Box.Bottom = std::fmax(Box.Bottom, b - Margin);
                HasBox = true;
            }
            if (Draw) {
                const int Base = s_Vertices.Count();
                const PCT v[4] = {{cVec3(l, b, 0.0f), CurColor, cVec2(g.UV.Left, g.UV.Bottom)},
                                  {cVec3(l, t, 0.0f), CurColor, cVec2(g.UV.Left, g.UV.Top)},
                                  {cVec3(r, t, 0.0f), CurColor, cVec2(g.UV.Right, g.UV.Top)},
                                  {cVec3(r, b, 0.0f), CurColor, cVec2(g.UV.Right, g.UV.Bottom)}};
                const int q[6] = {Base, Base + 1, Base + 2, Base, Base + 2, Base + 3};
                s_Vertices.AddRange(v, 4);
                s_Indices.AddRange(q, 6);
            }
        }
        PenX += (float)g.Advance.x;
        PenY += (float)g.Advance.y;
    }

    // Blanks alone have no visible pixels: there is no box to place.
    if (Tight && !HasBox) {
        return cRect::Zero;
    }
    cRect Rect = Tight ? Box : cRect(x0, y0 - (float)F.CellHeight, x0 + (PenX - x0), y0);
    float dx = 0.0f, dy = 0.0f;
    if ((Flags & TextFlags::AlignCenterX) != 0) {
        // The middle is floored so that the shift stays in whole pixels. With x0 = 100 and a box
        // from 100 to 141, 120.5 becomes 120, dx is -20 and the box ends up at 80 to 121.
        dx = x0 - std::floor((Rect.Left + Rect.Right) * 0.5f);
    } else if ((Flags & TextFlags::AlignRight) != 0) {
        dx = x0 - Rect.Right;
    } else if (Tight) {
        dx = x0 - Rect.Left;
    }
    if ((Flags & TextFlags::AlignCenterY) != 0) {
        dy = y0 - std::floor((Rect.Top + Rect.Bottom) * 0.5f);
    } else if ((Flags & TextFlags::AlignTopShift) != 0) {
        dy = (float)F.TopShift;
    } else if ((Flags & TextFlags::AlignTop) != 0) {
        dy = y0 - Rect.Top;
    } else if (Tight) {
        // Without a flag the tight box is set down on y0. The cell box already ends there, so its
        // dy stays 0.
        dy = y0 - Rect.Bottom;
    }
    if (std::fabs(dx) > 0.001f || std::fabs(dy) > 0.001f) {
        Rect.Left += dx, Rect.Right += dx, Rect.Top += dy, Rect.Bottom += dy;
        for (PCT &v : s_Vertices) {
            v.Pos.x += dx, v.Pos.y += dy;
        }
    }
    // Empty for NoDraw and for blanks alone, and then no texture is asked for. The id is read
    // after the renewal, which may have changed it.
    if (s_Indices.Count() > 0) {
        RenewFontTexture(FontID);
        DrawGeometry(s_Fonts[FontID].TextureID);
    }
    return Rect;
}

// A null colour means black text in which colour codes take effect. Overloads with a Color pass
// its address, which switches the codes off.
cRect cRender::DrawString(int FontID, const char *Text, float x, float y) {
    return DrawString(FontID, Text, x, y, 0, nullptr, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, float x, float y, int Flags) {
    return DrawString(FontID, Text, x, y, Flags, nullptr, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, float x, float y, const cColor &Color) {
    return DrawString(FontID, Text, x, y, 0, &Color, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, float x, float y, int Flags, const cColor &Color) {
    return DrawString(FontID, Text, x, y, Flags, &Color, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, const cVec2 &p) {
    return DrawString(FontID, Text, p.x, p.y, 0, nullptr, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, const cVec2 &p, int Flags) {
    return DrawString(FontID, Text, p.x, p.y, Flags, nullptr, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, const cVec2 &p, const cColor &Color) {
    return DrawString(FontID, Text, p.x, p.y, 0, &Color, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, const cVec2 &p, int Flags, const cColor &Color) {
    return DrawString(FontID, Text, p.x, p.y, Flags, &Color, 0);
}

// Projects p as a world position. Without a viewer, or for a point it culls, nothing is drawn and
// the box is zero.
cRect cRender::DrawString(int FontID, const char *Text, const cVec3 &p, int Flags, const cColor &Color) {
    if (s_Viewer == nullptr || s_Viewer->CullPoint(p)) {
        return cRect::Zero;
    }
    const cVec3 s = cVec3::TransformCoordinate(p, s_Viewer->m_WorldToScreen);
    return DrawString(FontID, Text, s.x, s.y, Flags, &Color, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, const cVec3 &p, const cColor &Color) {
    return DrawString(FontID, Text, p, 0, Color);
}
// Unlike the overloads with a Color, this one takes p through s_WorldMatrix before culling and
// projection.
cRect cRender::DrawString(int FontID, const char *Text, const cVec3 &p, int Flags) {
    const cVec3 w = cVec3::TransformCoordinate(p, s_WorldMatrix);
    if (s_Viewer == nullptr || s_Viewer->CullPoint(w)) {
        return cRect::Zero;
    }
    const cVec3 s = cVec3::TransformCoordinate(w, s_Viewer->m_WorldToScreen);
    return DrawString(FontID, Text, std::floor(s.x + 0.5f), std::floor(s.y + 0.5f), Flags, nullptr, 0);
}
cRect cRender::DrawString(int FontID, const char *Text, const cVec3 &p) { return DrawString(FontID, Text, p, 0); }

// Measured at the origin, so Right is the width and Top is minus CellHeight.
cRect cRender::MeasureStringCells(int FontID, const char *Text) {
    return DrawString(FontID, Text, 0.0f, 0.0f, TextFlags::NoDraw, nullptr, 0);
}

// With no alignment flag the tight box is moved to the origin, so Right is its width and -Top its
// height.
cRect cRender::MeasureStringTightRect(int FontID, const char *Text) {
    return DrawString(FontID, Text, 0.0f, 0.0f, TextFlags::NoDraw | TextFlags::Tight, nullptr, 0);
}

} // namespace comms
