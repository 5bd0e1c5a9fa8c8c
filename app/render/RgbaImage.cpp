/*
 * Moves pictures between files, the application's blue-first pixel order and textures. Loading
 * ends with a red and blue exchange and saving begins with a flip, so both change the caller's
 * image in place. The preview lookup builds on these: it searches TPreviews by path, and on a miss
 * loads, shrinks, exchanges back to texture order, uploads and stores a record. The records belong
 * to that list and are deleted when the render generation changes or at exit.
 */
#include "app/render/RgbaImage.h"

#include "app/render/IRenderSystem.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageIO.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"

using namespace comms;

cList<TexPreview *> TPreviews;

namespace {

// Frees the records at exit (it goes before the list, being made after it).
struct PreviewRecords {
    ~PreviewRecords() {
        for (int i = 0; i < TPreviews.Count(); i++) {
            delete TPreviews[i];
        }
        TPreviews.Free();
    }
} s_PreviewRecords;

} // namespace

bool CreateRgbaImage(cImage &Image, int Width, int Height) { return Image.Create(cFormat::Rgba8, Width, Height, 1, 1); }

bool LoadRgbaImage(cImage &Image, const char *Path) {
    if (!cIO::LoadImage(Path, &Image)) {
        return false;
    }
    // Block-compressed pixels have no separate colour bytes, so they are unpacked before the
    // format change and the exchange below.
    if (cFormat::IsDxt(Image.Format) && !Image.Uncompress()) {
        return false;
    }
    if (!Image.ToFormat(cFormat::Rgba8)) {
        return false;
    }
    ARGB2RGBA(Image);
    return true;
}

bool SaveRgbaImage(cImage &Image, const char *Path) {
    Image.Flip();
    // A cache beside a first-run folder would otherwise fail once and log it.
    if (Path != nullptr) {
        cIO::CreatePath(cIO::EnsureAbsolutePath(Path).ToCharPtr());
    }
    if (SaveImage(Path, Image)) {
        return true;
    }
    // The second attempt drops alpha for file types that may not take it. Afterwards the caller
    // gets the earlier format back, but not the alpha values lost in Rgb8.
    const cFormat::Enum Before = Image.Format;
    Image.ToFormat(cFormat::Rgb8);
    const bool Saved = SaveImage(Path, Image);
    if (Image.Format != Before) {
        Image.ToFormat(Before);
    }
    if (!Saved) {
        cLog::Warning("Can't save image \"%s\"", Path != nullptr ? Path : "");
    }
    return Saved;
}

void ARGB2RGBA(uint32_t *Pixels, int Count) {
    if (Pixels == nullptr) {
        return;
    }
    for (int i = 0; i < Count; i++) {
        const uint32_t p = Pixels[i];
        // Alpha and green stay while the outer colour bytes trade places: 0xFF112233 becomes
        // 0xFF332211.
        Pixels[i] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    }
}

void ARGB2RGBA(cImage &Image) {
    if (Image.Pixels == nullptr || Image.Format != cFormat::Rgba8) {
        return;
    }
    // Byte by byte: the pixel buffer carries no promise of 4-byte alignment.
    const int64_t Size = Image.GetMipMappedSize(0, Image.MipMapCount);
    unsigned char *p = Image.Pixels;
    for (int64_t i = 0; i + 3 < Size; i += 4) {
        const unsigned char First = p[i];
        p[i] = p[i + 2];
        p[i + 2] = First;
    }
}

int GetTextureByRgbaImage(const cImage &Image) { return cRender::AddTexture(Image, GetBilinearSID()); }
int GetTextureByRgbaImageClamped(const cImage &Image) { return cRender::AddTexture(Image, GetBilinearSIDClamp()); }

int GetPreviewOfTexture(const char *Path, int MaxWidth, int MaxHeight, int *Width, int *Height) {
    // Previews of an earlier backend start name textures that are gone.
    static int Generation = -1;
    // Generation starts at -1 and follows the renderer's counter. Only the records are deleted
    // here, since their texture ids no longer mean anything.
    if (Generation != cRender::GetGeneration()) {
        for (int i = 0; i < TPreviews.Count(); i++) {
            delete TPreviews[i];
        }
        TPreviews.Free();
        Generation = cRender::GetGeneration();
    }
    int w = 0, h = 0, ID = -1;
    if (Path != nullptr) {
        // Stored ids are never negative, so the first match ends the search. A hit answers the
        // size kept in the record, whatever limits this call passes.
        for (int i = 0; i < TPreviews.Count() && ID < 0; i++) {
            if (cStr::CompareNoCase(TPreviews[i]->Name.ToCharPtr(), Path) == 0) {
                w = TPreviews[i]->Width, h = TPreviews[i]->Height, ID = TPreviews[i]->TextureID;
            }
        }
    }
    cImage Image;
    if (ID < 0 && Path != nullptr && LoadRgbaImage(Image, Path) && !Image.IsEmpty()) {
        w = Image.Width, h = Image.Height;
        // Height is limited first, then width, and an image that already fits is not enlarged. For
        // 1024 x 512 within 128 x 128 the first step gives 256 x 128 and the second 128 x 64. The
        // products are 64-bit so large sides cannot overflow.
        if (MaxHeight < h) {
            w = (int)((int64_t)MaxHeight * w / h);
            h = MaxHeight;
        }
        if (MaxWidth < w) {
            h = (int)((int64_t)MaxWidth * h / w);
            w = MaxWidth;
        }
        // Integer division can reach 0 for thin images: 4000 x 10 within 100 x 100 gives height 0,
        // raised to 1.
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        if (Image.Resize(w, h)) {
            // Loading left the pixels blue first; this second exchange restores the order textures
            // expect.
            ARGB2RGBA(Image);
            ID = GetTextureByRgbaImage(Image);
        }
        if (ID >= 0) {
            TPreviews.Add(new TexPreview{Path, w, h, ID});
        }
    }
    if (ID < 0) {
        w = h = 0;
    }
    if (Width != nullptr) {
        *Width = w;
    }
    if (Height != nullptr) {
        *Height = h;
    }
    return ID;
}
