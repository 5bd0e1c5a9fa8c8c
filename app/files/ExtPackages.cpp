// Extension packages and the migration from an older installation.
#include "app/files/ExtPackages.h"

#include "app/files/FileCommands.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/panels/PenFolders.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/PlatformShims.h"
#include "app/shell/MenuServices.h"
#include "app/shell/PenInterface.h"
#include "app/tools/BasicTool.h"
#include "app/tools/PenMaterials.h"
#include "app/ui/FileLists.h"
#include "comms/core/cIO.h"
#include "comms/platform/cLog.h"

#include <filesystem>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace {

// CreateDir serves both dialogs of CreateExtPackage, and all three package dialogs share the key
// "ADD_EXT_FOLDER", so a folder confirmed in one of them is where the next one starts.
DString InstallDir, CreateDir;

// Answers the 1-based number of the pressed button, so with "Ok" listed first callers compare with
// 1. Object, when given, is handed to the box, which is how MigrationMaster gets its choices
// edited.
int Box(const char *TextKey, const char *CaptionKey, std::initializer_list<const char *> Keys,
        BaseClass *Object = nullptr) {
    ClassArray<_str> Buttons;
    for (const char *k : Keys) {
        Buttons.Add(new _str(k));
    }
    return FileCommands_Services::Ask(TextKey, CaptionKey, Buttons, 0, Object);
}

// Splits Name at both kinds of separator and compares whole components: "a/../b" and "a\.." hold a
// parent step, "a..b/c" and ".../c" do not.
bool HasParentStep(const std::string &Name) {
    size_t Start = 0;
    while (Start <= Name.size()) {
        const size_t End = Name.find_first_of("/\\", Start);
        const size_t Stop = End == std::string::npos ? Name.size() : End;
        if (Name.compare(Start, Stop - Start, "..") == 0 && Stop - Start == 2) {
            return true;
        }
        if (End == std::string::npos) {
            break;
        }
        Start = End + 1;
    }
    return false;
}

bool EndsWithXml(const std::string &s) { return s.size() >= 4 && strcasecmp(s.c_str() + s.size() - 4, ".xml") == 0; }

// Copies one file below From to To; the relative part is appended to Target.
bool CopyBelow(const std::string &File, const std::string &From, const std::string &To, std::string &Target) {
    // From is compared as plain text, and Target is later joined the same way, so both folders
    // must end with a separator. From "/old/patterns/" and file "/old/patterns/a/b.xml" give the
    // relative part "a/b.xml".
    if (File.size() < From.size() || strncasecmp(File.c_str(), From.c_str(), From.size()) != 0) {
        return false;
    }
    const std::string Rel = File.substr(From.size());
    if (Rel.empty() || HasParentStep(Rel)) {
        return false;
    }
    Target = To + Rel;
    // The paths are compared after resolving, because a relative target can lead to the very file
    // being read. Such a file answers false, so CopyTree neither counts it nor looks for its
    // textures.
    const comms::cStr a = comms::cIO::ResolveReadPath(File.c_str());
    const comms::cStr b = comms::cIO::ResolveWritePath(Target.c_str(), false);
    if (a == b) {
        return false;
    }
    comms::cIO::CreatePath(Target.c_str());
    return __copyfile(File.c_str(), Target.c_str(), false);
}

// Reads the material into a temporary OnePenStyle only to learn its texture names. With OldRoot
// "/old/" the name "textures/a.png" is copied from "/old/textures/a.png" to "textures/a.png". A
// copy's result is not checked, so one missing texture does not stop the rest.
void CopyTextures(const std::string &Material, const std::string &OldRoot) {
    xmlQuote Root;
    if (!Root.ReadFromFile(Material.c_str())) {
        return;
    }
    OnePenStyle m;
    m.FromXML(Root);
    for (const _str &t : m.TextureNames) {
        const std::string Name = t.cpchar();
        if (Name.empty() || comms::cIO::PathIsAbsolute(Name.c_str())) {
            continue;
        }
        // The name is used for both the source and the target, so a ".." would lead out of both
        // roots at once.
        if (HasParentStep(Name)) {
            comms::cLog::Warning("Migration: the texture \"%s\" of \"%s\" leaves its folder and is skipped", Name.c_str(),
                                 Material.c_str());
            continue;
        }
        comms::cIO::CreatePath(Name.c_str());
        __copyfile((OldRoot + Name).c_str(), Name.c_str(), false);
    }
}

// A null OldRoot means a plain copy; any other value, even an empty one, also brings the textures
// of each copied ".xml" file. The file list is complete before the first copy, so new files are
// not visited.
int CopyTree(const char *From, const char *OldRoot, const char *To, const char *Mask) {
    if (From == nullptr || To == nullptr || Mask == nullptr) {
        return 0;
    }
    ClassArray<_str> Files;
    CreateRecurrentSortedFileList(From, Mask, Files);
    int Copied = 0;
    for (int i = 0; i < Files.Count(); i++) {
        const std::string File = Files[i]->cpchar();
        std::string Target;
        if (!CopyBelow(File, From, To, Target)) {
            continue;
        }
        Copied++;
        // The copy is the same material; the source is read, where no write folder intervenes.
        if (OldRoot != nullptr && EndsWithXml(File)) {
            CopyTextures(File, OldRoot);
        }
    }
    return Copied;
}

// An empty Part matches nothing, since it would otherwise be found in every text. The bound adds
// on the left instead of subtracting, because Text.size() - Part.size() would wrap when Part is
// the longer one.
bool ContainsIgnoringCase(const std::string &Text, const std::string &Part) {
    if (Part.empty()) {
        return false;
    }
    for (size_t i = 0; i + Part.size() <= Text.size(); i++) {
        if (strncasecmp(Text.c_str() + i, Part.c_str(), Part.size()) == 0) {
            return true;
        }
    }
    return false;
}

bool Readable(const std::string &Path) {
    const int Fd = comms::cIO::OpenRegularFile(Path.c_str(), nullptr);
    if (Fd < 0) {
        return false;
    }
    ::close(Fd);
    return true;
}

// The chosen file lies in the current data folder or is the running program itself.
bool IsOwnInstallation(const std::string &Path) {
    // Trailing separators go so that the folder matches however it was written. A folder of "/"
    // alone becomes empty, which ContainsIgnoringCase never finds.
    std::string Data = comms::cIO::GetDefaultSourceFolder().ToCharPtr();
    while (!Data.empty() && Data.back() == '/') {
        Data.pop_back();
    }
    if (ContainsIgnoringCase(comms::cIO::EnsureAbsolutePath(Path.c_str()).ToCharPtr(), Data)) {
        return true;
    }
    // Catches the running program when it is reached by a path outside the data folder, such as a
    // link. With the error code a failed comparison answers false instead of throwing.
    std::error_code e;
    return std::filesystem::equivalent(Path, "/proc/self/exe", e);
}

} // namespace

int CopyFolderRecursive(const char *From, const char *To, const char *Mask) { return CopyTree(From, nullptr, To, Mask); }

// A null OldRoot becomes "", because passing null on would switch the texture step off.
int CopyMtlFolderRecursive(const char *From, const char *OldRoot, const char *To, const char *Mask) {
    return CopyTree(From, OldRoot != nullptr ? OldRoot : "", To, Mask);
}

void _ZipProgress(float Fraction) {
    static int Shown = 0;
    const int p = int(50 * Fraction);
    if (p != Shown) {
        BasicTool::ShowProgress(p, 50, nullptr);
        Shown = p;
    }
}

bool InstallExtPackage() {
    OpenFileDialog d;
    d.AddFilter("Pelmora extension", "*.plmpack");
    d.SetDefaultExtension("plmpack");
    if (!RunFileDialog(d, InstallDir, "ADD_EXT_FOLDER") || d.GetFilePath() == nullptr || d.GetFilePath()[0] == 0) {
        return false;
    }
    const std::string Path = d.GetFilePath();
    const std::string Data = comms::cIO::GetDefaultSourceFolder().ToCharPtr();
    // The link check must stay first: a package it refuses is never handed to ExtractZip. Either
    // failure ends in the same box.
    if (!PackageWithoutLinks(Path.c_str()) || !comms::cIO::ExtractZip(Path.c_str(), Data.c_str(), _ZipProgress)) {
        comms::cLog::Warning("InstallExtPackage: \"%s\" was not installed", Path.c_str());
        Box("EXTPACK_FAILED", " ", {"Ok"});
        return false;
    }
    Box("REBOOT_PLM", " ", {"Ok"});
    return true;
}

bool CreateExtPackage() {
    if (Box("CREATE_EXTPACK", " ", {"Ok", "Cancel"}) != 1) {
        return false;
    }
    OpenFileDialog Marker;
    Marker.AddFilter("Any file", "*.txt");
    Marker.SetDefaultExtension("txt");
    if (!RunFileDialog(Marker, CreateDir, "ADD_EXT_FOLDER") || Marker.GetFilePath() == nullptr) {
        return false;
    }
    const std::string Chosen = Marker.GetFilePath();
    const size_t Sep = Chosen.find_last_of("/\\");
    if (Sep == std::string::npos) {
        return false;
    }
    // The separator is kept: choosing "/a/pack/readme.txt" packs "/a/pack/". The chosen file only
    // marks the folder.
    const std::string Folder = Chosen.substr(0, Sep + 1);
    if (Box("CHOOSE_EXTPACK", " ", {"Ok", "Cancel"}) != 1) {
        return false;
    }
    SaveFileDialog d;
    d.AddFilter("Pelmora extension", "*.plmpack");
    d.SetDefaultExtension("plmpack");
    if (!RunFileDialog(d, CreateDir, "ADD_EXT_FOLDER") || d.GetFilePath() == nullptr || d.GetFilePath()[0] == 0) {
        return false;
    }
    if (!comms::cIO::CreateZip(Folder.c_str(), d.GetFilePath(), false, _ZipProgress)) {
        comms::cLog::Warning("CreateExtPackage: \"%s\" was not written", d.GetFilePath());
        Box("EXTPACK_NOT_WRITTEN", " ", {"Ok"});
        return false;
    }
    return true;
}

void MigrationParams::RegisterMembers() {
    using namespace recordmembers;
    // A repeated call ends here, so the members are not registered twice.
    if (Registered(this)) {
        return;
    }
    PanelCode(this, "132");
    Member<_str>(this, OldLocation, "");
    Command(this, &MigrationParams::SelectOldLocation, "SelectOldLocation");
    Member<_bool>(this, CopyPens, "CopyPens");
    Member<_bool>(this, CopyStrips, "CopyStrips");
    Member<_bool>(this, CopyMaterials, "CopyMaterials");
    Member<_bool>(this, CopyMasks, "CopyMasks");
    Member<_bool>(this, CopyPMB, "CopyPMB");
}

// The folder is remembered between calls but under no option key, because this uses ShowFileDialog
// and not RunFileDialog. Cancelling keeps the earlier OldLocation.
void MigrationParams::SelectOldLocation() {
    static DString Folder;
    OpenFileDialog d;
    d.AddFilter("Pelmora-executable", "*");
    if (ShowFileDialog(d, Folder) && d.GetFilePath() != nullptr && d.GetFilePath()[0] != 0) {
        OldLocation.Assign(d.GetFilePath());
    }
}

// The box edits p directly, so the choices are read after it closes. The copy counts are ignored:
// true means that the selected steps ran, not that a file was copied.
bool MigrationMaster() {
    MigrationParams p;
    if (Box("MIGRATE_HINT", "MigrationMaster", {"Ok", "Cancel"}, &p) != 1) {
        return false;
    }
    const std::string Old = p.OldLocation.cpchar();
    if (Old.empty() || !Readable(Old)) {
        return false;
    }
    if (IsOwnInstallation(Old)) {
        Box("SAME_PATH", " ", {"Ok"});
        return false;
    }
    // Keeps the trailing separator that CopyBelow relies on: "/old/app/run" gives "/old/app/".
    const std::string R = Old.substr(0, Old.find_last_of("/\\") + 1);
    if (p.CopyPens) {
        BasicTool::ShowProgress(0, 0, "Pens");
        CopyFolderRecursive((R + "textures/patterns/").c_str(), "textures/patterns/", "*.*");
    }
    if (p.CopyStrips) {
        BasicTool::ShowProgress(0, 0, "Strips");
        CopyFolderRecursive((R + "textures/strips/").c_str(), "textures/strips/", "*.*");
    }
    if (p.CopyMaterials) {
        BasicTool::ShowProgress(0, 0, "Materials");
        // The textures are named relative to the installation's root, not to "patterns/", so R
        // itself goes along as OldRoot.
        CopyMtlFolderRecursive((R + "patterns/").c_str(), R.c_str(), "patterns/", "*.*");
    }
    if (p.CopyMasks) {
        BasicTool::ShowProgress(0, 0, "Masks");
        CopyFolderRecursive((R + "textures/masks/").c_str(), "textures/masks/", "*.*");
    }
    if (p.CopyPMB) {
        BasicTool::ShowProgress(0, 0, "PMB");
        // Scene files go to the user folder instead of a path in the data folder, and the mask
        // leaves every other kind of user file behind.
        CopyFolderRecursive((R + "UserData/").c_str(), GetSafeUserFolder("UserData/"), "*.pmb");
    }
    PenInterface::NeedRecreate = true;
    return true;
}

// The table's entries take two arguments that these commands have no use for, hence the lambdas
// around them.
void ExtPackages_InstallHooks() {
    auto &T = cMenu_Services::Commands;
    T[int(MenuCommand::InstallExtPackage)] = [](intptr_t, intptr_t) { return InstallExtPackage(); };
    T[int(MenuCommand::CreateExtPackage)] = [](intptr_t, intptr_t) { return CreateExtPackage(); };
    T[int(MenuCommand::MigrationMaster)] = [](intptr_t, intptr_t) { return MigrationMaster(); };
}
