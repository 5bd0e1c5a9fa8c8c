#include "app/ui/ScreenshotUpload.h"

#include "app/core/BinStream.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/render/TextOnImage.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/KeyState.h"
#include "app/ui/MessageBoxes.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

using comms::cIO;
using comms::cImage;
using comms::cLog;
using comms::cStr;

namespace {

// The maker's service is not fixed here; a placeholder until one is configured.
const char *DefaultEndpoint() {
    const char *Env = std::getenv("PELM_UPLOAD_ENDPOINT");
    return Env != nullptr && Env[0] != 0 ? Env : "https://upload.pelmora.example/screenshots";
}

constexpr uint32_t CropColor = 0xFFFFFF00u;
// Squared pixels within which a press takes a corner.
constexpr float GrabDistance2 = 24.0f;

// The absolute path of a file under the work folder's "Temp", its folder made.
cStr TempPath(const char *Name) {
    cStr Relative("Temp/");
    Relative.Append(Name);
    return cIO::EnsureAbsolutePath(GetSafeUserFolder(Relative.ToCharPtr()));
}

// Attribute text: the endpoint is a setting and must not end the attribute early.
cStr HtmlAttribute(const char *Text) {
    cStr Out;
    for (const char *p = Text; *p != 0; p++) {
        switch (*p) {
        case '&': Out.Append("&amp;"); break;
        case '"': Out.Append("&quot;"); break;
        case '<': Out.Append("&lt;"); break;
        case '>': Out.Append("&gt;"); break;
        default: Out.Append(*p); break;
        }
    }
    return Out;
}

void Put(BinStream &Out, const char *Text) { Out.Write(Text, unsigned(std::strlen(Text))); }

// The crop rectangle on whole pixels, clipped to a Width x Height screenshot (a crop kept from
// a larger window may reach beyond it). False when nothing is left.
bool ClipCrop(const Rct &Crop, int Width, int Height, int &x, int &y, int &w, int &h) {
    const int x0 = int(Crop.x), y0 = int(Crop.y);
    const int x1 = std::min(x0 + int(Crop.w), Width), y1 = std::min(y0 + int(Crop.h), Height);
    x = std::max(x0, 0), y = std::max(y0, 0);
    w = x1 - x, h = y1 - y;
    return w > 0 && h > 0;
}

} // namespace

ScrUploadParams su_par;
bool DoUpload = false;
Rct GlobalRC = {0, 0, 0, 0};
int GRC_capture = -1;
cStr UploadEndpoint(DefaultEndpoint());

void ScrUploadParams::RegisterMembers() {
    OneClassStorage *s = GetClassStorage();
    if (s != nullptr && s->Members.Count() == 0) {
        BaseClass *Type = _get_cmemb(static_cast<_str *>(nullptr), "_str");
        RegisterOneMember(Type, &CaptionText, "CaptionText", nullptr, GetClassName(), false, 0xFFFFFFFFu);
        RegisterOneMember(Type, &CentralText, "CentralText", nullptr, GetClassName(), false, 0xFFFFFFFFu);
        RegisterOneMember(Type, &BrandingText, "BrandingText", nullptr, GetClassName(), false, 0xFFFFFFFFu);
    }
}

void UploadScreenshot() { DoUpload = true; }

void UploadScreenshotProcess() {
    if (!DoUpload) {
        return;
    }
    DoUpload = false;
    cImage Shot;
    if (!comms::cRender::ScreenShot(&Shot)) {
        cLog::Warning("Screenshot upload: no screenshot");
        return;
    }
    Shot.Flip();
    const cStr Jpg = TempPath("screen.jpg");
    if (!SaveRgbaImage(Shot, Jpg.ToCharPtr())) {
        return;
    }
    const Rct Crop = ChooseCropSize(Jpg.ToCharPtr());
    if (!(Crop.w > 0)) {
        cLog::Warning("Screenshot upload: no crop chosen (the box was cancelled or could not show the screenshot)");
        return;
    }
    // Saving left the rows bottom-up; the crop is counted from the top.
    Shot.Flip();
    int x = 0, y = 0, w = 0, h = 0;
    if (!Shot.ToFormat(comms::cFormat::Rgba8) || !ClipCrop(Crop, Shot.Width, Shot.Height, x, y, w, h)) {
        cLog::Warning("Screenshot upload: the crop lies outside the %d x %d screenshot", Shot.Width, Shot.Height);
        return;
    }
    cImage Image;
    if (!CreateRgbaImage(Image, w, h)) {
        return;
    }
    for (int i = 0; i < h; i++) {
        std::memcpy(Image.Pixels + size_t(i) * w * 4, Shot.Pixels + (size_t(y + i) * Shot.Width + x) * 4, size_t(w) * 4);
    }
    cStr Branding(" ");
    Branding.Append(su_par.BrandingText.cpchar());
    Branding.Append(" ");
    TypeTextOnImage(Image, w, h, Branding.ToCharPtr(), 2, 2, 18, true);
    TypeTextOnImage(Image, int(w / 2.0f), 2, su_par.CaptionText.cpchar(), 1, 0, 22, false);
    TypeTextOnImage(Image, int(w / 2.0f), int(h / 2.0f), su_par.CentralText.cpchar(), 1, 1, 20, false);
    // A failed save would post the uncaptioned screenshot: stop instead.
    if (!SaveRgbaImage(Image, Jpg.ToCharPtr())) {
        return;
    }
    SendFile(Jpg.ToCharPtr());
}

Rct ChooseCropSize(const char *Path) {
    const Rct None = {0, 0, 0, 0};
    if (GlobalRC.w == 0 && GlobalRC.h == 0) {
        GlobalRC = InitVP;
    }
    if (InitVP.w <= 0 || InitVP.h <= 0) {
        return None;
    }
    const int Texture = IRS->GetTextureID(Path, false);
    if (Texture == -1) {
        return None;
    }
    DrawTexRect *Picture = new DrawTexRect;
    if (Picture == nullptr) {
        IRS->DeleteTexture(Texture);
        return None;
    }
    Picture->Color = 0xFFFFFFFFu;
    Picture->Textures[0] = Texture;
    Picture->UV = {0, 0, 1, 1};
    Picture->X = Picture->Y = 0;
    Picture->Width = 650;
    Picture->Height = float(int(650 * (InitVP.h / InitVP.w)));
    Picture->AddCallback(WM_Draw, new wpcallback<BaseWidget>(Picture, &DrawGRC), false);
    su_par.RegisterMembers();
    // The box owns the picture from here on.
    const int Answer = ShowModalMessageBox("", " ", StdButtons::OkCancel(), 0, &su_par, Picture, nullptr, 0);
    IRS->DeleteTexture(Texture);
    // A drag cut short by the closing box must not carry over to the next one.
    GRC_capture = -1;
    return Answer == 1 ? GlobalRC : None;
}

bool DrawGRC() {
    BaseWidget *w = BaseWidget::CurrentWidget;
    const float vw = InitVP.w, vh = InitVP.h;
    if (w == nullptr || vw <= 0 || vh <= 0 || w->Width <= 0 || w->Height <= 0) {
        return false;
    }
    const float wx = w->ScreenX, wy = w->ScreenY, ww = w->Width, wh = w->Height;
    const Rct r = {wx + ww * GlobalRC.x / vw, wy + wh * GlobalRC.y / vh, ww * GlobalRC.w / vw, wh * GlobalRC.h / vh};
    rsFrame(Upward(r), 0.0f, CropColor);

    const bool Down = _KEY(1) != 0;
    const float mx = float(Widgets::MouseX), my = float(Widgets::MouseY);
    const float Cx[4] = {r.x, r.x + r.w, r.x, r.x + r.w};
    const float Cy[4] = {r.y, r.y, r.y + r.h, r.y + r.h};
    int Found = -1;
    float Nearest = GrabDistance2;
    for (int c = 0; c < 4; c++) {
        const Rct Corner = Upward(Rct{Cx[c], Cy[c], 0, 0});
        rsRect(Corner.x, Corner.y, 6.0f, CropColor);
        if (GRC_capture == -1 && Down) {
            const float d = (mx - Cx[c]) * (mx - Cx[c]) + (my - Cy[c]) * (my - Cy[c]);
            if (d < Nearest) {
                Nearest = d;
                Found = c;
            }
        }
    }
    if (Found != -1) {
        GRC_capture = Found;
    } else if (GRC_capture == -1) {
        rsFlush();
        return false;
    }

    // Whole window pixels: a fractional corner would let the clip below leave a crop under one
    // pixel wide, which the copy truncates to nothing.
    const float X = std::floor((mx - wx) * vw / ww), Y = std::floor((my - wy) * vh / wh);
    Rct &g = GlobalRC;
    switch (GRC_capture) {
    case 0:
        g.w = g.x + g.w - X, g.h = g.y + g.h - Y;
        g.x = X, g.y = Y;
        break;
    case 1:
        g.h = g.y + g.h - Y, g.w = X - g.x;
        g.y = Y;
        break;
    case 2:
        g.w = g.x + g.w - X, g.x = X;
        g.h = Y - g.y;
        break;
    default:
        g.w = X - g.x, g.h = Y - g.y;
        break;
    }
    g.w = g.w < 0 ? 1 : g.w;
    g.h = g.h < 0 ? 1 : g.h;
    InitVP.Clip(g);
    if (!Down) {
        GRC_capture = -1;
    }
    rsFlush();
    return false;
}

uint64_t WriteBase64(BinStream &In, BinStream &Out) {
    static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr unsigned Groups = 4096;
    unsigned char Bytes[Groups * 3];
    char Text[Groups * 4];
    uint64_t Written = 0;
    for (;;) {
        unsigned n = 0;
        while (n < sizeof Bytes) {
            const unsigned Got = In.Read(Bytes + n, unsigned(sizeof Bytes) - n);
            if (Got == 0) {
                break;
            }
            n += Got;
        }
        unsigned t = 0;
        for (unsigned i = 0; i < n; i += 3) {
            const unsigned Left = n - i;
            const uint32_t v = (uint32_t(Bytes[i]) << 16) | (Left > 1 ? uint32_t(Bytes[i + 1]) << 8 : 0) |
                               (Left > 2 ? uint32_t(Bytes[i + 2]) : 0);
            Text[t++] = Alphabet[(v >> 18) & 63];
            Text[t++] = Alphabet[(v >> 12) & 63];
            Text[t++] = Left > 1 ? Alphabet[(v >> 6) & 63] : '=';
            Text[t++] = Left > 2 ? Alphabet[v & 63] : '=';
        }
        Out.Write(Text, t);
        Written += t;
        if (n < sizeof Bytes) {
            return Written;
        }
    }
}

void SendFile(const char *Path) {
    FILE_ReadBinStream In(Path);
    if (!In.Valid()) {
        cLog::Warning("Screenshot upload: can't read \"%s\"", Path != nullptr ? Path : "");
        return;
    }
    // Where the page really goes (a work folder under the program's folder is redirected into
    // the write folder), so that the browser opens what was written.
    const cStr Page = cIO::ResolveWritePath(TempPath("upload.html").ToCharPtr(), true);
    FILE_WriteBinStream Out(Page.ToCharPtr(), false);
    if (!Out.Valid()) {
        Out.Abandon();
        return;
    }
    Put(Out, "<table height=\"700\" align=\"center\"><tr><td align=\"center\">\n"
             "<h1 align=\"center\">Please wait. The image is uploading to server now.</h1>\n"
             "</td></tr></table>\n");
    Put(Out, "<form name=\"imageUpload\" enctype=\"multipart/form-data\" method=\"post\" action=\"");
    Put(Out, HtmlAttribute(UploadEndpoint.ToCharPtr()).ToCharPtr());
    Put(Out, "\">\n<input type=\"hidden\" name=\"image64\" value=\"\n");
    WriteBase64(In, Out);
    // A read that failed ends the Base64 early: a cut image must not be posted.
    if (In.BytesLeft() > 0) {
        cLog::Warning("Screenshot upload: can't read all of \"%s\"", Path);
        Out.Abandon();
        return;
    }
    Put(Out, "\t\t\">\n</form>\n"
             "<script language=\"JavaScript\">\n"
             "function SubmitForm()\n{\n\tdocument.imageUpload.submit();\n}\n"
             "SubmitForm();\n"
             "</script>\n");
    Out.Clear();
    // A page left by an earlier upload would post an older image.
    if (!Out.Committed()) {
        cLog::Warning("Screenshot upload: can't write \"%s\"", Page.ToCharPtr());
        return;
    }
    ExecuteCommand("open", Page.ToCharPtr(), "");
}
