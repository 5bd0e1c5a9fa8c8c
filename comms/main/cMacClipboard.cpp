#include "comms/main/cMacClipboard.h"

#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cCodecPng.h"
#include "comms/image/cImage.h"
#include "platform/x11/XClipboard.h"

#include <SDL.h>

#include <climits>
#include <cstring>
#include <new>

using namespace comms;

namespace {

// Whether the clipboard was last given an image by us (and not text since).
bool s_ImageOffered = false;

// SDL keeps a clipboard of its own inside the process under drivers without a desktop; that
// is no clipboard another program sees.
bool DesktopText() {
    const char *Driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
    return Driver != nullptr && (std::strcmp(Driver, "x11") == 0 || std::strcmp(Driver, "wayland") == 0);
}

bool CopyText(const char *Text) {
    if (!DesktopText() || SDL_SetClipboardText(Text) != 0) {
        return false;
    }
    // SDL sends its claim with the next flush; pumping flushes it.
    SDL_PumpEvents();
    s_ImageOffered = false;
    return true;
}

bool PasteText(cStr *Text) {
    // While our image offer holds the clipboard there is no text on it.
    if (!DesktopText() || (s_ImageOffered && x11::Clipboard::Owns())) {
        return false;
    }
    char *Got = SDL_GetClipboardText();
    if (Got == nullptr) {
        return false;
    }
    const bool Any = Got[0] != 0;
    if (Any) {
        *Text = Got;
    }
    SDL_free(Got);
    return Any;
}

x11::Flavour ToFlavour(const char *Type, const cFile &File) {
    x11::Flavour f;
    f.Type = Type;
    f.Bytes.assign(File.GetBytes(), File.GetBytes() + File.GetSize());
    return f;
}

bool CopyImage(const cImage &Image) {
    cImage Level;
    if (Image.IsEmpty() || !Level.Copy(Image)) {
        return false;
    }
    if (cFormat::IsDxt(Level.Format) && !Level.Uncompress()) {
        return false;
    }
    Level.RemoveMipMaps();
    cFile Bmp, Png;
    if (!cCodecBmp().Encode(Level, &Bmp)) {
        return false;
    }
    try {
        std::vector<x11::Flavour> Flavours;
        if (cCodecPng().Encode(Level, &Png)) {
            Flavours.push_back(ToFlavour("image/png", Png));
        }
        Flavours.push_back(ToFlavour("image/bmp", Bmp));
        s_ImageOffered = x11::Clipboard::Offer(std::move(Flavours));
        return s_ImageOffered;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

// SDL's connection answers for the text we put, while our reader waits on its own.
void PumpSdl() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        SDL_PumpEvents();
    }
}

bool PasteImage(cImage *Image) {
    Image->Free();
    static const char *const Types[] = {"image/png", "image/bmp"};
    for (const char *Type : Types) {
        std::string Got;
        std::vector<unsigned char> Bytes;
        try {
            if (!x11::Clipboard::Fetch({Type}, &Got, &Bytes, cMacMain_ClipboardImageLimit, PumpSdl) ||
                Bytes.size() > size_t(INT_MAX)) {
                continue;
            }
        } catch (const std::bad_alloc &) {
            continue;
        }
        cFile File;
        File.Copy(Bytes.data(), (int)Bytes.size(), "clipboard");
        const bool Decoded = Got == "image/png" ? cCodecPng().Decode(File, Image) : cCodecBmp().Decode(File, Image);
        if (Decoded) {
            return true;
        }
        Image->Free();
    }
    return false;
}

} // namespace

void cMacMain_InstallClipboard() {
    cIO::s_CopyTextToClipboard = CopyText;
    cIO::s_CopyTextFromClipboard = PasteText;
    cIO::s_CopyImageToClipboard = CopyImage;
    cIO::s_CopyImageFromClipboard = PasteImage;
}
