// The file hub's codec registries and the typed loads and saves that use them.
#include "comms/core/cBadAlloc.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cFile.h"
#include "comms/core/cIO.h"

namespace comms {

// Keeps one list of codecs per kind and turns typed loads and saves into a whole-file read or
// write plus one codec call. The public methods are thin: each runs Init, then uses its kind's own
// list, and the work sits in templates shared by the kinds. A load reads the bytes into a cFile
// and decodes from there; a save encodes into an empty cFile and hands it to SaveFile only once
// encoding has succeeded. The lists are plain statics without a lock here, so registration has to
// be over before other threads use them.
cList<cIO::ImageCodecInfo> cIO::s_ImageCodecs;
cList<cIO::ModelCodecInfo> cIO::s_ModelCodecs;
cList<cIO::AnimCodecInfo> cIO::s_AnimCodecs;
cList<cIO::CameraCodecInfo> cIO::s_CameraCodecs;

namespace {

// The texts one kind of codec logs.
struct KindTexts {
    // Each text serves as a format string with the path as its single argument, so a replacement
    // must keep exactly one %s.
    const char *CantLoad;
    const char *Loaded;
    const char *CantDecode;
    const char *CantEncode;
};

const KindTexts ImageTexts = {"Can't load image file \"%s\"", "Loaded image file \"%s\"",
                              "Can't decode image file \"%s\"", "Can't encode image \"%s\""};
const KindTexts ModelTexts = {"Can't load model file \"%s\"", "Loaded model file \"%s\"",
                              "Can't decode model file \"%s\"", "Can't encode model file \"%s\""};
const KindTexts AnimTexts = {"Can't load animation file \"%s\"", "Loaded animation file \"%s\"",
                             "Can't decode animation file \"%s\"", "Can't encode animation file \"%s\""};
const KindTexts CameraTexts = {"Can't load camera file \"%s\"", "Loaded camera file \"%s\"",
                               "Can't decode camera file \"%s\"", "Can't encode camera file \"%s\""};

// Linear search that ignores case, so "PNG" finds a codec registered as "png"; -1 means no match.
template <class Info> int FindCodec(const cList<Info> &Codecs, const char *Name) {
    for (int i = 0; i < Codecs.Count(); i++) {
        if (cStr::CompareNoCase(Codecs[i].Name.ToCharPtr(), Name) == 0) {
            return i;
        }
    }
    return -1;
}

// The first registration of a name wins. Refusals happen before the list is touched, and the null
// tests run before FindCodec compares Name.
template <class Info, class Codec> bool Register(cList<Info> *Codecs, const char *Name, Codec *X) {
    if (Name == nullptr || X == nullptr || FindCodec(*Codecs, Name) >= 0) {
        return false;
    }
    Info Record;
    Record.Name = Name;
    Record.Codec = X;
    Codecs->Add(Record);
    return true;
}

// Model, animation and camera codecs say whether they can write.
template <class Info, class Codec>
bool RegisterNamed(cList<Info> *Codecs, const char *Name, Codec *X, const char *Kind) {
    if (!Register(Codecs, Name, X)) {
        return false;
    }
    // Encodes can be called on X here because Register has already refused a null codec.
    CoreLog("Added \"%s\" %s %s", Name, Kind, X->Encodes() ? "codec." : "decoder.");
    return true;
}

template <class Info, class Object>
bool TypedLoad(const cList<Info> &Codecs, const char *Path, Object *O, const KindTexts &Texts) {
    if (Path == nullptr) {
        return false;
    }
    const cStr Given(Path);
    const cStr Extension = Given.GetFileExtension();
    cFile File;
    cStr Read(Given);
    int Index = -1;
    // Without an extension the registration order decides: with "png" then "tga" registered,
    // "wall" is tried as "wall.png", then "wall.tga". The loop stops at the first file that loads,
    // leaving Read with the name that worked for the later messages.
    if (Extension.IsEmpty()) {
        for (int i = 0; i < Codecs.Count() && Index < 0; i++) {
            Read = Given;
            Read.SetFileExtension(Codecs[i].Name.ToCharPtr());
            if (cIO::LoadFile(Read.ToCharPtr(), &File, false)) {
                Index = i;
            }
        }
        if (Index < 0) {
            CoreWarning(Texts.CantLoad, Path);
            return false;
        }
    } else {
        // Reading comes before the codec lookup, so a missing file logs CantLoad whatever its
        // extension, and CantDecode is kept for a file that was read but has no codec.
        if (!cIO::LoadFile(Path, &File, false)) {
            CoreWarning(Texts.CantLoad, Path);
            return false;
        }
        Index = FindCodec(Codecs, Extension.ToCharPtr());
        if (Index < 0) {
            CoreWarning(Texts.CantDecode, Read.ToCharPtr());
            return false;
        }
    }
    auto *Codec = Codecs[Index].Codec;
    // Nothing here resets O after a failed decode; it stays as the codec left it.
    if (Codec == nullptr || !FalseOnBadAlloc("Can't decode", [&] { return Codec->Decode(File, O); })) {
        CoreWarning(Texts.CantDecode, Read.ToCharPtr());
        return false;
    }
    CoreLog(Texts.Loaded, Read.ToCharPtr());
    return true;
}

template <class Info, class Object>
bool TypedSave(const cList<Info> &Codecs, const char *Path, const Object &O, const KindTexts &Texts) {
    if (Path == nullptr) {
        return false;
    }
    const cStr Extension = cStr(Path).GetFileExtension();
    // An empty extension is never looked up: unlike a load, a save does not try the codec names in
    // turn.
    const int Index = Extension.IsEmpty() ? -1 : FindCodec(Codecs, Extension.ToCharPtr());
    if (Index < 0 || Codecs[Index].Codec == nullptr) {
        return false;
    }
    cFile File;
    auto *Codec = Codecs[Index].Codec;
    // Encodes is not asked first: a codec that cannot write answers false from Encode and ends in
    // this warning.
    if (!FalseOnBadAlloc("Can't encode", [&] { return Codec->Encode(O, &File); })) {
        CoreWarning(Texts.CantEncode, Path);
        return false;
    }
    // Replaces the file rather than appending. Warn is set, so SaveFile logs its own failure and
    // none is logged here.
    return cIO::SaveFile(Path, File, false, true);
}

} // namespace

// ImageCodec has no Encodes to ask, so this overload calls Register directly and logs its own
// line.
bool cIO::AddCodec(const char *Name, ImageCodec *Codec) {
    Init();
    if (!Register(&s_ImageCodecs, Name, Codec)) {
        return false;
    }
    CoreLog("Added \"%s\" image codec.", Name);
    return true;
}
bool cIO::AddCodec(const char *Name, ModelCodec *Codec) {
    Init();
    return RegisterNamed(&s_ModelCodecs, Name, Codec, "model");
}
bool cIO::AddCodec(const char *Name, AnimCodec *Codec) {
    Init();
    return RegisterNamed(&s_AnimCodecs, Name, Codec, "animation");
}
bool cIO::AddCodec(const char *Name, CameraCodec *Codec) {
    Init();
    return RegisterNamed(&s_CameraCodecs, Name, Codec, "camera");
}

// Hands out the live list, not a copy, so codecs registered later show up through the same
// reference.
const cList<cIO::ImageCodecInfo> &cIO::GetImageCodecs() {
    Init();
    return s_ImageCodecs;
}
const cList<cIO::ModelCodecInfo> &cIO::GetModelCodecs() {
    Init();
    return s_ModelCodecs;
}
const cList<cIO::AnimCodecInfo> &cIO::GetAnimCodecs() {
    Init();
    return s_AnimCodecs;
}
const cList<cIO::CameraCodecInfo> &cIO::GetCameraCodecs() {
    Init();
    return s_CameraCodecs;
}

// List and texts must be of the same kind: a wrong list would not compile, but wrong texts would,
// and would only show in the log.
bool cIO::LoadImage(const char *Path, cImage *Image) {
    Init();
    return TypedLoad(s_ImageCodecs, Path, Image, ImageTexts);
}
bool cIO::LoadModel(const char *Path, cModel *Model) {
    Init();
    return TypedLoad(s_ModelCodecs, Path, Model, ModelTexts);
}
bool cIO::LoadAnim(const char *Path, cAnim *Anim) {
    Init();
    return TypedLoad(s_AnimCodecs, Path, Anim, AnimTexts);
}
bool cIO::LoadCamera(const char *Path, cCamera *Camera) {
    Init();
    return TypedLoad(s_CameraCodecs, Path, Camera, CameraTexts);
}

bool cIO::SaveModel(const char *Path, const cModel &Model) {
    Init();
    return TypedSave(s_ModelCodecs, Path, Model, ModelTexts);
}
bool cIO::SaveAnim(const char *Path, const cAnim &Anim) {
    Init();
    return TypedSave(s_AnimCodecs, Path, Anim, AnimTexts);
}
bool cIO::SaveCamera(const char *Path, const cCamera &Camera) {
    Init();
    return TypedSave(s_CameraCodecs, Path, Camera, CameraTexts);
}

} // namespace comms
