/*
 * Loads, warps, previews and stores the images that materials and stencils lay over a stroke. An
 * inactive object holds file names and at most a warp grid. Activate turns the names into
 * patterns, applies the adjustments or the grid and hands the grid to one pattern; DeActivate
 * takes the grid and the colour adjustments back before the patterns are freed. Pattern sizes go
 * to the shared projections TransMtl and TransMask, so a later activation overwrites them.
 * CreatePreview works from the file names through an on-disk cache and needs no loaded pattern.
 */
#include "app/tools/PenMaterials.h"

#include "app/pens/TexturePattern.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/render/RgbaImage.h"
#include "app/tools/DistortedGrid.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PenLibrary.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/TexturePatternTransform.h"
#include "app/tools/ToolServices.h"
#include "app/ui/KeyState.h"
#include "app/ui/WidgetRouting.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/platform/cLog.h"
#include "comms/render/RenderLookup.h"

#include <cstdio>
#include <string>

namespace {

// The display pattern: colour, else depth, else specular, each only when it has texels.
TexturePattern *DisplayPattern(TexturePattern *const *Channels) {
    for (int k : {1, 0}) {
        if (Channels[k] != nullptr && Channels[k]->Width != 0) {
            return Channels[k];
        }
    }
    // The specular channel is the last resort and is returned untested, so the result can be null
    // or a pattern without texels.
    return Channels[3];
}

bool ValidChannel(int k) {
    if (k >= 0 && k < 4) {
        return true;
    }
    comms::cLog::Warning("No material channel %d", k);
    return false;
}

void CopyAdjustments(const OnePenStyle &From, TexturePattern &To) {
    To.Hue = From.Hue, To.Saturation = From.Saturation, To.Value = From.Value;
    To.Brightness = From.Brightness, To.Contrast = From.Contrast, To.Gamma = From.Gamma;
}

void CopyAdjustments(const TexturePattern &From, OnePenStyle &To) {
    To.Hue = From.Hue, To.Saturation = From.Saturation, To.Value = From.Value;
    To.Brightness = From.Brightness, To.Contrast = From.Contrast, To.Gamma = From.Gamma;
}

// The folder the material image dialog starts in and remembers under "MTLDIR".
DString PenDir("UserData/");

} // namespace

void (*RenderWarpGrid)(DistortedGrid &, TexturePattern &) = [](DistortedGrid &Grid, TexturePattern &Pattern) {
    Grid.RenderGrid(Pattern);
};

OnePenStyle::OnePenStyle() = default;

// The grid hangs either on KeptGrid or on a pattern, depending on whether the material is active,
// so both places are freed.
OnePenStyle::~OnePenStyle() {
    delete KeptGrid;
    KeptGrid = nullptr;
    for (TexturePattern *&c : Channels) {
        if (c != nullptr) {
            delete c->Grid;
        }
        delete c;
        c = nullptr;
    }
}

void OnePenStyle::Activate() {
    comms::cLog::Message("OnePenStyle::Activate()");
    // Each activation switches these three back on; the opacity channel keeps the flag it had.
    ChannelEnabled[0] = ChannelEnabled[1] = ChannelEnabled[3] = true;
    for (int k = 0; k < 4; k++) {
        if (Channels[k] != nullptr || TextureNames[k].IsEmpty()) {
            continue;
        }
        TexturePattern *t = new TexturePattern;
        Channels[k] = t;
        t->LoadTexture(TextureNames[k].cpchar(), false);
        // An image that gave no texels must not set the projection's size. With several channels
        // loaded, the last one in index order wins.
        if (t->Width != 0) {
            TransMtl.PatternWidth = float(t->Width);
            TransMtl.PatternHeight = float(t->Height);
        }
        // The adjustments have to be on the pattern before its texels are processed below.
        if (k == 1) {
            CopyAdjustments(*this, *t);
        }
        // -1 means no texture has been requested yet; only the display pattern gets one, after the
        // loop.
        t->TextureID = -1;
        comms::cLog::Message("OnePenStyle::Activate() - stage 1");
        // KeptGrid stays here until the loop is over, so every channel loaded in this call is
        // warped by the same grid, not just the display pattern.
        if (KeptGrid != nullptr) {
            RenderWarpGrid(*KeptGrid, *t);
        } else {
            t->ApplyHSLBC(t->Texels, true);
        }
        comms::cLog::Message("OnePenStyle::Activate() - stage 2");
    }
    comms::cLog::Message("OnePenStyle::Activate() - stage 3");
    TexturePattern *Display = DisplayPattern(Channels);
    if (Display == nullptr) {
        comms::cLog::Message("OnePenStyle::Activate() - done");
        return;
    }
    if (Display->TextureID == -1) {
        Display->TextureID = IRS->GetTextureID(Display->FileName.cpchar(), false);
    }
    // A display pattern that holds a grid already keeps it: nothing is dropped on the floor.
    if (KeptGrid != nullptr) {
        Display->Grid = KeptGrid;
        KeptGrid = nullptr;
    }
    comms::cLog::Message("OnePenStyle::Activate() - done");
}

void OnePenStyle::DeActivate() {
    for (int k = 0; k < 4; k++) {
        TexturePattern *t = Channels[k];
        if (t == nullptr) {
            continue;
        }
        // The grid is detached first because it must outlive the pattern; KeptGrid owns it until
        // the next Activate.
        if (t->Grid != nullptr) {
            KeptGrid = t->Grid;
            t->Grid = nullptr;
        }
        if (k == 1) {
            CopyAdjustments(*t, *this);
        }
        delete t;
        Channels[k] = nullptr;
    }
}

void OnePenStyle::SelectTexture(int k, const char *Path) {
    if (!ValidChannel(k)) {
        return;
    }
    delete Channels[k];
    // A null path becomes an empty name, which Activate, CreatePreview and ToXML treat as a
    // channel without an image, though a pattern object is still created below.
    TextureNames[k].Assign(Path != nullptr ? Path : "");
    Channels[k] = new TexturePattern;
    Channels[k]->LoadTexture(TextureNames[k].cpchar(), false);
}

void OnePenStyle::SelectTexture(int k) {
    if (!ValidChannel(k)) {
        return;
    }
    BasicFileDialog Dialog;
    Dialog.AddFilter("tga,bmp,png,jpg,dds,tif,tiff,exr - files", "*.tga;*.bmp;*.png;*.jpg;*.dds,*.tif,*.tiff,*.exr");
    Dialog.SetDefaultExtension("jpg");
    cTool_Services::RememFolderState("MTLDIR", PenDir);
    if (cTool_Services::ShowFileDialog(Dialog, PenDir)) {
        cTool_Services::MemFolderState("MTLDIR", PenDir);
        if (DebugAddMaterial) {
            comms::cLog::Message("Select texture, load texture: %d", k);
        }
        SelectTexture(k, Dialog.GetFilePath());
        if (DebugAddMaterial) {
            comms::cLog::Message("Select texture, load texture done.");
        }
    }
    GeneralPen::SavePen();
}

void OnePenStyle::CreatePreview() {
    if (PreviewTexture != -1) {
        IRS->DeleteTexture(PreviewTexture);
        PreviewTexture = -1;
    }
    // Same preference as DisplayPattern, but by file name, since the patterns may not be loaded.
    // The opacity channel is never a source.
    const _str *Source = !TextureNames[1].IsEmpty() ? &TextureNames[1]
                         : !TextureNames[0].IsEmpty() ? &TextureNames[0]
                         : !TextureNames[3].IsEmpty() ? &TextureNames[3]
                                                      : nullptr;
    if (Source != nullptr) {
        PreviewTexture = GetPreviewOfTexture(Source->cpchar());
    }
}

void OnePenStyle::MakePreview(int k, const Rct &Rect) {
    const TexturePattern *t = k >= 0 && k < 4 ? Channels[k] : nullptr;
    if (t == nullptr || t->PreviewTextureID == -1) {
        rsRect(Rect, 0.0f, 0xFF808080u);
    } else {
        static comms::cRenderCachedID Hud;
        rsSetShader(Hud.Get([] { return IRS->GetScreenShader("hud"); }));
        rsSetTexture(t->PreviewTextureID, 0);
        rsRect(Rect, Rct{0.0f, 0.0f, 1.0f, 1.0f}, 0.0f, 0xFFFFFFFFu);
    }
    rsFlush();
    rsRestoreShader();
}

void OnePenStyle::MakePreview(const Rct &) {}

void OnePenStyle::ToXML(xmlQuote &Quote) {
    for (int k = 0; k < 4; k++) {
        if (TextureNames[k].IsEmpty()) {
            continue;
        }
        char Name[16];
        std::snprintf(Name, sizeof(Name), "Pattern%d", k);
        xmlQuote *Channel = new xmlQuote(Name);
        Channel->AddSubQuote("Texture", TextureNames[k].cpchar());
        Channel->AddSubQuote("Enabled", "true");
        Quote.AddSubQuote(Channel);
    }
}

void OnePenStyle::FromXML(xmlQuote &Quote) {
    for (int k = 0; k < 4; k++) {
        char Name[16];
        std::snprintf(Name, sizeof(Name), "Pattern%d", k);
        const xmlQuote *Channel = Quote.GetSubQuote(Name);
        if (Channel == nullptr) {
            continue;
        }
        if (const xmlQuote *Texture = Channel->GetSubQuote("Texture")) {
            TextureNames[k].Assign(Texture->Get_string());
        }
        // Only the presence of the element counts; its text is not read.
        if (Channel->GetSubQuote("Enabled") != nullptr) {
            ChannelEnabled[k] = true;
        }
    }
}

TextureMask::TextureMask() = default;

TextureMask::~TextureMask() {
    delete KeptGrid;
    KeptGrid = nullptr;
    if (Pattern != nullptr) {
        delete Pattern->Grid;
    }
    delete Pattern;
    Pattern = nullptr;
}

void TextureMask::Activate() {
    // A second activation would lose the loaded pattern and its grid.
    DeActivate();
    Pattern = new TexturePattern;
    Pattern->LoadTexture(FileName.cpchar(), false);
    Pattern->TextureID = IRS->GetTextureID(Pattern->FileName.cpchar(), false);
    TransMask.PatternWidth = float(Pattern->Width);
    TransMask.PatternHeight = float(Pattern->Height);
    // The grid moves to the pattern before rendering, so Pattern owns it from here on and KeptGrid
    // is null until DeActivate.
    if (KeptGrid != nullptr) {
        Pattern->Grid = KeptGrid;
        KeptGrid = nullptr;
        RenderWarpGrid(*Pattern->Grid, *Pattern);
    }
}

void TextureMask::DeActivate() {
    if (Pattern == nullptr) {
        return;
    }
    if (Pattern->Grid != nullptr) {
        KeptGrid = Pattern->Grid;
        Pattern->Grid = nullptr;
    }
    delete Pattern;
    Pattern = nullptr;
}

int GetPreviewOfTexture(const char *Path) {
    if (Path == nullptr || *Path == 0) {
        return -1;
    }
    std::string Preview = Path;
    const size_t Slash = Preview.find_last_of("/\\");
    const size_t Dot = Preview.find_last_of('.');
    // A dot starts an extension only behind the last separator: pens/rock.png gives
    // pens/rock_prv.tga, while pens/v1.2/rock keeps its whole path and gives
    // pens/v1.2/rock_prv.tga.
    if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)) {
        Preview.resize(Dot);
    }
    Preview += "_prv.tga";
    // A missing cache is no fault: it is written below.
    if (CheckIfFileExists(Preview.c_str()) && comms::cIO::CompareFileChangeTimes(Path, Preview.c_str())) {
        const int ID = IRS->GetTextureID(Preview.c_str(), false);
        // A cache file that yields no usable texture falls through and is rebuilt from the image.
        if (ID != -1 && IRS->GetTextureWidth(ID) != 0) {
            return ID;
        }
    }
    comms::cImage Image;
    if (!LoadRgbaImage(Image, Path) || Image.Width <= 0 || Image.Height <= 0) {
        return -1;
    }
    if (!Image.Resize(64, 64)) {
        return -1;
    }
    // Both conversions come before the save, so the cached file and the texture made below start
    // from the same pixels.
    ARGB2RGBA(Image);
    Image.Flip();
    // A failed write costs only the cache: the texture is still made from the image in memory.
    if (!SaveRgbaImage(Image, Preview.c_str())) {
        comms::cLog::Warning("The preview \"%s\" could not be written", Preview.c_str());
    }
    return GetTextureByRgbaImage(Image);
}

// Either condition is enough: TransMtl is the current global projection with a navigation mode set
// and _KEY(1) true, or the interface reports one of the actions 10 to 13, both ends included.
bool NaviMTL() {
    if (cTool_Services::TP_Global() == &TransMtl && WidgetRoutingHooks::CurNavyMode() != 0 && _KEY(1)) {
        return true;
    }
    const int Action = UiKeyHooks::NaviAction();
    return Action >= 10 && Action <= 13;
}
