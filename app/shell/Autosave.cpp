#include "app/shell/Autosave.h"

#include "app/options/AppOptions.h"
#include "app/options/OptionServices.h"
#include "app/paintmesh/PolyMesh.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "app/render/PlatformShims.h"
#include "app/scene/SceneFile.h"
#include "app/scene/UndoMaster.h"
#include "app/shell/CommandLine.h"
#include "app/shell/FileCommandGuard.h"
#include "app/shell/PenInterface.h"
#include "app/shell/TestObj.h"
#include "app/tools/BasicTool.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/TextManager.h"
#include "app/utils/MT_ChunksWriter.h"
#include "comms/core/cFile.h"
#include "comms/core/cHookRegistry.h"
#include "comms/core/cIO.h"
#include "comms/image/cCodecBmp.h"
#include "comms/image/cImage.h"
#include "comms/main/cMacMain.h"
#include "comms/platform/cLog.h"
#include "comms/render/cRender.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

bool DontSave = false;
bool ExitState = false;

namespace {

bool SaveIntoFile(const char *Path) { return PMS.SaveMesh(Path); }
bool LoadFromFile(const char *Path) { return PMS.LoadMesh(Path); }
int ModalBox(const char *Text, const char *Caption, ClassArray<_str> &Buttons, unsigned Icon) {
    return ShowModalMessageBox(Text, Caption, Buttons, Icon, nullptr, nullptr, nullptr, 0);
}
bool NoSaveCommand() { return false; }
bool NoOfflineRender() { return false; }
void NoPensToSave() {}
// Read by AutoBackup as well, so the guard holds even before the program installs its own.
bool LoadingBackup = false;
void KeepOwnFlag(bool) {}

bool BackupOffered = false;

bool CanReadFile(const char *Path) {
    FILE *File = std::fopen(Path, "rb");
    if (File == nullptr) {
        return false;
    }
    std::fclose(File);
    return true;
}

} // namespace

#define PELM_AUTOSAVE_ENTRIES(X, T)                                                                \
    X(T, SaveScene, SaveIntoFile, Seam)                                                            \
    X(T, LoadScene, LoadFromFile, Seam)                                                            \
    X(T, Ask, ModalBox, Seam)                                                                      \
    X(T, SaveCommand, NoSaveCommand, Hook)                                                         \
    X(T, InRender, NoOfflineRender, Hook)                                                          \
    X(T, SaveAllPensInfo, NoPensToSave, Hook)                                                      \
    X(T, SetIgnoreCrash, KeepOwnFlag, Hook)
PELM_HOOK_TABLE(cAutosave_Services, PELM_AUTOSAVE_ENTRIES)

const char *AutosavePath(const char *Name, char *Buffer, size_t Size) {
    const comms::cStr Path = comms::cIO::EnsureAbsolutePath(GetSafeUserFolder(Name));
    std::snprintf(Buffer, Size, "%s", Path.ToCharPtr());
    return Buffer;
}

namespace {
// The scene writer takes the file it writes as the scene's own file: it becomes the target of
// Save, enters the recent list and clears the changed state. A timed copy is none of these, or
// Save would write into the autosave and a quit after it would not ask to save the work.
bool SaveAutosaveCopy(const char *Path) {
    const comms::cStr SavedFile = LastSavedPMBFile;
    const bool Changed = UndoMaster::Changed;
    std::vector<std::string> Recent;
    for (int i = 0; i < AppOptions::RecentFiles.Count(); i++) {
        Recent.push_back(AppOptions::RecentFiles[i] != nullptr ? AppOptions::RecentFiles[i]->cpchar() : "");
    }
    bool Saved;
    {
        FileCommandGuard Busy;
        Saved = cAutosave_Services::SaveScene(Path);
    }
    LastSavedPMBFile = SavedFile;
    UndoMaster::Changed = Changed;
    bool Same = AppOptions::RecentFiles.Count() == int(Recent.size());
    for (int i = 0; Same && i < AppOptions::RecentFiles.Count(); i++) {
        Same = AppOptions::RecentFiles[i] != nullptr && Recent[size_t(i)] == AppOptions::RecentFiles[i]->cpchar();
    }
    if (!Same) {
        AppOptions::RecentFiles.DeleteAll();
        for (const std::string &Entry : Recent) {
            AppOptions::RecentFiles.Add(new _str(Entry.c_str()));
        }
    }
    return Saved;
}
} // namespace

void AutosaveStep() {
    // The timer restarts itself while there is nothing unsaved, and is due only with changes.
    if (!AppOptions::CheckAutosave()) {
        return;
    }
    if (AppOptions::NumAutosaves < 1) {
        AppOptions::NumAutosaves = 1;
    }
    // The previous autosave may still be with the background writer: it lands before it moves.
    MT_ChunksWriter::EndAll();
    char Name[64], Source[1024], Target[1024];
    for (int n = AppOptions::NumAutosaves - 1; n >= 1; n--) {
        if (n > 1) {
            std::snprintf(Name, sizeof Name, "UserData/autosave%d.pmb", n - 1);
        } else {
            std::snprintf(Name, sizeof Name, "UserData/autosave.pmb");
        }
        AutosavePath(Name, Source, sizeof Source);
        std::snprintf(Name, sizeof Name, "UserData/autosave%d.pmb", n);
        AutosavePath(Name, Target, sizeof Target);
        // A missing source leaves the older target where it is.
        if (!CanReadFile(Source)) {
            continue;
        }
        comms::cIO::SetFilePermissions(Source);
        comms::cIO::RemoveFile(Target);
        if (std::rename(Source, Target) != 0) {
            comms::cLog::Warning("The autosave \"%s\" could not be renamed to \"%s\"", Source, Target);
        }
        comms::cIO::SetFilePermissions(Target);
    }
    AutosavePath("UserData/autosave.pmb", Target, sizeof Target);
    if (!SaveAutosaveCopy(Target)) {
        comms::cLog::Warning("The autosave \"%s\" could not be written", Target);
    }
}

void TestAutoBackup() {
    if (BackupOffered) {
        return;
    }
    BackupOffered = true;
    char Path[1024];
    AutosavePath("UserData/AutoBackupOnCrash.pmb", Path, sizeof Path);
    if (!CanReadFile(Path)) {
        return;
    }
    ClassArray<_str> Buttons;
    for (const char *Key : {"Load", "Delete", "Skip"}) {
        Buttons.Add(new _str(TextManager::GetText(Key)));
    }
    const int Answer = cAutosave_Services::Ask(TextManager::GetText("PrevBackupFound"),
                                               TextManager::GetText("AutoBackup"), Buttons, 0);
    if (Answer == 1) {
        FileCommandGuard Busy;
        LoadingBackup = true;
        cAutosave_Services::SetIgnoreCrash(true);
        const bool Loaded = cAutosave_Services::LoadScene(Path);
        cAutosave_Services::SetIgnoreCrash(false);
        LoadingBackup = false;
        // The backup may be the only copy of the work: it goes only once it is in the scene.
        if (Loaded) {
            comms::cIO::RemoveFile(Path);
            TestObj_HintFollowsLoad();
        } else {
            comms::cLog::Warning("The crash backup \"%s\" could not be loaded; it is kept and offered again", Path);
        }
    } else if (Answer == 2) {
        comms::cIO::RemoveFile(Path);
    }
}

void TestAutoBackup_Restart() { BackupOffered = false; }

void AutoBackup() {
    if (LoadingBackup || !UndoMaster::SomeChanged()) {
        return;
    }
    // From the writer's own thread the wait would never end; elsewhere the crash handler's
    // alarm bounds it. Every chunk of the backup is then written by this thread.
    MT_ChunksWriter::EndAll();
    MT_ChunksWriter::SkipMode = true;
    char Path[1024];
    AutosavePath("UserData/AutoBackupOnCrash.pmb", Path, sizeof Path);
    // The writer saves under a temporary name and renames it at the end, so a backup cut
    // short never takes the final name.
    FileCommandGuard Busy;
    if (!cAutosave_Services::SaveScene(Path)) {
        comms::cLog::Warning("The crash backup \"%s\" could not be written", Path);
    }
    MT_ChunksWriter::EndAll();
}

void OnCrash() {
    cAutosave_Services::SaveAllPensInfo();
    AppOpt.Write(true);
}

namespace {
bool CancelQuit() {
    ExitState = false;
    return true;
}
} // namespace

bool onexit() {
    MT_ChunksWriter::EndAll();
    if (cAutosave_Services::InRender()) {
        return CancelQuit();
    }
    for (int i = 0; i < BasicTool::Tools.Count(); i++) {
        if (BasicTool::Tools[i] != nullptr) {
            BasicTool::Tools[i]->OnExit();
        }
    }
    ExitState = true;
    cAutosave_Services::SaveAllPensInfo();
    if (!UndoMaster::SomeChanged()) {
        DontSave = true;
        IsInExitState = true;
        return false;
    }
    const int Answer = cAutosave_Services::Ask(TextManager::GetText("WANT_TO_SAVE"), TextManager::GetText("EXIT_PROGRAM"),
                                               StdButtons::SaveExitCancel(), 2);
    if (Answer == 2) {
        UndoMaster::RemoveAllFromDisk();
        DontSave = true;
        IsInExitState = true;
        return false;
    }
    if (Answer == 1) {
        if (!cAutosave_Services::SaveCommand()) {
            return CancelQuit();
        }
        UndoMaster::RemoveAllFromDisk();
        DontSave = true;
        return false;
    }
    return CancelQuit();
}

bool PenInterface::ExitProgram() {
    if (onexit()) {
        return true;
    }
    // Ending at the next tick would skip the shutdown and the options written by it.
    IsInExitState = false;
    comms::cMain_Quit();
    return false;
}

void SaveSettingsOnExit() { AppOpt.Write(true); }

void PrepareScreenShotFile(char *Buffer, size_t Size) {
    char Name[64];
    for (int k = 0; k <= 9998; k++) {
        std::snprintf(Name, sizeof Name, "ScreenShots/Screen%.4d.bmp", k);
        AutosavePath(Name, Buffer, Size);
        if (k == 0) {
            comms::cIO::CreatePath(Buffer);
        }
        if (!CanReadFile(Buffer)) {
            return;
        }
    }
}

bool ScreenShot() {
    char Path[1024];
    PrepareScreenShotFile(Path, sizeof Path);
    comms::cImage Shot;
    if (!comms::cRender::ScreenShot(&Shot)) {
        comms::cLog::Warning("Screenshot: the frame could not be read");
        return false;
    }
    comms::cFile File;
    comms::cCodecBmp Codec;
    if (!Codec.Encode(Shot, &File)) {
        comms::cLog::Warning("Screenshot: the frame could not be encoded");
        return false;
    }
    // Replaced through a fresh temporary beside it, so a full disk leaves no broken bitmap
    // under the name.
    if (!comms::cIO::SaveFile(Path, File, false, true)) {
        comms::cLog::Warning("Screenshot: \"%s\" could not be written", Path);
        return false;
    }
    return true;
}

void RemainingTimeText(int ElapsedMs, int Minutes, char *Buffer, size_t Size) {
    const char *Text = TextManager::GetText("PERFORM_AUTOSAVE");
    if (ElapsedMs <= 500) {
        std::snprintf(Buffer, Size, "%s", Text);
        return;
    }
    int Left = Minutes * 60 - ElapsedMs / 1000;
    if (Left < 0) {
        Left = 0;
    }
    std::snprintf(Buffer, Size, "%s [%d:%.02d]", Text, Left / 60, Left % 60);
}

void PenInterface::PrintRemainingTime() {
    auto *Line = dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget);
    if (Line == nullptr) {
        return;
    }
    char Text[256];
    RemainingTimeText(OptionServices::NowMs() - AppOptions::LastAutosaveTime, AppOptions::AutosaveTime, Text,
                      sizeof Text);
    Line->Text.Assign(Text);
}

void Startup_InstallSteps() {
    // A program started again in the same process reads its command line and asks again.
    ParseCommandLine_Restart();
    TestAutoBackup_Restart();
    ShellSteps::InitClassList = InitClassList;
    ShellSteps::TestAutoBackup = TestAutoBackup;
    ShellSteps::AutosaveStep = AutosaveStep;
    ShellSteps::ParseCommandLine = ParseCommandLine;
    ShellSteps::PrepareScreenShotFile = [] { ScreenShot(); };
}
