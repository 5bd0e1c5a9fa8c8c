// The start-up duties of the shell: the file named on the command line, opened once in the
// fourth frame that reaches the command-line step, and the registration of the shell's
// reflected classes in the first frame. Main thread only.
#pragma once

#include "comms/core/cStr.h"

// How the command line reaches the scene. Defaults: the platform's joined arguments and the
// paint mesh's own load and import routes; the start screen is not closed (its issue installs
// that). Tests install recording ones.
struct cCommandLine_Services {
    static comms::cStr (*Args)();
    static bool (*LoadScene)(const char *Path);
    static bool (*ImportRefMesh)(const char *Path);
    static bool (*ImportDPMesh)(const char *Path);
    // Import for microvertex painting, with no source mesh.
    static bool (*ImportMVMesh)(const char *Path);
    static void (*CloseThumbnails)();
    static void ResetAll();
};

// Counts four calls down and opens the command line on the fourth; later calls do nothing.
void ParseCommandLine();
// The next call starts the countdown again (a program restarted in the same process).
void ParseCommandLine_Restart();
// Opens what Line names: switches "-mv", "-ref", "-recent", then a path.
void OpenCommandLine(const char *Line);

// Registers the shell's reflected classes, each once.
void InitClassList();
// The class names InitClassList registers, in its order, ended by null.
extern const char *const ShellClassList[];
