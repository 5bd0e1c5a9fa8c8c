#include "comms/image/cImageIO.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cImage.h"

namespace comms {

bool SaveImage(const char *Path, const cImage &Image) {
    if (Path == nullptr) {
        return false;
    }
    const cStr Extension = cStr(Path).GetFileExtension();
    if (Extension.IsEmpty()) {
        return false;
    }
    cIO::ImageCodec *Codec = nullptr;
    const cList<cIO::ImageCodecInfo> &Codecs = cIO::GetImageCodecs();
    for (int i = 0; i < Codecs.Count() && Codec == nullptr; i++) {
        if (cStr::CompareNoCase(Codecs[i].Name.ToCharPtr(), Extension.ToCharPtr()) == 0) {
            Codec = Codecs[i].Codec;
        }
    }
    if (Codec == nullptr) {
        return false;
    }
    cFile File;
    File.SetName(Path);
    bool Encoded = false;
    if (Codec->ReguiresRGB() && Image.Format != cFormat::Rgb8) {
        cImage Rgb;
        Encoded = Rgb.Copy(Image) && (!cFormat::IsDxt(Rgb.Format) || Rgb.Uncompress()) &&
                  Rgb.ToFormat(cFormat::Rgb8) && Codec->Encode(Rgb, &File);
    } else {
        Encoded = Codec->Encode(Image, &File);
    }
    if (!Encoded) {
        CoreWarning("Can't encode image \"%s\"", Path);
        return false;
    }
    return File.GetPosition() == 0 || cIO::SaveFile(Path, File, false, true);
}

} // namespace comms
