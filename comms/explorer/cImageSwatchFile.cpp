/*
 * Keeps a texture in step with an editable file name and describes it in a line of text. OnProcess
 * does the work as a small state machine that compares File, Image and m_LoadedFile on each call.
 * A changed name takes two calls: the first frees the old texture and the next loads the new one.
 * Refresh forces the same cycle for an unchanged name.
 */
#include "comms/explorer/cImageSwatchFile.h"

#include "comms/image/cFormat.h"
#include "comms/render/RenderLookup.h"
#include "comms/render/cRender.h"

namespace comms {

namespace {

void AppendName(cStr *Text, const char *Name) {
    if (Name != nullptr) {
        Text->Append(Name);
    }
}

} // namespace

// -1 stands for no texture and is what FreeTexture and OnProcess test for.
void cImageSwatchFile::CustomCtor() { Image = -1; }

void cImageSwatchFile::CustomDtor() { FreeTexture(); }

void cImageSwatchFile::RegisterMembers() {
    if (!NeedsMemberRegistration()) {
        return;
    }
    RegValue("_cImageID", &Image, "Image");
    RegValue("_cLabel", &Info, "Info");
    RegValue("_cImageFile", &File, "File");
    RegMethod(&cImageSwatchFile::Refresh, "&cImageSwatchFile::Refresh");
}

void cImageSwatchFile::OnProcess() {
    // One linear, clamped sampler state for every image file.
    static cRenderCachedID Sampler;
    const int SamplerState = Sampler.Get([] {
        return cRender::GetSamplerStateID(cFilter::Linear, cAddressMode::Clamp, cAddressMode::Clamp,
                                          cAddressMode::Clamp);
    });
    if (Image == -1) {
        if (File.IsEmpty()) {
            return;
        }
        Image = cRender::AddTexture(File.ToCharPtr(), SamplerState);
        if (Image != -1) {
            FillInfo();
            m_LoadedFile = File;
        } else {
            // A failed load also empties File, so the next call does not try the same file again.
            m_LoadedFile = "";
            File = "";
            Info = "";
        }
        return;
    }
    if (File.IsEmpty()) {
        FreeTexture();
        Info = "";
        m_LoadedFile = "";
    } else if (m_LoadedFile.IsEmpty()) {
        // A texture is present but no name was recorded for it, so the current name is taken as
        // its source.
        m_LoadedFile = File;
    } else if (cStr::CompareNoCase(m_LoadedFile.ToCharPtr(), File.ToCharPtr()) != 0) {
        // Image is now -1, so the next call loads the new file. Names that differ only in case
        // count as the same.
        FreeTexture();
    }
}

cStr cImageSwatchFile::ToString(bool *IsSet) {
    if (IsSet != nullptr) {
        *IsSet = true;
    }
    if (File.IsEmpty()) {
        return cStr();
    }
    // The text starts with a separator because the explorer appends it to the member's name.
    cStr Text(" - ");
    Text.Append(File.ToCharPtr());
    return Text;
}

// A 2D texture of 256 by 128 with nine levels reads "256 x 128", then format and dimension, then
// "9 mipmaps"; a single level reads "No mipmaps".
void cImageSwatchFile::FillInfo() {
    Info = "";
    if (Image == -1) {
        return;
    }
    const cDimension::Enum d = cRender::GetTextureDimension(Image);
    if (d == cDimension::None) {
        return;
    }
    Info = cStr::Format("%d", cRender::GetTextureWidth(Image));
    if (d != cDimension::D1) {
        Info.AppendFormat(" x %d", cRender::GetTextureHeight(Image));
        if (d == cDimension::D3) {
            Info.AppendFormat(" x %d", cRender::GetTextureDepth(Image));
        }
    }
    Info.Append(", ");
    AppendName(&Info, cFormat::ToString(cRender::GetTextureFormat(Image)));
    Info.Append(", ");
    AppendName(&Info, cDimension::ToString(d));
    Info.Append(", ");
    const int Mips = cRender::GetTextureMipMapCount(Image);
    if (Mips == 1) {
        Info.Append("No");
    } else {
        Info.AppendFormat("%d", Mips);
    }
    Info.Append(" mipmaps");
}

void cImageSwatchFile::Refresh() {
    const cStr Kept = File;
    // With File empty, the first OnProcess frees the texture; the second loads it again from the
    // kept name. If that load fails, File ends up empty.
    File = "";
    OnProcess();
    File = Kept;
    OnProcess();
}

void cImageSwatchFile::FreeTexture() {
    if (Image != -1) {
        cRender::FreeTexture(Image);
        // Resetting the ID keeps a later call, such as the one in CustomDtor, from freeing the
        // texture twice.
        Image = -1;
    }
}

} // namespace comms
