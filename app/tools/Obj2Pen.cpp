/*
 * Turns a mesh into a pen stamp by rendering it as a height field in software. LoadObject centres
 * and scales the mesh, then Show runs a modal dialog whose mouse and button callbacks change
 * ObjectMatrix, while its combo boxes and slider write straight into SizeIndex, Aspect and Depth.
 * Drawing the preview renders the mesh again from those members. CreateTexture needs a loaded
 * mesh; it renders at double size and saves the averaged depths. Preview and export share Width,
 * Height, DepthBuffer and TextureID, so an export replaces what the preview left there.
 */
#include "app/tools/Obj2Pen.h"

#include "app/render/IRenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/MultiChannelPattern.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ComboBox.h"
#include "app/ui/KeyState.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/UiShellHooks.h"
#include "comms/main/cMacMain.h"
#include "comms/core/cVec3.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "excomms/cMeshConatainer.h"
#include "excomms/cMeshIO.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using comms::cMat4;
using comms::cVec3;

// 0 while the dialog runs, 1 for accepted, 2 for closed; a nonzero value ends the loop in Show.
int Obj2Pen::Result = 0;
int Obj2Pen::ViewSize = 512;
int Obj2Pen::ViewSizeY = 512;
Obj2Pen *Obj2Pen::CurrObjPen = nullptr;

namespace {

// Mouse state of the last handled move, shared by all pens. The positions need no reset: they
// count only once a flag is true, and both are stored in the same call.
int prevX = 0, prevY = 0;
bool prevLp = false, prevRp = false;

// A button of the dialog's row: its text on the buttons' colour.
FrameWidget *Button(BaseWidget *Parent, const char *Text, int x, int y, int w, uint32_t Color) {
    FrameWidget *b = new FrameWidget;
    b->X = float(x), b->Y = float(y), b->Width = float(w), b->Height = 18;
    b->Text.Assign(Text);
    b->Color = Color;
    b->TextColor = InterfaceColors::FontColor();
    b->OwnColor = 1;
    b->Font = 12;
    b->Align = 1;
    Parent->AddSubWidget(b);
    return b;
}

} // namespace

Obj2Pen::Obj2Pen() : DepthBuffer(size_t(256) * 256, 0.0f) {}

Obj2Pen::~Obj2Pen() {
    // The dialog's widgets hold pointers to this object and to its SizeIndex, Aspect and Depth, so
    // it goes first.
    CloseDialog();
    if (CurrObjPen == this) {
        CurrObjPen = nullptr;
    }
    if (TextureID != -1) {
        IRS->DeleteTexture(TextureID);
    }
    delete Mesh;
}

// Moves the vertex mean to the origin and sets a scale that fits the mesh in the view at any
// rotation. On failure Mesh stays null, which RenderTexture and CreateTexture check for.
bool Obj2Pen::LoadObject(const char *Path) {
    delete Mesh;
    Mesh = comms::cMeshIO::LoadMesh(Path);
    if (Mesh == nullptr) {
        comms::cLog::Warning("Obj2Pen: can't load %s", Path != nullptr ? Path : "");
        return false;
    }
    Mesh->Triangulate();
    Mesh->CalcNormals();
    const int n = Mesh->Positions.Count();
    cVec3 c(0, 0, 0);
    for (int i = 0; i < n; i++) {
        c += Mesh->Positions[i];
    }
    if (n > 0) {
        c /= float(n);
    }
    float R = 0.0f;
    for (int i = 0; i < n; i++) {
        Mesh->Positions[i] -= c;
        R = std::max(R, Mesh->Positions[i].Length());
    }
    // No vertices, or all in one point: a radius of 1 avoids dividing by zero below.
    if (R == 0.0f) {
        R = 1.0f;
    }
    // The margin keeps the farthest vertex off the border: a radius of 5 gives a scale of 6, so
    // that vertex lands 5/6 = 0.83 from the centre of a view reaching from -1 to 1.
    ObjectScale = 1.2f * R;
    ObjectMatrix = cMat4::Identity;
    for (int k = 0; k < 3; k++) {
        ObjectMatrix.m[k][k] /= ObjectScale;
    }
    SizeIndex = 1;
    return true;
}

// Blocks until the dialog ends and returns true only for Accept. The mesh, matrix and settings
// stay, ready for CreateTexture.
bool Obj2Pen::Show(const char *Path) {
    CurrObjPen = this;
    if (!LoadObject(Path)) {
        return false;
    }
    if (cMacMain_GetWindowRef() == nullptr) {
        comms::cLog::Message("Obj2Pen: no window to show the dialog in");
        return false;
    }
    OpenDialog();
    // Must be cleared before the loop, or the answer of an earlier dialog would end it at once.
    Result = 0;
    ProcessRenderCycle(SignalObj2PenExit);
    CloseDialog();
    return Result == 1;
}

void Obj2Pen::OpenDialog() {
    CloseDialog();
    CurrObjPen = this;
    const Rct View = IRS->GetViewPort();
    const int h = int(View.h), m = UiShellHooks::MenuHeight();
    // With a window 600 high and a menu of 20, 20 + 512 + 100 does not fit, so the preview gets
    // 480 rows.
    ViewSizeY = ViewSize;
    if (h < m + ViewSize + 100) {
        // Never below a usable preview, even on a window shorter than the menu.
        ViewSizeY = std::max(h - m - 100, 64);
    }

    Dialog = new FrameWidget;
    Dialog->Width = float(ViewSize + 8);
    Dialog->Height = float(ViewSizeY + 26);
    Dialog->X = float(int(View.w) / 2 - ViewSize / 2 - 4);
    Dialog->Y = float(h / 2 - ViewSizeY / 2 - 4);
    Dialog->Color = InterfaceColors::InterfaceColor();
    Dialog->SetHint("MODEL_TRANSFORM_HINT");
    Dialog->Flags2 |= WidgetModal;
    Dialog->AddCallback(WM_Move, new wpcallback<Obj2Pen>(this, &Obj2Pen::Mousemove), false);

    Preview = new DrawTexRect;
    Preview->X = float((ViewSize - ViewSizeY) / 2 + 4), Preview->Y = 4;
    Preview->Width = Preview->Height = float(ViewSize);
    Preview->Color = 0xFFFFFFFFu;
    Preview->Textures[0] = TextureID;
    // The texture is rendered inside the draw callback, so changes to the size, aspect, depth or
    // matrix show up without callbacks of their own.
    Preview->AddFirstCallback(WM_Draw, new wpcallback<Obj2Pen>(this, &Obj2Pen::AssignTex), false);
    Dialog->AddSubWidget(Preview);

    FrameWidget *Title = new FrameWidget;
    Title->X = 0, Title->Y = -15, Title->Width = float(ViewSize + 8), Title->Height = 15;
    Title->Text.Assign(TextManager::GetText("CREATE_PEN_FROM_OBJ"));
    Title->Color = InterfaceColors::HeadersColor();
    Title->TextColor = InterfaceColors::FontHighlightColor();
    Title->OwnColor = 1;
    Title->Font = 12;
    Title->Align = 1;
    Dialog->AddSubWidget(Title);
    DrawTexRect *Close = new DrawTexRect("textures\\smallwhiteicons.dds", 0, 4, 1);
    Close->X = float(ViewSize + 8 - 16), Close->Y = 0, Close->Width = Close->Height = 16;
    Close->AddCallback(WM_LeftDown, new wpcallback<Obj2Pen>(this, &Obj2Pen::Accept, 2), false);
    Title->AddSubWidget(Close);

    const int Row = ViewSizeY + 4;
    Button(Dialog, TextManager::GetText("ACCEPT"), 4, Row, 65, InterfaceColors::HighlightColor())
        ->AddCallback(WM_LeftDown, new wpcallback<Obj2Pen>(this, &Obj2Pen::Accept, 1), false);
    // The index of an entry is the Type that Orient receives, so both must keep the same order.
    // Each x is the previous x plus its width; the last ends at 249 + 36 = 285, where the size box
    // starts.
    const struct {
        const char *Label;
        int x, w;
    } Views[10] = {{"X", 69, 18},  {"-X", 87, 18},  {"Y", 105, 18}, {"-Y", 123, 18}, {"Z", 141, 18},
                   {"-Z", 159, 18}, {"+", 177, 18}, {"-", 195, 18}, {"CW", 213, 36}, {"CCW", 249, 36}};
    for (int i = 0; i < 10; i++) {
        Button(Dialog, Views[i].Label, Views[i].x, Row, Views[i].w, InterfaceColors::ButtonsColor())
            ->AddCallback(WM_LeftDown, new wpcallback<Obj2Pen>(this, &Obj2Pen::Orient, i), false);
    }

    ComboBox *Size = new ComboBox;
    Size->X = 285, Size->Y = float(Row), Size->Width = 60, Size->Height = 18;
    Size->SetHint("PEN_TEX_SIZE_HINT");
    for (const char *Line : {"128", "256", "512"}) {
        Size->AddLine(Line, nullptr);
    }
    // The box stores its line index here and UpdateSize turns it into 128 << index, so the lines
    // must stay in doubling order.
    Size->Value = &SizeIndex;
    Dialog->AddSubWidget(Size);
    // Aspect and Depth start afresh with each dialog, while SizeIndex keeps its value until the
    // next LoadObject. The order of the lines below matches the cases in UpdateSize.
    Aspect = 0;
    ComboBox *Prop = new ComboBox;
    Prop->X = 345, Prop->Y = float(Row), Prop->Width = 60, Prop->Height = 18;
    Prop->SetHint("TEX_PROP_HINT");
    for (const char *Line : {"1:1", "1:2", "2:1", "1:4", "4:1"}) {
        Prop->AddLine(Line, nullptr);
    }
    Prop->Value = &Aspect;
    Dialog->AddSubWidget(Prop);
    Depth = 0.0f;
    SimpleSlider *Slider = new SimpleSlider(InterfaceColors::InterfaceColor(), &Depth, -1.0f, 1.0f);
    Slider->X = 405, Slider->Y = float(ViewSizeY + 1);
    Slider->Width = float(ViewSize - 405 + 8), Slider->Height = 25;
    Slider->Caption.Assign(TextManager::GetText("Depth"));
    Slider->CaptionFont = 12;
    Dialog->AddSubWidget(Slider);

    BaseWidget::AddImportantWidget(&Dialog);
    BaseWidget::AddImportantWidget(&Preview);
    Widgets::AddActiveWidget(Dialog);
    Widgets::SetupPositions();
    prevLp = prevRp = false;
}

// Can be called repeatedly, or with no dialog open, since both pointers are null afterwards.
void Obj2Pen::CloseDialog() {
    if (Preview != nullptr) {
        BaseWidget::ClearImportantWidget(Preview);
    }
    if (Dialog != nullptr) {
        Widgets::RemoveActiveWidget(Dialog);
        BaseWidget::ClearImportantWidget(Dialog);
    }
    Dialog = nullptr;
    Preview = nullptr;
}

void Obj2Pen::AssignTex() {
    Obj2Pen *o = CurrObjPen != nullptr ? CurrObjPen : this;
    if (o->Preview == nullptr) {
        return;
    }
    o->Update(o->Preview);
    // Update deletes the old texture and makes another, so the preview must be given the new id
    // each time.
    o->Preview->Textures[0] = o->TextureID;
}

void Obj2Pen::Update(BaseWidget *Rect) {
    if (Rect != nullptr) {
        // Neither side exceeds ViewSizeY, and the rectangle is centred: 128 x 512 in a 512 x 512
        // view goes to X = 192 + 4, Y = 4.
        const int h = std::min(Height, ViewSizeY), w = std::min(Width, ViewSizeY);
        Rect->Width = float(w), Rect->Height = float(h);
        Rect->X = float((ViewSize - w) / 2 + 4), Rect->Y = float((ViewSizeY - h) / 2 + 4);
    }
    UpdateSize();
    RenderTexture();
}

// Left drag rotates and right drag zooms. Moves outside the dialog or over nearly all of the
// button row are ignored.
void Obj2Pen::Mousemove() {
    if (Dialog == nullptr) {
        return;
    }
    const int x = Widgets::MouseX, y = Widgets::MouseY;
    if (x < Dialog->ScreenX || x >= Dialog->ScreenX + Dialog->Width || y < Dialog->ScreenY ||
        y >= Dialog->ScreenY + Dialog->Height - 20) {
        return;
    }
    const bool Lp = _KEY(1) != 0, Rp = _KEY(2) != 0;
    // Both the current and the previous move must have the button down; the first move of a drag
    // only records the position, so the object does not jump.
    if (Lp && prevLp) {
        const float dx = float(x - prevX), dy = float(y - prevY);
        // Three pixels make one unit of angle, so a drag of 30 turns by 10. With key 18 held, the
        // turn is about the view axis instead.
        const cMat4 R = _KEY(18) != 0 ? cMat4::RotationZ(dx / 3.0f)
                                      : cMat4::RotationY(dx / 3.0f) * cMat4::RotationX(-dy / 3.0f);
        ObjectMatrix = ObjectMatrix * R;
    }
    prevLp = Lp;
    if (Rp && prevRp) {
        // The exponential makes zoom steps multiply evenly: 10 pixels right scale by 0.905, 10
        // back by 1.105, which restores the size.
        ObjectMatrix = cMat4::Scaling(std::exp(-float(x - prevX) / 100.0f)) * ObjectMatrix;
    }
    prevRp = Rp;
    prevX = x;
    prevY = y;
}

void Obj2Pen::Accept(int r) { Result = r; }

// A quit request also ends the loop; Result is then still 0 and Show returns false.
bool Obj2Pen::SignalObj2PenExit() { return Result != 0 || cMacMain_QuitRequested(); }

// Types 0 to 5 replace the matrix, dropping earlier turns and zoom; 6 to 9 add a zoom or a turn to
// the current one, and 6 and 7 undo each other.
void Obj2Pen::Orient(int Type) {
    if (Type >= 0 && Type <= 5) {
        const cMat4 Views[6] = {cMat4::RotationY(90.0f), cMat4::RotationY(-90.0f), cMat4::RotationX(90.0f),
                                cMat4::RotationX(-90.0f), cMat4::Identity, cMat4::RotationY(180.0f)};
        cMat4 M = Views[Type];
        for (auto &Row : M.m) {
            for (float &e : Row) {
                e /= ObjectScale;
            }
        }
        // The loop divided this element too. A common factor on all 16 elements cancels out in
        // homogeneous coordinates, so it must return to 1 for the scale to count.
        M.m[3][3] = 1.0f;
        ObjectMatrix = M;
    } else if (Type == 6 || Type == 7) {
        ObjectMatrix = ObjectMatrix * cMat4::Scaling(Type == 6 ? 1.1f : 1.0f / 1.1f);
    } else if (Type == 8 || Type == 9) {
        ObjectMatrix = ObjectMatrix * cMat4::RotationZ(Type == 8 ? 45.0f : -45.0f);
    }
}

// Aspect only ever shortens a side: SizeIndex 2 with Aspect 3 gives 128 x 512, and the smallest
// side possible is 128 / 4 = 32.
void Obj2Pen::UpdateSize() {
    const int c = 128 << std::clamp(SizeIndex, 0, 2);
    Width = Height = c;
    switch (Aspect) {
    case 1: Width /= 2; break;
    case 2: Height /= 2; break;
    case 3: Width /= 4; break;
    case 4: Height /= 4; break;
    default: break;
    }
}

// Depth test in which the largest z wins and a tie keeps the earlier point. Pixels is set only
// during RenderTexture, so points must not arrive at other times.
void Obj2Pen::OnPoint(int x, int y, float z, float, float) {
    // Triangles that cross the border pass the culling in RenderTexture, so points outside the
    // image have to be dropped here.
    if (x < 0 || y < 0 || x >= Width || y >= Height) {
        return;
    }
    const size_t i = size_t(y) * size_t(Width) + size_t(x);
    if (z > DepthBuffer[i]) {
        DepthBuffer[i] = z;
        Pixels[i] = Shade;
    }
}

// Renders the mesh at Width x Height into DepthBuffer and a new texture. Without a mesh or image
// it returns early, leaving the old buffer and texture as they were.
void Obj2Pen::RenderTexture() {
    comms::cImage Image;
    if (Mesh == nullptr || !CreateRgbaImage(Image, Width, Height)) {
        return;
    }
    DepthBuffer.assign(size_t(Width) * size_t(Height), -1e20f);
    if (TextureID != -1) {
        IRS->DeleteTexture(TextureID);
        TextureID = -1;
    }
    Pixels = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    std::fill(Pixels, Pixels + size_t(Width) * size_t(Height), 0xFF8080FFu);
    const int half = std::max(Width, Height) / 2;
    cVec3 Light(-1.0f, -1.0f, 0.0f);
    Light.Normalize();

    MaxZ = -1e20f;
    MinZ = 1e20f;
    std::vector<cVec3> P(size_t(Mesh->Positions.Count()));
    for (int i = 0; i < Mesh->Positions.Count(); i++) {
        P[size_t(i)] = cVec3::TransformCoordinate(Mesh->Positions[i], ObjectMatrix);
        MaxZ = std::max(MaxZ, P[size_t(i)].z);
        MinZ = std::min(MinZ, P[size_t(i)].z);
    }
    // Depth moves the mesh through the zero plane. For z from -0.8 to 0.8 and half = 128, Depth 0
    // shifts by 0, 1 by 102.4 (lowest point at 0) and -1 by -102.4 (highest point at 0).
    ZOffset = (MinZ + (MaxZ - MinZ) * (1.0f + Depth) * 0.5f) * float(half);
    // The longer side spans -1 to 1 and the shorter a part of it, so the mesh is cropped, not
    // stretched: 128 x 512 has half = 256 and cx = 0.25, showing x from -0.25 to 0.25.
    const float cx = float(Width) / float(half) * 0.5f, cy = float(Height) / float(half) * 0.5f;

    const int n = Mesh->Polys.Count();
    // Polys is a flat run of records: a corner count, then that many entries whose first value is
    // a vertex index. A count that is negative or runs past the end stops the walk.
    for (int H = 0; H < n;) {
        const int Corners = Mesh->Polys[H][0];
        if (Corners < 0 || H + 1 + Corners > n) {
            break;
        }
        const int First = H + 1;
        H += 1 + Corners;
        if (Corners != 3) {
            continue;
        }
        cVec3 t[3];
        bool Valid = true;
        for (int k = 0; k < 3; k++) {
            const int v = Mesh->Polys[First + k][0];
            Valid = Valid && v >= 0 && v < int(P.size());
            if (Valid) {
                t[k] = P[size_t(v)];
            }
        }
        if (!Valid) {
            continue;
        }
        auto All = [&](auto Test) { return Test(t[0]) && Test(t[1]) && Test(t[2]); };
        // Dropped only if all three corners lie beyond the same side; a triangle with corners
        // beyond different sides may still cover the view.
        if (All([](const cVec3 &p) { return p.x < -1.0f; }) || All([](const cVec3 &p) { return p.x > 1.0f; }) ||
            All([](const cVec3 &p) { return p.y < -1.0f; }) || All([](const cVec3 &p) { return p.y > 1.0f; })) {
            continue;
        }
        cVec3 s[3];
        for (int k = 0; k < 3; k++) {
            // Image rows grow downwards, so y is flipped. z gets the same factor as x and y, which
            // keeps the proportions true for the normal below.
            s[k] = cVec3((t[k].x + cx) * float(half), (cy - t[k].y) * float(half), t[k].z * float(half) + ZOffset);
        }
        cVec3 N = cVec3::Cross(s[1] - s[0], s[2] - s[0]);
        N.Normalize();
        // Flat shading, one grey per triangle: a dot product of -1, 0 or 1 gives 1, 128 or 255. A
        // triangle facing straight along z gets 128.
        const int g = std::clamp(int(127.0f * cVec3::Dot(Light, N) + 128.0f), 0, 255);
        Shade = 0xFF000000u | uint32_t(g) * 0x010101u;
        Rasterize(s[0], s[1], s[2]);
    }
    // Marks what CreateTexture will flatten to zero: points below the zero plane, and pixels no
    // triangle reached, which still hold -1e20.
    for (size_t i = 0; i < DepthBuffer.size(); i++) {
        if (DepthBuffer[i] < 0.0f) {
            Pixels[i] = 0xFFFF6060u;
        }
    }
    TextureID = GetTextureByRgbaImage(Image);
    Pixels = nullptr;
}

// Writes a pattern when Path contains ".mclp", else a grey image. Width and Height stay doubled
// afterwards until the next UpdateSize.
bool Obj2Pen::CreateTexture(const char *Path) {
    if (Mesh == nullptr || Path == nullptr) {
        return false;
    }
    UpdateSize();
    const int w = Width, h = Height;
    Width *= 2;
    Height *= 2;
    RenderTexture();
    // RenderTexture returns no status; a buffer that does not match the doubled size shows that it
    // gave up early.
    if (DepthBuffer.size() != size_t(Width) * size_t(Height)) {
        return false;
    }
    float D = 0.0f;
    for (float &d : DepthBuffer) {
        // Must come before the averaging, or a single untouched sample of -1e20 would swamp its
        // block of four.
        d = std::max(d, 0.0f);
        D = std::max(D, d);
    }
    // Nothing rises above the zero plane: dividing by 1 gives a blank stamp instead of 0 / 0.
    if (D == 0.0f) {
        D = 1.0f;
    }
    // Smooths edges by averaging 2 x 2 samples: 0, 0, 0 and 40 give 10. The result cannot exceed
    // D, so a / D stays within 0 to 1.
    auto Avg = [&](int x, int y) {
        const float *r0 = &DepthBuffer[size_t(2 * y) * size_t(Width) + size_t(2 * x)];
        const float *r1 = r0 + Width;
        return (r0[0] + r0[1] + r1[0] + r1[1]) * 0.25f;
    };
    if (std::strstr(Path, ".mclp") != nullptr) {
        MCLPattern Pen;
        if (!Pen.CreateEmpty(w, h)) {
            return false;
        }
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                const float a = Avg(x, y);
                MCLTexel &t = Pen.Texels[size_t(y) * size_t(w) + size_t(x)];
                t.Depth = a / D;
                t.Specular = 1.0f;
                t.Erase = 0.0f;
                // Opacity rises four times as fast as depth and is full from a quarter of the
                // height up: with D = 100, an average of 10 gives 102 and 25 gives 255.
                const int Opacity = std::clamp(int(4.0f * 255.0f * a / D), 0, 255);
                t.Color = 0x00FFFFFFu | uint32_t(Opacity) << 24;
            }
        }
        return Pen.SaveToFile(Path);
    }
    comms::cImage Image;
    if (!CreateRgbaImage(Image, w, h)) {
        return false;
    }
    uint32_t *Out = reinterpret_cast<uint32_t *>(Image.GetPixels(0));
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            // Height alone sets the grey here, with full opacity: an average of 10 with D = 100
            // gives int(25.5) = 25.
            const int g = std::clamp(int(255.0f * Avg(x, y) / D), 0, 255);
            Out[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | uint32_t(g) * 0x010101u;
        }
    }
    return SaveRgbaImage(Image, Path);
}
