// The file dialogs' folder table, the typed dialogs built on the entry points the platform layer
// fills (defined with the other hub hooks in cIOSystem.cpp), and the environment services of the hub.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "comms/core/cIO.h"

namespace comms {

// Runs the typed dialogs and answers environment queries. A typed call such as LoadModelDialog
// describes itself in a TypedDialog and hands it to RunTypedDialog, which may first write a start
// folder into this table and then calls LoadFileDialog or SaveFileDialog, which forward to the
// installed hooks. An accepted choice is stored back into the static path slots, so a later dialog
// can open where the last one ended. The environment functions at the end use neither the table
// nor the slots.
cList<FileDialogPref> s_FileDialogPrefs;

namespace {

// Linear search by exact name. The result points into the table, so callers use it before anything
// is added; a null name finds nothing.
FileDialogPref *FindPref(const char *Name) {
    if (Name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < s_FileDialogPrefs.Count(); i++) {
        if (cStr::Compare(s_FileDialogPrefs[i].Name.ToCharPtr(), Name) == 0) {
            return &s_FileDialogPrefs[i];
        }
    }
    return nullptr;
}

} // namespace

void cIO::SetFileDialogInitialFolder(const char *Name, const char *Folder) {
    // Made absolute before it is stored, so a slot value such as "Models" is already resolved when
    // a dialog asks for it.
    const cStr Abs = EnsureAbsolutePath(Folder);
    if (FileDialogPref *Pref = FindPref(Name)) {
        Pref->Folder = Abs;
        return;
    }
    FileDialogPref Pref;
    Pref.Name = Name != nullptr ? Name : "";
    Pref.Folder = Abs;
    s_FileDialogPrefs.Add(Pref);
}

cStr cIO::GetFileDialogInitialFolder(const char *Name) {
    if (const FileDialogPref *Pref = FindPref(Name)) {
        return Pref->Folder;
    }
    return GetDefaultSourceFolder();
}

bool cIO::GetFileDialogPrefExists(const char *Name) { return FindPref(Name) != nullptr; }

bool cIO::LoadFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                         const char *DefaultName) {
    return s_LoadFileDialog(Title, Filters, Path, Name, DefaultName);
}

bool cIO::SaveFileDialog(const char *Title, const cList<cStr> &Filters, cStr *Path, const char *Name,
                         const char *DefaultExtension, const char *DefaultName) {
    return s_SaveFileDialog(Title, Filters, Path, Name, DefaultExtension, DefaultName);
}

cStr cIO::s_ImageDialogInitialPath("Textures");
cStr cIO::s_ImageDialogInitialFile;
cStr cIO::s_XmlDialogInitialPath;
cStr cIO::s_XmlDialogInitialFile;
// One folder for the model, animation, camera and Bsp dialogs: an accepted choice in one of them
// overwrites it for the others.
cStr cIO::s_ModelAnimCameraBspDialogsInitialPath("Models");
cStr cIO::s_ModelDialogInitialFile;
cStr cIO::s_AnimDialogInitialFile;
cStr cIO::s_CameraDialogInitialFile;
cStr cIO::s_BspDialogInitialFile;
cStr cIO::s_SoundDialogInitialFile;
cStr cIO::s_SoundDialogInitialPath("Sounds");

namespace {

// How one typed dialog opens and what it remembers.
struct TypedDialog {
    const char *Title;
    const char *Name;
    const char *DefaultExtension; // null: a load dialog
    // Where the dialog opens: "Media" with the shared model folder, the dialog's own last file
    // (else its folder slot), or nowhere in particular.
    enum Start { SharedFolder, LastFile, NoFolder } Opens;
    cStr *FolderSlot; // null: none
    cStr *FileSlot;   // null: none
    bool Relative;    // loads under the default folder answer relative paths
};

template <class Info> cList<cStr> CodecNames(const cList<Info> &Codecs, bool WritersOnly) {
    cList<cStr> Names;
    for (int i = 0; i < Codecs.Count(); i++) {
        // A save dialog may offer only codecs that can encode, so entries with a null codec drop
        // out there; a load dialog lists each registered name.
        if (!WritersOnly || (Codecs[i].Codec != nullptr && Codecs[i].Codec->Encodes())) {
            Names.Add(Codecs[i].Name);
        }
    }
    return Names;
}

cList<cStr> Names(std::initializer_list<const char *> List) {
    cList<cStr> Out;
    for (const char *n : List) {
        Out.Add(cStr(n));
    }
    return Out;
}

bool RunTypedDialog(const TypedDialog &d, const cList<cStr> &Filters, cStr *Path) {
    if (Path == nullptr) {
        return false;
    }
    // The dialog call receives only d.Name, so the folder has to be in the table under that name
    // before the dialog opens.
    if (d.Opens == TypedDialog::SharedFolder) {
        cIO::SetFileDialogInitialFolder("Media", cIO::s_ModelAnimCameraBspDialogsInitialPath.ToCharPtr());
    }
    cStr DefaultName;
    if (d.Opens == TypedDialog::LastFile) {
        const cStr &Last = *d.FileSlot;
        // With a last file "/a/b.bmp" the dialog opens in that file's folder; before the first
        // choice it opens in the slot's folder, for images "Textures".
        cIO::SetFileDialogInitialFolder(d.Name, Last.IsEmpty() ? d.FolderSlot->ToCharPtr()
                                                               : Last.GetFilePath().ToCharPtr());
        if (!Last.IsEmpty()) {
            // A save dialog gets the extension separately, so only the base name is proposed: "b"
            // for "/a/b.bmp", where a load dialog proposes "b.bmp".
            DefaultName = d.DefaultExtension != nullptr ? Last.GetFileBase() : Last.GetFileName();
        }
    }
    const char *Proposed = DefaultName.IsEmpty() ? nullptr : DefaultName.ToCharPtr();
    // The choice goes into a local first, so a cancelled dialog leaves *Path and both slots as
    // they were.
    cStr Chosen;
    const bool Ok = d.DefaultExtension != nullptr
                        ? cIO::SaveFileDialog(d.Title, Filters, &Chosen, d.Name, d.DefaultExtension, Proposed)
                        : cIO::LoadFileDialog(d.Title, Filters, &Chosen, d.Name, Proposed);
    if (!Ok) {
        return false;
    }
    // The slots take the path before it is made relative below: the next opening needs its full
    // folder.
    if (d.FolderSlot != nullptr) {
        *d.FolderSlot = Chosen.GetFilePath();
    }
    if (d.FileSlot != nullptr) {
        *d.FileSlot = Chosen;
    }
    if (d.Relative) {
        Chosen.RemoveFileAbsPath(cIO::GetDefaultSourceFolder().ToCharPtr());
    }
    *Path = Chosen;
    return true;
}

// The null extension that marks a load also turns on relative answers, so saves hand back the path
// as chosen. There is no file slot, hence no proposed name.
bool Media(const char *Title, const char *DefaultExtension, const cList<cStr> &Filters, cStr *Path) {
    const TypedDialog d = {Title, "Media", DefaultExtension, TypedDialog::SharedFolder,
                           &cIO::s_ModelAnimCameraBspDialogsInitialPath, nullptr, DefaultExtension == nullptr};
    return RunTypedDialog(d, Filters, Path);
}

// Uses the "Media" entry as the table holds it, without writing the shared folder into it first,
// yet an accepted choice still updates the shared slot.
bool Bsp(const char *Title, const char *DefaultExtension, cStr *Path) {
    const TypedDialog d = {Title, "Media", DefaultExtension, TypedDialog::NoFolder,
                           &cIO::s_ModelAnimCameraBspDialogsInitialPath, nullptr, DefaultExtension == nullptr};
    return RunTypedDialog(d, Names({"cBsp"}), Path);
}

bool Xml(const char *Title, const char *DefaultExtension, cStr *Path) {
    const TypedDialog d = {Title, "Xml", DefaultExtension, TypedDialog::LastFile, &cIO::s_XmlDialogInitialPath,
                           &cIO::s_XmlDialogInitialFile, DefaultExtension == nullptr};
    return RunTypedDialog(d, Names({"Xml"}), Path);
}

bool Image(const char *Title, const char *DefaultExtension, cStr *Path) {
    const TypedDialog d = {Title, "Image", DefaultExtension, TypedDialog::LastFile, &cIO::s_ImageDialogInitialPath,
                           &cIO::s_ImageDialogInitialFile, DefaultExtension == nullptr};
    cList<cStr> Filters;
    for (int i = 0; i < cIO::GetImageCodecs().Count(); i++) {
        Filters.Add(cIO::GetImageCodecs()[i].Name);
    }
    return RunTypedDialog(d, Filters, Path);
}

} // namespace

bool cIO::LoadModelDialog(cStr *Path) {
    return Media("Load Model File", nullptr, CodecNames(GetModelCodecs(), false), Path);
}
bool cIO::SaveModelDialog(cStr *Path) {
    return Media("Save Model File", "cModel", CodecNames(GetModelCodecs(), true), Path);
}
bool cIO::LoadAnimDialog(cStr *Path) {
    return Media("Load Animation File", nullptr, CodecNames(GetAnimCodecs(), false), Path);
}
bool cIO::SaveAnimDialog(cStr *Path) { return Media("Save Anim File", "cAnim", CodecNames(GetAnimCodecs(), true), Path); }
bool cIO::LoadCameraDialog(cStr *Path) {
    return Media("Load Camera File", nullptr, CodecNames(GetCameraCodecs(), false), Path);
}
bool cIO::SaveCameraDialog(cStr *Path) {
    return Media("Save Camera File", "cCamera", CodecNames(GetCameraCodecs(), true), Path);
}
bool cIO::LoadBspDialog(cStr *Path) { return Bsp("Load Bsp File", nullptr, Path); }
bool cIO::SaveBspDialog(cStr *Path) { return Bsp("Save Bsp File", "cBsp", Path); }
bool cIO::LoadXmlDialog(cStr *Path) { return Xml("Load Xml File", nullptr, Path); }
bool cIO::SaveXmlDialog(cStr *Path) { return Xml("Save Xml File", "Xml", Path); }
bool cIO::LoadImageDialog(cStr *Path) { return Image("Load Image File", nullptr, Path); }
bool cIO::SaveImageDialog(cStr *Path) { return Image("Save Image File", "bmp", Path); }

bool cIO::LoadSoundDialog(cStr *Path) {
    const TypedDialog d = {"Load Sound File", "Sound", nullptr, TypedDialog::NoFolder, nullptr, nullptr, false};
    return RunTypedDialog(d, Names({"Ogg", "Wav", "Mp3"}), Path);
}

cStr cIO::GetEnvironmentVariable(const char *Name) {
    // std::getenv must not be given null. An unset variable and an empty one both answer an empty
    // string.
    const char *Value = Name != nullptr ? std::getenv(Name) : nullptr;
    return cStr(Value != nullptr ? Value : "");
}

cStr cIO::GetUserFolder() {
    cStr Folder = GetEnvironmentVariable("HOME");
    if (Folder.IsEmpty()) {
        // The reentrant lookup: other threads may read the database at the same time.
        long Size = sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf answers -1 when it has no fixed limit; then 16384 bytes are used. Entry's
        // strings live in this buffer, so pw_dir is read before it goes out of scope.
        std::vector<char> Buffer(Size > 0 ? size_t(Size) : 16384);
        passwd Entry;
        passwd *Found = nullptr;
        // A return of 0 alone does not mean success: for an unknown user the call returns 0 and
        // leaves Found null.
        if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found != nullptr &&
            Found->pw_dir != nullptr) {
            Folder = Found->pw_dir;
        }
    }
    if (Folder.IsEmpty()) {
        return Folder;
    }
    struct stat Info;
    if (stat(Folder.ToCharPtr(), &Info) != 0) {
        // Only the home folder itself; its parent belongs to the system.
        mkdir(Folder.ToCharPtr(), 0700);
    }
    return Folder;
}

float cIO::GetDiskFreeSpace() {
    struct statvfs Info;
    const cStr Folder = GetDefaultSourceFolder();
    if (statvfs(Folder.IsEmpty() ? "." : Folder.ToCharPtr(), &Info) != 0) {
        return 0.0f;
    }
    // Mebibytes available to ordinary users, with the fraction dropped by the integer division:
    // 262144 free blocks of 4096 bytes give 1024. The casts keep the product in 64 bits.
    return float(uint64_t(Info.f_bavail) * uint64_t(Info.f_frsize) / 1048576u);
}

uint64_t cIO::GetFolderFreeBytes(const char *Folder) {
    struct statvfs Info;
    if (Folder == nullptr || statvfs(Folder, &Info) != 0) {
        // Unknown counts as unlimited: ExtractZip compares its needs with this value, so a failed
        // query does not stop an unpacking.
        return UINT64_MAX;
    }
    return uint64_t(Info.f_bavail) * uint64_t(Info.f_frsize);
}

} // namespace comms
