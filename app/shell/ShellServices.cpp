/*
 * Defines the default behaviour behind the shell's service pointers and lists which default
 * belongs to which pointer. The defaults are shared by signature: one empty function serves many
 * commands, and those that return a value report that nothing was chosen, saved or found. Callers
 * can therefore call through a pointer without testing it for null, but must accept these negative
 * answers. An installer later overwrites a pointer, and ResetAll brings the default back.
 */
#include "app/shell/ShellServices.h"

#include "comms/core/cHookRegistry.h"

namespace {
void Nothing() {}
void KeepButton(int, bool) {}
// Returns false, as a cancelled dialog would, and leaves the folder as it was, so callers must not
// read a choice from it.
bool NoDialog(BasicFileDialog &, DString &) { return false; }
bool NoPath(comms::cStr &) { return false; }
// Reports that the mesh was not saved, so a caller that saves before discarding data does not
// mistake the default for success.
bool NotSaved() { return false; }
// Serves each command with a single int, whether that is an import mode, a merge flag or an axis.
void NoMode(int) {}
void NoPanel(BaseWidget *) {}
void NoFlag(bool) {}
// The slot is left as it was, so the texture id it held survives.
bool NoTexture(int *) { return false; }
// Callers of NaviScheme must test for null before they use the scheme.
BaseClass *NoScheme() { return nullptr; }
} // namespace

// Each row pairs a pointer of cShell_Services with its default. A pointer added to the header
// needs a row here, with a default of the same parameters and return type.
#define PELM_SHELL_ENTRIES(X, T)                                                                   \
    X(T, ProcessExternalFiles, Nothing, Hook)                                                      \
    X(T, EnableChannelInterface, KeepButton, Hook)                                                 \
    X(T, DrawLayersInterface, Nothing, Hook)                                                       \
    X(T, ShowFileDialog, NoDialog, Hook)                                                           \
    X(T, LoadObjectDialog, NoPath, Hook)                                                           \
    X(T, SaveObjectDialog, NoPath, Hook)                                                           \
    X(T, SaveMesh, NotSaved, Hook)                                                                 \
    X(T, FastSaveMesh, Nothing, Hook)                                                              \
    X(T, SaveMeshIncrementally, Nothing, Hook)                                                     \
    X(T, ClearScene, Nothing, Hook)                                                                \
    X(T, OpenMesh, Nothing, Hook)                                                                  \
    X(T, OpenElement, Nothing, Hook)                                                               \
    X(T, OpenObj, NoMode, Hook)                                                                    \
    X(T, OpenDPObj, NoMode, Hook)                                                                  \
    X(T, OpenRefObj, NoMode, Hook)                                                                 \
    X(T, OpenUV, Nothing, Hook)                                                                    \
    X(T, ApplyHPMesh, Nothing, Hook)                                                               \
    X(T, SetupSubpatches, Nothing, Hook)                                                           \
    X(T, ProcessParamVariation, Nothing, Hook)                                                     \
    X(T, AutoShift, NoPanel, Hook)                                                                 \
    X(T, SetFeezeView, NoFlag, Hook)                                                               \
    X(T, TestLayoutStoring, Nothing, Hook)                                                         \
    X(T, ConnectorProcess, Nothing, Hook)                                                          \
    X(T, ProcessMCAutomate, Nothing, Hook)                                                         \
    X(T, SelectTexture, NoTexture, Hook)                                                           \
    X(T, SelectRefImage, NoMode, Hook)                                                             \
    X(T, ActivateRefImages, Nothing, Hook)                                                         \
    X(T, NaviScheme, NoScheme, Hook)                                                               \
    X(T, ResetNaviKeyStage, Nothing, Hook)
PELM_HOOK_TABLE(cShell_Services, PELM_SHELL_ENTRIES)

