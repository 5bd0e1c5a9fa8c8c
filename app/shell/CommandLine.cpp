/*
 * Turns one line of text into at most one file opening: quotes and outer spaces are removed,
 * leading switches are collected, and what remains is taken as a path. ParseCommandLine waits out
 * its countdown, fetches the arguments and hands them to OpenCommandLine, which picks the route
 * from the switches and the name, or from the recent list. Loading, importing and closing the
 * start screen go through the pointers of cCommandLine_Services. InitClassList is independent of
 * all this and registers classes through short-lived prototypes.
 */
#include "app/shell/CommandLine.h"

#include "app/layers/OneLayerInfo.h"
#include "app/options/AppOptions.h"
#include "app/paintmesh/MeshLists.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/paintmesh/RecordMembers.h"
#include "app/scene/SceneFile.h"
#include "app/shell/FileCommandGuard.h"
#include "app/ui/FolderRoot.h"
#include "comms/core/cHookRegistry.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cLog.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

comms::cStr PlatformArgs() { return comms::cMain_GetCmdLineArgs(); }
bool LoadIntoPMS(const char *Path) { return PMS.LoadMesh(Path); }
bool RefIntoPMS(const char *Path) { return PMS.ImportRefMesh(nullptr, Path); }
bool DPIntoPMS(const char *Path) { return PMS.ImportDPMesh(nullptr, Path); }
bool MVIntoPMS(const char *Path) { return PMS.ReadObj(Path, false, nullptr, false); }
// Does nothing, so that OpenCommandLine can call CloseThumbnails without a null test.
void KeepThumbnails() {}

// 4, 3 and 2 wait for one more call, 1 opens the line, and 0 means it is done.
int CommandLineCountdown = 4;

// Only a scene that was read becomes the one Save writes back to: a failed load must not
// make the next save overwrite the file it could not read.
void LoadScene(const char *Path) {
    if (cCommandLine_Services::LoadScene(Path)) {
        LastMeshName = Path;
    } else {
        comms::cLog::Warning("The scene \"%s\" named on the command line could not be loaded", Path);
    }
}

// Compares what follows the last dot, without regard to case: "a.PMB" passes, while "a.pmb.bak"
// and a name without a dot do not.
bool HasPmbExtension(const std::string &Path) {
    const size_t Dot = Path.rfind('.');
    return Dot != std::string::npos && strcasecmp(Path.c_str() + Dot + 1, "pmb") == 0;
}

// Cuts the first occurrence of Marker out of Path, wherever it stands, and leaves Path alone when
// there is none: "(ref)a.obj" becomes "a.obj".
bool TakeMarker(std::string &Path, const char *Marker) {
    const size_t At = Path.find(Marker);
    if (At == std::string::npos) {
        return false;
    }
    Path.erase(At, std::strlen(Marker));
    return true;
}

void OpenRecent() {
    const int n = AppOptions::RecentFiles.Count();
    if (n == 0 || AppOptions::RecentFiles[n - 1] == nullptr) {
        return;
    }
    // A copy, because TakeMarker edits the text and the list entry must keep its marker.
    std::string Path = AppOptions::RecentFiles[n - 1]->cpchar();
    if (HasPmbExtension(Path)) {
        LoadScene(Path.c_str());
    } else if (TakeMarker(Path, "(ref)")) {
        cCommandLine_Services::ImportRefMesh(Path.c_str());
    } else if (TakeMarker(Path, "(dp)")) {
        cCommandLine_Services::ImportDPMesh(Path.c_str());
    } else {
        cCommandLine_Services::ImportMVMesh(Path.c_str());
    }
}

} // namespace

// Pairs the pointers of cCommandLine_Services with their default functions. A pointer added to the
// struct needs a row here.
#define PELM_COMMANDLINE_ENTRIES(X, T)                                                             \
    X(T, Args, PlatformArgs, Seam)                                                                 \
    X(T, LoadScene, LoadIntoPMS, Seam)                                                             \
    X(T, ImportRefMesh, RefIntoPMS, Seam)                                                          \
    X(T, ImportDPMesh, DPIntoPMS, Seam)                                                            \
    X(T, ImportMVMesh, MVIntoPMS, Seam)                                                            \
    X(T, CloseThumbnails, KeepThumbnails, Hook)
PELM_HOOK_TABLE(cCommandLine_Services, PELM_COMMANDLINE_ENTRIES)

void OpenCommandLine(const char *Line) {
    std::string Text;
    // A null Line counts as empty. Quotes can go because only switches are split at spaces: -ref
    // "my file.obj" becomes -ref my file.obj, and the path stays whole.
    for (const char *c = Line != nullptr ? Line : ""; *c != 0; c++) {
        if (*c != '"') {
            Text += *c;
        }
    }
    const size_t First = Text.find_first_not_of(' ');
    Text = First == std::string::npos ? std::string() : Text.substr(First, Text.find_last_not_of(' ') - First + 1);
    bool MV = false, Recent = false, Ref = false;
    // Takes words off the front while they begin with a dash, so "-mv -ref a b.obj" sets both
    // flags and leaves "a b.obj". Unknown switches are dropped, and dashes later in the path are
    // not examined.
    while (!Text.empty() && Text[0] == '-') {
        const size_t End = Text.find(' ');
        const std::string Switch = Text.substr(0, End);
        MV |= Switch == "-mv";
        Recent |= Switch == "-recent";
        Ref |= Switch == "-ref";
        const size_t Next = End == std::string::npos ? std::string::npos : Text.find_first_not_of(' ', End);
        Text = Next == std::string::npos ? std::string() : Text.substr(Next);
    }
    // "-recent" names its file through the recent list, so it needs no path of its own.
    if (Text.empty() && !Recent) {
        return;
    }
    // Comes after the empty test, so a start without arguments leaves the start screen alone.
    cCommandLine_Services::CloseThumbnails();
    FileCommandGuard Busy;
    if (Recent) {
        OpenRecent();
        return;
    }
    // The lower-case copy serves only the search; the routes get Text with its case kept, which
    // matters on case-sensitive file systems. The cast is needed because tolower is undefined for
    // negative char values.
    std::string Lower = Text;
    for (char &c : Lower) {
        c = char(std::tolower((unsigned char)c));
    }
    // A scene name wins over both switches, and "-ref" wins over "-mv".
    if (Lower.find(".pmb") != std::string::npos) {
        LoadScene(Text.c_str());
    } else if (Ref) {
        cCommandLine_Services::ImportRefMesh(Text.c_str());
    } else if (MV) {
        cCommandLine_Services::ImportMVMesh(Text.c_str());
    } else {
        cCommandLine_Services::ImportDPMesh(Text.c_str());
    }
}

void ParseCommandLine() {
    if (CommandLineCountdown > 1) {
        CommandLineCountdown--;
        return;
    }
    if (CommandLineCountdown == 0) {
        return;
    }
    // Set before the opening, so that a frame run from inside a load returns at the test above
    // instead of opening the file again.
    CommandLineCountdown = 0;
    const comms::cStr Line = cCommandLine_Services::Args();
    OpenCommandLine(Line.ToCharPtr());
}

void ParseCommandLine_Restart() { CommandLineCountdown = 4; }

// Written by hand beside InitClassList: a class registered there needs its name here too, before
// the null.
const char *const ShellClassList[] = {"CtrlFSlider",   "CtrlISlider", "OneMaterial", "OneSubObject", "OneLayerInfo",
                                      "MRenderTarget", "OneMtlInUVSet", "RTUVSet",   "ObjBrowser",   nullptr};

namespace {
// T must be default-constructible. The prototype is deleted right after the call, so a
// registration must not depend on that object staying alive.
template <class T> void RegisterOne() {
    T *Prototype = new T;
    reg_class(Prototype, nullptr);
    delete Prototype;
}
} // namespace

void InitClassList() {
    RegisterOne<CtrlFSlider>();
    RegisterOne<CtrlISlider>();
    RegisterOne<OneMaterial>();
    RegisterOne<OneSubObject>();
    RegisterOne<OneLayerInfo>();
    RegisterOne<MRenderTarget>();
    RegisterOne<OneMtlInUVSet>();
    RegisterOne<RTUVSet>();
    RegisterOne<ObjBrowser>();
}
