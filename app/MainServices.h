// The services of other subsystems that the application hooks and the frame call. Each is a
// function pointer whose default does the least that keeps the program running; the
// subsystem that provides the service installs its function at start-up. Defaults:
// everything does nothing, except
//   OnExit            answers false (the program may end),
//   OnDownload        answers true (go on),
//   CreateFreeViewer  makes a plain engine viewer the render facade's viewer,
//   RenderBackground  clears the colour buffer to the default clear colour, grey 0.63.
//   DrawGrid          draws the ground grid with its default arguments.
//   SaveImage         encodes through the registered image codecs.
//
// Main thread only, like the hooks; AutoBackup runs from the crash handler.
#pragma once

namespace comms {
class cImage;
class cViewer;
} // namespace comms

struct cMain_Services {
    // Pre-init: the class explorer, the settings object bound to "Xmls/Settings.xml" and its
    // widget on layer 4.
    static void (*InitSettings)();
    static void (*InitWinCodes)();
    static void (*InitAllTools)();
    // The free viewer on widget layer 2, made the render facade's viewer.
    static void (*CreateFreeViewer)();
    static void (*InitTheme)();
    static void (*RegisterInterfaceWidget)();
    static void (*InitShaders)();

    // The settings' ShowGrid and Wireframe members.
    static bool (*ShowGrid)();
    static bool (*Wireframe)();
    static void (*DrawGrid)();

    // The frame, in its order of calls.
    static void (*GlobalProcessWidgets)();
    static void (*InputAcquire)();
    static void (*RenderBackground)();
    static void (*HandleInputEvents)();
    static void (*RenderWidgets)(int Layer);
    static void (*SetupVPTM)();
    static void (*ProcessNavy)();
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
};

// Set while a backup is being loaded: a crash then writes no backup.
extern bool IgnoreCrash;
