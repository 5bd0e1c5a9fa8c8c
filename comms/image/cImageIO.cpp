#include "comms/image/cImageIO.h"

#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"
#include "comms/image/cFileWriter.h"
#include "comms/image/cImage.h"
#include "comms/image/cStreamedImageCodec.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace comms {

namespace {

// Saves through a codec that streams to disk, for a path the default folder source would
// write (absolute, redirected into the write folder, in the letter case found on disk, as
// the hub's own save). Log lines and answers are those of encoding into memory and saving.
bool SaveStreamed(const char *Path, const cImage &Image, cStreamedImageCodec *Codec) {
    const cStr Target = cIO::SaveAbsTarget(Path);
    cFileWriter Writer(Target.ToCharPtr());
    bool Encoded = false;
    // Only an Rgba8 picture skips the copy: its alpha is dropped row by row.
    if (Codec->ReguiresRGB() && Image.Format != cFormat::Rgb8 && Image.Format != cFormat::Rgba8) {
        cImage Rgb;
        Encoded = Rgb.Copy(Image) && (!cFormat::IsDxt(Rgb.Format) || Rgb.Uncompress()) &&
                  Rgb.ToFormat(cFormat::Rgb8) && Codec->EncodeTo(Rgb, &Writer);
    } else {
        Encoded = Codec->EncodeTo(Image, &Writer);
    }
    if (!Encoded && !Writer.Failed()) {
        CoreWarning("Can't encode image \"%s\"", Path);
        return false;
    }
    if (!Writer.Started() && !Writer.Failed()) {
        return true; // nothing to write, as an empty encoded file
    }
    if (Writer.Failed() || !Writer.Commit()) {
        CoreWarning("Can't save file \"%s\"", Path);
        return false;
    }
    cIO::SetFilePermissions(Target.ToCharPtr());
    return true;
}

} // namespace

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
    const size_t Length = std::strlen(Path);
    cStreamedImageCodec *Streamed = dynamic_cast<cStreamedImageCodec *>(Codec);
    if (Streamed != nullptr && cIO::PathIsAbsolute(Path) && Path[Length - 1] != '/' && Path[Length - 1] != '\\') {
        return SaveStreamed(Path, Image, Streamed);
    }
    cFile File;
    File.SetName(Path);
    // Most codecs write about as many bytes as the picture holds: one block of that size up
    // front spares growing and copying the file row by row. Only a hint, so a quiet one.
    const int64_t PictureBytes = Image.Pixels != nullptr ? Image.GetRowSize(0) * Image.Height + 65536 : 0;
    if (PictureBytes < INT_MAX / 2) {
        cQuietAllocation Quiet;
        File.GetData().EnsureCapacity(static_cast<int>(PictureBytes));
    }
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
