// The services of other subsystems that the application hooks and the frame call. Each is a
// function pointer whose default does the least that keeps the program running; the
// subsystem that provides the service installs its function at start-up. Defaults:
// everything does nothing, except
//   OnExit            answers false (the program may end),
//   OnDownload        answers true (go on),
//   RenderBackground  clears the colour buffer to the default clear colour, grey 0.63.
//   DrawGrid          draws the ground grid with its default arguments.
//   SaveImage         encodes through the registered image codecs.
//
// Main thread only, like the hooks; AutoBackup runs from the crash handler.
#pragma once

namespace comms {
class cImage;
} // namespace comms

struct cMain_Services {
    // The start-up's registration of every tool.
    static void (*InitAllTools)();

    // The settings' ShowGrid member.
    static bool (*ShowGrid)();
    static void (*DrawGrid)();

    // The frame, in its order of calls.
    static void (*RenderBackground)();
    static void (*RenderWidgets)(int Layer);
    static void (*TestObj)();

    // False: the program may end; true: the user cancelled.
    static bool (*OnExit)();
    static void (*AutoBackup)();
    static void (*SaveSettingsOnExit)();
    static void (*Interface_OnUrl)(const char *Text);
    static bool (*Interface_OnDownload)(int Bytes);
    static void (*Widgets_OnDropFile)(const char *Path);
    // Saves an image through the codec of the name's extension and the file sources; false
    // when no codec serves it or the save fails.
    static bool (*SaveImage)(const char *Path, const comms::cImage &Image);

    // Puts every default back.
    static void ResetAll();
};

// Set while a backup is being loaded: a crash then writes no backup.
extern bool IgnoreCrash;
