// The material texture import: an image picked in the open dialog becomes a DXT-compressed
// DDS file picked in the save dialog.
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"
#include "comms/image/cImageIO.h"
#include "comms/models/cMaterial.h"
#include "comms/platform/cLog.h"

#include <cmath>

namespace comms {

cStr cMaterial_ImportPath;

namespace {

using Kind = cMaterial::ImportType;

struct Vec {
    float x, y, z;
};

Vec Normalized(Vec v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (l > 0.0f) {
        v.x /= l;
        v.y /= l;
        v.z /= l;
    }
    return v;
}

// A byte as a component in [-1, 1].
float Signed(unsigned char b) { return float(b) * 0.003921569f * 2.0f - 1.0f; }

unsigned char Unsigned(float c) {
    const float b = (c + 1.0f) * 0.5f * 255.0f;
    return (unsigned char)(b < 0.0f ? 0.0f : b > 255.0f ? 255.0f : b);
}

// Adds the slopes of the height-derived normal map M to those of the loaded normal map N,
// keeping N's z. Both are Rgb8 of the same size.
void CombineNormals(const cImage &N, cImage *M) {
    const unsigned char *n = N.GetPixels(0);
    unsigned char *h = M->GetPixels(0);
    const int64_t Count = int64_t(M->Width) * M->Height;
    for (int64_t i = 0; i < Count; i++, n += 3, h += 3) {
        const Vec a = Normalized({Signed(n[0]), Signed(n[1]), Signed(n[2])});
        const Vec b = Normalized({Signed(h[0]), Signed(h[1]), Signed(h[2])});
        const Vec c = Normalized({a.x + b.x, a.y + b.y, a.z});
        h[0] = Unsigned(c.x);
        h[1] = Unsigned(c.y);
        h[2] = Unsigned(c.z);
    }
}

void DropAlpha(cImage *Image) {
    if (Image->Format == cFormat::Rgba8) {
        Image->RemoveChannels(true, true, true, false);
    }
}

// Loads the picked file into Image with one level and power-of-two sides.
bool LoadPicked(const cStr &Path, cImage *Image) {
    if (!cIO::LoadImage(Path.ToCharPtr(), Image)) {
        return false;
    }
    Image->Uncompress();
    Image->RemoveMipMaps();
    return Image->MakePowerOfTwo();
}

// The slot a kind writes to; null for Particle.
cImageSwatchFile *TargetSlot(const cMaterial_ImportArgs &Args) {
    switch (Args.Type) {
    case Kind::Diffuse: return Args.DiffuseMap;
    case Kind::Normal:
    case Kind::Height:
    case Kind::NormalPlusHeight: return Args.NormalMap;
    case Kind::Other: return Args.OtherMap;
    default: return nullptr;
    }
}

// The dialogs' start, put back when an import is abandoned before the save dialog.
struct DialogStart {
    cStr File = cIO::s_ImageDialogInitialFile;
    cStr Path = cIO::s_ImageDialogInitialPath;
    void Restore() const {
        cIO::s_ImageDialogInitialFile = File;
        cIO::s_ImageDialogInitialPath = Path;
    }
};

void OpenNextIn(const cStr &Folder) {
    cIO::s_ImageDialogInitialFile = "";
    cIO::s_ImageDialogInitialPath = Folder;
}

// Files inside the data folder are stored relative to it; one that only shares the folder's
// text ("/data2/x" against "/data") keeps its absolute path.
void StripDataFolder(cStr *Path) {
    const cStr Folder = cIO::GetDefaultSourceFolder();
    const int n = Folder.Length();
    if (n == 0 || Path->Length() <= n || Path->IndexOf(Folder.ToCharPtr(), 0, Path->Length(), true) != 0) {
        return;
    }
    const auto Separator = [](char c) { return c == '/' || c == '\\'; };
    if (Separator(Folder[n - 1]) || Separator((*Path)[n])) {
        Path->RemoveFileAbsPath(Folder.ToCharPtr());
    }
}

} // namespace

void cMaterial_Import(cMaterial_ImportArgs *Args) {
    if (Args == nullptr) {
        return;
    }
    Args->Imported = false;
    if (Args->Type < Kind::Diffuse || Args->Type > Kind::Particle) {
        cLog::Warning("Material import: unknown kind %d", int(Args->Type));
        return;
    }
    cImageSwatchFile *Slot = TargetSlot(*Args);
    if (Slot == nullptr && Args->Type != Kind::Particle) {
        cLog::Warning("Material import: no image slot for kind %d", int(Args->Type));
        return;
    }

    const DialogStart Start;
    // Remembered only once an import succeeds.
    cStr ImportPath = cMaterial_ImportPath.IsEmpty() ? Start.Path : cMaterial_ImportPath;
    OpenNextIn(ImportPath);

    cStr Source;
    cImage Normals;
    if (Args->Type == Kind::NormalPlusHeight) {
        if (!cIO::LoadImageDialog(&Source) || !LoadPicked(Source, &Normals) ||
            (Normals.Format != cFormat::Rgb8 && Normals.Format != cFormat::Rgba8)) {
            Start.Restore();
            return;
        }
        DropAlpha(&Normals);
        if (Args->NormalMapInvertGreen) {
            Normals.InvertChannel(1);
        }
        ImportPath = Source.GetFilePath();
        OpenNextIn(ImportPath);
    }

    cImage Image;
    if (!cIO::LoadImageDialog(&Source) || !LoadPicked(Source, &Image) ||
        (Image.Format != cFormat::R8 && Image.Format != cFormat::Rgb8 && Image.Format != cFormat::Rgba8)) {
        Start.Restore();
        return;
    }
    if (Args->Type == Kind::Normal && Image.Format == cFormat::R8) {
        cLog::Warning("Material import: \"%s\" has one channel, not a normal map", Source.ToCharPtr());
        Start.Restore();
        return;
    }
    switch (Args->Type) {
    case Kind::Diffuse:
        if (!Args->DiffuseMapKeepAlpha) {
            DropAlpha(&Image);
        }
        break;
    case Kind::Normal:
        if (!Args->NormalMapKeepAlpha) {
            DropAlpha(&Image);
        }
        if (Args->NormalMapInvertGreen) {
            Image.InvertChannel(1);
        }
        break;
    case Kind::Height:
    case Kind::NormalPlusHeight:
        // The heights stay in alpha.
        if (!Image.ToNormalMap(cFormat::Rgba8, Args->HeightMapScaleZ, false)) {
            Start.Restore();
            return;
        }
        if (Args->Type == Kind::NormalPlusHeight || !Args->HeightMapSaveHeightAsAlpha) {
            DropAlpha(&Image);
        }
        break;
    default: DropAlpha(&Image); break;
    }
    // Maps of different sizes: the height-derived map is used alone.
    if (Args->Type == Kind::NormalPlusHeight && Normals.Width == Image.Width && Normals.Height == Image.Height) {
        // Both are read as three bytes a pixel.
        if (Normals.Format != cFormat::Rgb8 || Image.Format != cFormat::Rgb8) {
            cLog::Warning("Material import: the normal and height maps could not be brought to RGB");
            Start.Restore();
            return;
        }
        CombineNormals(Normals, &Image);
    }

    const bool MipMaps = Args->Type == Kind::Diffuse ? Args->DiffuseMapMipMaps : Args->Type != Kind::Particle;
    if ((MipMaps && !Image.CreateMipMaps(127)) || !Image.Compress()) {
        Start.Restore();
        return;
    }

    if (Slot != nullptr) {
        cIO::s_ImageDialogInitialFile = Slot->File;
        cIO::s_ImageDialogInitialPath = Slot->File.IsEmpty() ? Start.Path : Slot->File.GetFilePath();
    } else {
        // Paths the program builds use '/'.
        cStr Name("Textures/Particles");
        Name.AppendPath(Source.GetFileName().ToCharPtr());
        Name.SetFileExtension("dds");
        cIO::s_ImageDialogInitialFile = Name;
        cIO::s_ImageDialogInitialPath = Name.GetFilePath();
    }
    cStr Target;
    if (!cIO::SaveImageDialog(&Target)) {
        return;
    }
    Target.SetFileExtension("dds");
    if (!SaveImage(Target.ToCharPtr(), Image)) {
        return;
    }
    cMaterial_ImportPath = Source.GetFilePath();
    StripDataFolder(&Target);
    if (Slot != nullptr) {
        Slot->File = Target;
        Slot->Refresh();
    }
    Args->Imported = true;
}

} // namespace comms
