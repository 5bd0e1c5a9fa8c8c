/*
 * Carries out the scene commands (open, save, incremental save, clear, recent file) and provides
 * the dialog steps shared with other code. The commands work on the paint mesh PMS through the
 * FileCommands_Services pointers, whose defaults are the small route functions below, so changing
 * a pointer redirects the commands that use it. LastMeshName carries the scene's path from one
 * command to the next. Commands that replace the scene first pass AskBeforeReplace, and scene and
 * codec dialogs go through RunFileDialog. The shell reaches all this only after
 * FileCommands_InstallHooks has filled its pointers.
 */
#include "app/files/FileCommands.h"

#include "app/files/LayersPanel.h"

#include "app/files/AskAboutUV.h"
#include "app/files/MaterialLists.h"
#include "app/core/BinStream.h"
#include "app/options/AppOptions.h"
#include "app/options/FileHelpers.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/Autosave.h"
#include "app/shell/PenInterface.h"
#include "app/shell/ShellServices.h"
#include "app/tools/Progress.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cCoreHooks.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "excomms/BasicCloud.h"
#include "excomms/cMeshIO.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstring>

DString tempsm("UserData\\"), ObjDir("UserData\\"), ImportObjDir("Samples\\");

namespace {

bool LoadRoute(PolyMesh &m, const char *Path) { return m.LoadMesh(Path); }
// A save that fails on the way (a full disk, a file size limit) is told like one whose file
// could not be created, which has shown its box already.
bool SaveRoute(PolyMesh &m, const char *Path) {
    const int Shown = UnwritableShown();
    if (m.SaveMesh(Path)) {
        return true;
    }
    // An equal count means that SaveMesh showed no box of its own. Without this test a file that
    // could not be created would be reported twice.
    if (UnwritableShown() == Shown) {
        TellUnwritable(Path);
    }
    return false;
}
bool ReadObjRoute(PolyMesh &m, const char *Path, PolyMesh *Frame, bool Ptex) {
    return m.ReadObj(Path, true, Frame, Ptex);
}
bool RefRoute(PolyMesh &m, PolyMesh *Frame, const char *Path) { return m.ImportRefMesh(Frame, Path); }
bool DPRoute(PolyMesh &m, PolyMesh *Frame, const char *Path) { return m.ImportDPMesh(Frame, Path); }
int AskInBox(const char *TextKey, const char *CaptionKey, ClassArray<_str> &Buttons, unsigned Style,
             BaseClass *Object) {
    return ShowModalMessageBox(TextManager::GetText(TextKey), TextManager::GetText(CaptionKey), Buttons, Style,
                               Object, nullptr, nullptr, 0);
}
int PlatformBox(const char *Text, const char *Caption, int Flags) { return ShowMessageBox(Text, Caption, Flags); }

bool FileExists(const char *Path) {
    struct stat Info;
    return stat(Path, &Info) == 0;
}

// The casts matter for names with bytes above 127: tolower is undefined for the negative values a
// signed char would give.
bool EndsWithIgnoringCase(const std::string &s, const char *Tail) {
    const size_t n = std::strlen(Tail);
    if (s.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; i++) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) !=
            std::tolower(static_cast<unsigned char>(Tail[i]))) {
            return false;
        }
    }
    return true;
}

// Removes every occurrence of Marker; whether there was one.
bool TakeMarker(std::string &Path, const char *Marker) {
    bool Found = false;
    const size_t n = std::strlen(Marker);
    // The search starts again from the front after each removal, so a marker formed by joining the
    // remains goes too: "(r(ref)ef)" becomes "(ref)" and then "". Marker must not be empty, as an
    // empty one is found forever.
    for (size_t p = Path.find(Marker); p != std::string::npos; p = Path.find(Marker)) {
        Path.erase(p, n);
        Found = true;
    }
    return Found;
}

// The scene dialog of the save commands; the chosen path, empty when cancelled.
std::string AskSceneFile() {
    SaveFileDialog Dialog;
    Dialog.AddFilter("Pelmora files", "*.pmb");
    Dialog.SetDefaultExtension("pmb");
    if (!RunFileDialog(Dialog, tempsm, "SAVEMESH")) {
        return std::string();
    }
    return Dialog.GetFilePath() != nullptr ? Dialog.GetFilePath() : "";
}

// The name is set before saving and stays set when the save fails, so the next fast save goes to
// the same path. LoadScene does it the other way round.
bool SaveScene(const char *Path) {
    LastMeshName = Path;
    return FileCommands_Services::SaveMesh(PMS, LastMeshName.ToCharPtr());
}

// An empty path means the dialog was cancelled; LastMeshName is then left alone and the answer is
// false.
bool DoSaveMesh() {
    FileCommandGuard Busy;
    const std::string Path = AskSceneFile();
    return !Path.empty() && SaveScene(Path.c_str());
}

void DoFastSaveMesh() {
    FileCommandGuard Busy;
    if (!LastMeshName.IsEmpty()) {
        FileCommands_Services::SaveMesh(PMS, LastMeshName.ToCharPtr());
        return;
    }
    // DoSaveMesh takes its own FileCommandGuard while this one is still held, so the guards have
    // to nest.
    DoSaveMesh();
}

void DoSaveMeshIncrementally() {
    FileCommandGuard Busy;
    if (LastMeshName.IsEmpty()) {
        const std::string Path = AskSceneFile();
        if (Path.empty()) {
            return;
        }
        // For a scene without a name the chosen one is only the base: picking "a.pmb" writes
        // "a_001.pmb" if that is free, and SaveScene then makes this the current name, so the next
        // call tries "a_002.pmb".
        LastMeshName = Path.c_str();
    }
    const std::string Next = NextIncrementalName(LastMeshName.ToCharPtr(), FileExists);
    if (Next.empty()) {
        return;
    }
    SaveScene(Next.c_str());
}

void DoClearScene() {
    FileCommandGuard Busy;
    if (!AskBeforeReplace()) {
        return;
    }
    PMS.Clear(false);
    PenInterface::NeedRecreate = true;
}

// The name changes only after a successful load, so a failed one does not redirect later saves to
// the file that was not read.
void LoadScene(const char *Path) {
    if (FileCommands_Services::LoadMesh(PMS, Path)) {
        LastMeshName = Path;
    }
}

void DoOpenMesh() {
    FileCommandGuard Busy;
    // The question comes before the dialog, so unsaved work is settled even if the dialog is then
    // cancelled.
    if (!AskBeforeReplace()) {
        return;
    }
    OpenFileDialog Dialog;
    Dialog.AddFilter("Tessamo files", "*.pmb");
    Dialog.SetDefaultExtension("pmb");
    if (!RunFileDialog(Dialog, tempsm, "SAVEMESH")) {
        return;
    }
    LoadScene(Dialog.GetFilePath());
}

void DoOpenElement() {
    FileCommandGuard Busy;
    std::string Path;
    // The path is copied out of the clicked text before the question, so it does not depend on
    // which widget is current once that box has closed.
    if (TextWidget *t = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget)) {
        Path = t->Text.cpchar() != nullptr ? t->Text.cpchar() : "";
    }
    // File names are shown literally, marked with "#".
    if (!Path.empty() && Path[0] == '#') {
        Path.erase(0, 1);
    }
    if (!AskBeforeReplace()) {
        return;
    }
    const size_t Dot = Path.rfind('.');
    std::string Extension = Dot == std::string::npos ? std::string() : Path.substr(Dot + 1);
    // The length test turns the tail comparison into a whole match: "PMB" passes, "xpmb" does not.
    // A marked entry such as "x.pmb(ref)" has the extension "pmb(ref)" and goes on to the marker
    // tests.
    if (EndsWithIgnoringCase(Extension, "pmb") && Extension.size() == 3) {
        LoadScene(Path.c_str());
    } else if (TakeMarker(Path, "(ref)")) {
        // The condition has already stripped the marker, so "head.obj(ref)" arrives here as
        // "head.obj". When the marker is absent, Path reaches the next test unchanged.
        FileCommands_Services::ImportRefMesh(PMS, nullptr, Path.c_str());
    } else if (TakeMarker(Path, "(dp)")) {
        FileCommands_Services::ImportDPMesh(PMS, nullptr, Path.c_str());
    } else {
        FileCommands_Services::ReadObj(PMS, Path.c_str(), nullptr, false);
    }
}

// Import and export share ObjDir and its key, so each starts in the folder last used by either.
// Path is written only on confirmation.
bool CodecDialog(BasicFileDialog &Dialog, bool Export, comms::cStr &Path) {
    AddMeshCodecFilters(Dialog, Export);
    Dialog.SetDefaultExtension("obj");
    if (!RunFileDialog(Dialog, ObjDir, "SAVEOBJ")) {
        return false;
    }
    Path = Dialog.GetFilePath();
    return true;
}

bool DoLoadObjectDialog(comms::cStr &Path) {
    FileCommandGuard Busy;
    OpenFileDialog Dialog;
    return CodecDialog(Dialog, false, Path);
}

bool DoSaveObjectDialog(comms::cStr &Path) {
    FileCommandGuard Busy;
    SaveFileDialog Dialog;
    return CodecDialog(Dialog, true, Path);
}

// The folder belongs to the caller; unlike in RunFileDialog, nothing is recalled or stored under a
// key.
bool MemberDialog(BasicFileDialog &Dialog, DString &Folder) { return ShowFileDialog(Dialog, Folder); }

// The point-cloud import's dialog: one filter; the chosen path lives until the next call.
const char *CloudDialog(const char *FilterName, const char *Pattern, comms::cStr &Folder) {
    // Static because the returned pointer has to outlive both the dialog and this call.
    static comms::cStr Chosen;
    OpenFileDialog Dialog;
    Dialog.AddFilter(FilterName, Pattern);
    // The dialog step needs a DString, so the caller's folder is copied in, and copied back only
    // once a path was really chosen.
    DString Start(Folder.ToCharPtr());
    if (!ShowFileDialog(Dialog, Start) || Dialog.GetFilePath() == nullptr || Dialog.GetFilePath()[0] == '\0') {
        return nullptr;
    }
    Folder = Start.cpchar();
    Chosen = Dialog.GetFilePath();
    return Chosen.ToCharPtr();
}

} // namespace

// Pairs each pointer of FileCommands_Services with its default function; a pointer added to the
// struct needs its row here, with a matching signature.
#define PELM_FILECOMMANDS_ENTRIES(X, T)                                                            \
    X(T, LoadMesh, LoadRoute, Seam)                                                                \
    X(T, SaveMesh, SaveRoute, Seam)                                                                \
    X(T, ReadObj, ReadObjRoute, Seam)                                                              \
    X(T, ImportRefMesh, RefRoute, Seam)                                                            \
    X(T, ImportDPMesh, DPRoute, Seam)                                                              \
    X(T, Ask, AskInBox, Seam)                                                                      \
    X(T, CrashBox, PlatformBox, Seam)
PELM_HOOK_TABLE(FileCommands_Services, PELM_FILECOMMANDS_ENTRIES)

bool ShowFileDialog(BasicFileDialog &Dialog, DString &Folder) {
    // Taken here as well because CloudDialog and MigrationParams::SelectOldLocation call this
    // without holding a guard.
    FileCommandGuard Busy;
    Dialog.SetDefaultName(Folder.cpchar() != nullptr ? Folder.cpchar() : "");
    if (!Dialog.Show()) {
        return false;
    }
    Widgets::lPressed = false;
    AppOpt.Write(true);
    const comms::cStr Chosen(Dialog.GetFilePath() != nullptr ? Dialog.GetFilePath() : "");
    // Two different calls share a name: the dialog's GetFilePath gives the whole chosen path, the
    // string's gives only its folder part.
    Folder.Assign(Chosen.GetFilePath().ToCharPtr());
    return true;
}

void AddMeshCodecFilters(BasicFileDialog &Dialog, bool Export) {
    comms::cMeshIO::Init();
    for (int i = 0; i < comms::cMeshIO::m_MeshCodecs.Count(); i++) {
        const comms::cMeshIO::MeshCodecInfo &c = comms::cMeshIO::m_MeshCodecs[i];
        // The null test must come first, since both capability questions go through Codec.
        if (c.Codec == nullptr || !(Export ? c.Codec->CanEncode() : c.Codec->CanDecode())) {
            continue;
        }
        const std::string Ext = c.Name.ToCharPtr();
        Dialog.AddFilter((Ext + " files").c_str(), ("*." + Ext).c_str());
    }
}

bool RunFileDialog(BasicFileDialog &Dialog, DString &Folder, const char *Key) {
    EnsureUD(Folder);
    // Recalls the remembered folder into Folder; the similarly named MemFolderState below stores
    // it, and runs only after a confirmation, so cancelling keeps the stored one.
    AppOptions::RememFolderState(Key, Folder);
    if (!PenInterface::ShowFileDialog(Dialog, Folder, true)) {
        return false;
    }
    AppOptions::MemFolderState(Key, Folder.cpchar());
    return true;
}

bool AskBeforeReplace() {
    if (!UndoMaster::SomeChanged()) {
        return true;
    }
    const int Answer =
        FileCommands_Services::Ask("WANT_TO_SAVE_BEFORE_CLEAR", "# ", StdButtons::SaveContinueCancel(), 2, nullptr);
    // The buttons are 1 Save, 2 Continue and 3 Cancel. Continue goes on without saving and does
    // not remove the undo files; any answer other than 1 or 2 counts as Cancel.
    if (Answer == 2) {
        return true;
    }
    if (Answer != 1) {
        return false;
    }
    // A save that was cancelled or failed keeps the scene: the work would be lost otherwise.
    if (!PenInterface::SaveMesh()) {
        return false;
    }
    UndoMaster::RemoveAllFromDisk();
    return true;
}

std::string NextIncrementalName(const std::string &Name, bool (*Exists)(const char *)) {
    static const size_t SuffixLength = 4; // ".pmb"
    std::string Current = Name;
    // Each step adds one to the number; an existing file of that name is a version the user
    // kept, so the search goes on. The bound only stops a folder of absurdly many versions.
    for (int Attempt = 0; Attempt < 100000; Attempt++) {
        if (Current.size() <= SuffixLength) {
            return std::string();
        }
        // The ending is cut by length and not compared, so callers must pass a name that ends in
        // ".pmb".
        std::string Stem = Current.substr(0, Current.size() - SuffixLength);
        const size_t L = Stem.size();
        long long Number = 0;
        // L is tested first because L - 4 would wrap for a shorter stem. For "x_009" L is 5: the
        // "_" is at 1, the digits give 9 + 1 = 10 and the stem shrinks to "x", which makes
        // "x_010.pmb".
        if (L >= 4 && Stem[L - 4] == '_' && std::isdigit(static_cast<unsigned char>(Stem[L - 3])) &&
            std::isdigit(static_cast<unsigned char>(Stem[L - 2])) &&
            std::isdigit(static_cast<unsigned char>(Stem[L - 1]))) {
            Number = std::stoll(Stem.substr(L - 3)) + 1;
            Stem.resize(L - 4);
        } else {
            Number = 1;
        }
        char Tail[32];
        // Three digits are a minimum: "x_999.pmb" leads to "x_1000.pmb". Four digits are not read
        // back as a number, so if that file exists the next try is "x_1000_001.pmb".
        std::snprintf(Tail, sizeof Tail, "_%03lld.pmb", Number);
        Current = Stem + Tail;
        // Without an Exists function the first candidate is taken unchecked.
        if (Exists == nullptr || !Exists(Current.c_str())) {
            return Current;
        }
    }
    return std::string();
}

void SaveMeshOnCrash() {
    OnCrash();
    // A scene of up to 1000 points without changes is not worth a question; from 1001 points on
    // the user is asked even when nothing changed. DontSave silences both cases.
    if ((PMS.TotalPoints <= 1000 && !UndoMaster::SomeChanged()) || DontSave) {
        return;
    }
    if (FileCommands_Services::CrashBox(TextManager::GetText("SAVE_WORK_CRASH"),
                                        TextManager::GetText("SAVE_WORK_CRASH_HDR"), 3) != 1) {
        return;
    }
    // Set before the save, so that code running during it already sees the flag.
    InPoorState = true;
    PenInterface::SaveMesh();
    MT_ChunksWriter::EndAll();
}

void FileCommands_InstallHooks() {
    cShell_Services::ShowFileDialog = MemberDialog;
    BasicCloud::ShowFileDialog = CloudDialog;
    cShell_Services::LoadObjectDialog = DoLoadObjectDialog;
    cShell_Services::SaveObjectDialog = DoSaveObjectDialog;
    cShell_Services::SaveMesh = DoSaveMesh;
    cShell_Services::FastSaveMesh = DoFastSaveMesh;
    cShell_Services::SaveMeshIncrementally = DoSaveMeshIncrementally;
    cShell_Services::ClearScene = DoClearScene;
    cShell_Services::OpenMesh = DoOpenMesh;
    cShell_Services::OpenElement = DoOpenElement;
    // The related modules install their own hooks from here, so a caller needs only this one
    // function.
    MeshImportCommands_Install();
    MaterialLists_InstallHooks();
    LayersPanel_InstallHooks();
    ButtonManagerHooks::ShowFileDialog = [](BasicFileDialog &Dialog, DString &Folder) {
        return PenInterface::ShowFileDialog(Dialog, Folder, true);
    };
    // PMS is answered by PenInterface; for another mesh one render target with a non-null GetMPS
    // is enough. A null mesh never enters the loop and answers false.
    SceneFile_Services::DetectDP = [](PolyMesh *Mesh) {
        if (Mesh == &PMS) {
            return PenInterface::DetectDP();
        }
        for (int i = 0; Mesh != nullptr && i < Mesh->RenderTargets.Count(); i++) {
            if (Mesh->GetMPS(i) != nullptr) {
                return true;
            }
        }
        return false;
    };
    comms::cCoreHooks::SaveOnCrash = SaveMeshOnCrash;
    cAutosave_Services::SaveCommand = [] { return PenInterface::SaveMesh(); };
    AskAboutUV_InstallHooks();
}
