/*
 * Mirrors y between the themes' window pixels and the render facade's viewport pixels, then passes
 * each drawing call on to cRender. Rectangles and anchor points are mirrored about the surface
 * height, while line ends are mirrored about the height less one because they name pixels. Nothing
 * is stored here. The clip rectangle and world matrix are the facade's state, so they stay in
 * force until a later call changes them.
 */
#include "comms/widgets/cThemeDraw.h"

namespace comms {

float cThemeDraw::SurfaceHeight() {
    int w = 0, h = 0;
    cRender::GetScreenSize(&w, &h);
    return (float)h;
}

// Bottom and Top trade places so that Top stays the smaller y. With H = 600, Top 10 and Bottom 30
// become 570 and 590, still 20 rows.
cRect cThemeDraw::ToView(const cRect &r) {
    const float H = SurfaceHeight();
    return cRect(r.Left, H - r.Bottom, r.Right, H - r.Top);
}

// With H = 600, row 0 becomes row 599. Mirroring about H itself would give 600, one row past the
// surface.
cVec2 cThemeDraw::PointToView(float x, float y) { return cVec2(x, SurfaceHeight() - 1.0f - y); }

cVec2 cThemeDraw::CornerToView(float x, float y) { return cVec2(x, SurfaceHeight() - y); }

// Emptiness is tested before the mapping, so any empty rectangle reaches the facade as the one
// value cRect::Empty, not as a mirrored copy of its own edges.
void cThemeDraw::SetClipRect(const cRect &r) { cRender::SetClipRect(r.IsEmpty() ? cRect::Empty : ToView(r)); }

void cThemeDraw::SetWorldMatrix(const cMat4 &M) {
    // Row vectors: M first, then the flip of points into the viewport.
    const cMat4 Flip = cMat4::Scaling(1.0f, -1.0f, 1.0f) * cMat4::Translation(0.0f, SurfaceHeight() - 1.0f);
    cRender::SetWorldMatrix(M * Flip);
}

void cThemeDraw::ResetWorldMatrix() { cRender::SetWorldMatrix(cMat4::Identity); }

void cThemeDraw::FillRectangleSolid(const cRect &r, const cColor &c) { cRender::FillRectangleSolid(ToView(r), c); }

void cThemeDraw::DrawRectangle(const cRect &r, const cColor &c) { cRender::DrawRectangle(ToView(r), c); }

void cThemeDraw::DrawRectangleDot(const cRect &r, const cColor &c) { cRender::DrawRectangleDot(ToView(r), c); }

void cThemeDraw::DrawLine(float x0, float y0, float x1, float y1, const cColor &c) {
    cRender::DrawLine(PointToView(x0, y0), PointToView(x1, y1), c);
}

// The origin is mirrored about the same height as the rectangle's edges. PointToView would shift
// the pattern by one row against the rectangle.
void cThemeDraw::FillRectangleDither(const cRect &r, const cVec2 &Origin, const cColor &c0, const cColor &c1) {
    cRender::FillRectangleDither(ToView(r), CornerToView(Origin.x, Origin.y), c0, c1);
}

void cThemeDraw::FillRectangleLinearGradient(const cRect &r, const cColor &c1, const cColor &c2,
                                             cRender::LinearGradient::Enum Kind) {
    cRender::FillRectangleLinearGradient(ToView(r), c1, c2, Kind);
}

void cThemeDraw::FillRectangleRadialGradient(const cRect &r, float Radius, float GradRadius, float Power,
                                             const cColor &c1, const cColor &c2) {
    cRender::FillRectangleRadialGradient(ToView(r), Radius, GradRadius, Power, c1, c2);
}

void cThemeDraw::FillRectangleTextured(const cRect &r, int TextureID, float Alpha, bool AlphaChannelAsColor) {
    cRender::FillRectangleTextured(ToView(r), TextureID, Alpha, AlphaChannelAsColor);
}

void cThemeDraw::DrawIcon(const cRect &r, int TextureID, int Index, cRender::IconState::Enum State, float Alpha,
                          int CellWidth, int CellHeight) {
    cRender::DrawIcon(ToView(r), TextureID, Index, State, Alpha, CellWidth, CellHeight);
}

void cThemeDraw::DrawNoPreview(const cRect &r, const cColor &c) { cRender::DrawNoPreview(ToView(r), c); }

// The low two bits choose the column and the next two the row: 6 is 2 + 4, right-aligned and
// vertically centred. An invalid code falls back to 0, the upper-left corner.
int cThemeDraw::AlignFlags(int Align) {
    if (!cRect::IsValidAlign(Align)) {
        Align = 0;
    }
    using F = cRender::TextFlags;
    int Flags = 0;
    switch (Align & 3) {
    case 1: Flags |= F::AlignCenterX; break;
    case 2: Flags |= F::AlignRight; break;
    default: break;
    }
    // A code's vertical part names the rectangle's Bottom field (the upper edge) at 0, the
    // middle at 4 and the Top field (the lower edge) at 8; the facade lays text out with its
    // lower edge on y unless told otherwise.
    switch (Align & 12) {
    case 0: Flags |= F::AlignTop; break;
    case 4: Flags |= F::AlignCenterY; break;
    default: break;
    }
    return Flags;
}

cRect cThemeDraw::DrawString(int FontID, const char *Text, const cVec2 &p, int Align, const cColor &c) {
    const cVec2 v = CornerToView(p.x, p.y);
    const cRect r = cRender::DrawString(FontID, Text, v.x, v.y, AlignFlags(Align), c);
    // cRect::Zero is returned unmapped, since ToView would turn it into (0, H, 0, H) and callers
    // could no longer recognise it.
    return r == cRect::Zero ? r : ToView(r);
}

} // namespace comms
