// Keeping the user's work across timed saves, crashes and quitting: the rotating autosave
// files, the crash backup and the question at the next start, the quit dialog, the options
// written at the end, the screenshot names and the autosave line's remaining time.
//
// Main thread only, except AutoBackup (the crash handler's thread, in signal context).
#pragma once

#include <cstddef>

template <class T> class ClassArray;
class _str;

// The user decided at exit: the crash-time save question is skipped.
extern bool DontSave;
// Quitting is under way; cleared whenever it is cancelled. The offline renderers stop on it.
extern bool ExitState;

// What the autosave, backup and quit steps call of the layers around them. Defaults: the
// paint mesh's own load and save (the scene writer: a temporary file renamed over the target),
// the modal message box, no Save command (a quit asking to save stays cancelled until the
// File menu installs its own), no offline render, no pens to save, and IgnoreCrash kept only
// by the shell. Tests install recording ones.
struct cAutosave_Services {
    static bool (*SaveScene)(const char *Path);
    static bool (*LoadScene)(const char *Path);
    static int (*Ask)(const char *Text, const char *Caption, ClassArray<_str> &Buttons, unsigned Icon);
    // The File menu's Save; false when nothing was saved (failed or cancelled).
    static bool (*SaveCommand)();
    static bool (*InRender)();
    static void (*SaveAllPensInfo)();
    // Mirrors the crash handler's IgnoreCrash.
    static void (*SetIgnoreCrash)(bool Ignore);
    static void ResetAll();
};

// The absolute path of Name under the user folder ("UserData/autosave.pmb", ...).
const char *AutosavePath(const char *Name, char *Buffer, size_t Size);

// The autosave step of the frame: when the options' timer says one is due, shifts the older
// autosaves by one and saves the scene as "UserData/autosave.pmb".
void AutosaveStep();
// Offers the crash backup, once a process; it is removed only after it was loaded.
void TestAutoBackup();
// Writes the crash backup when there are unsaved changes; from the crash handler.
void AutoBackup();
// Saves the pens and the options; before the crash-time save question.
void OnCrash();
// The quit dialog: false when the program may end, true when quitting is cancelled.
bool onexit();
// Writes the options at the end of a normal shutdown.
void SaveSettingsOnExit();
// The first free "ScreenShots/Screen%.4d.bmp" (0000 to 9998), its folder made.
void PrepareScreenShotFile(char *Buffer, size_t Size);
// Writes the window's frame as a bitmap under the next free screenshot name; false (logged)
// when it could not be read or written.
bool ScreenShot();
// The autosave line: "PERFORM_AUTOSAVE" within 0.5 s of the last autosave, else that text and
// the minutes and seconds left of AutosaveTime minutes, never below 0:00.
void RemainingTimeText(int ElapsedMs, int Minutes, char *Buffer, size_t Size);

// The first call of TestAutoBackup asks again (a program restarted in the same process).
void TestAutoBackup_Restart();
// Installs the shell's start-up, autosave and exit steps into the frame's step table.
void Startup_InstallSteps();
