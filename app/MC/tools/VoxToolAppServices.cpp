/*
 * Supplies the default behind each function pointer of cVoxToolApp_Services, so the voxel tool can
 * call through them before the program installs its own. Defaults that only perform an action do
 * nothing, while most that hand back a pointer return the address of a private variable here, so a
 * caller reads and writes real storage. The shaders panel differs: it asks the shell for a pop-up
 * window. The table at the end pairs each entry with its default.
 */
#include "app/MC/tools/VoxToolAppServices.h"

#include "app/shell/PenInterface.h"
#include "comms/core/cHookRegistry.h"

namespace {
bool NoCodecs(char *, std::size_t, const char *, const char *) { return true; }
void NoOutline(comms::cImage &, comms::cMeshConatainer &, float, bool) {}
void Nothing() {}
void NoShow(bool) {}
void NoSlot(int) {}
bool PrivateRefVisible[3] = {true, true, true};
// Index 2 gives the third flag; 3 or -1 gives null, for which the tool's panel registers no
// "Visible" entry.
bool *RefVisible(int Index) { return Index >= 0 && Index < 3 ? &PrivateRefVisible[Index] : nullptr; }
// Nothing takes the 3D-text request until a text tool is installed: it stays raised.
bool PrivateText3D = true;
bool *Text3D() { return &PrivateText3D; }
float PrivateTextThickness = 8.0f;
float *TextThickness() { return &PrivateTextThickness; }
BaseWidget *ShadersWindow() {
    return PenInterface::CreatePopUpWindow("Shaders", "Shaders", Rct{100, 100, 200, 300}, true, 40, 3000, 50, 3000,
                                           false, false, true);
}
} // namespace

#define PELM_VOXTOOLAPP_ENTRIES(X, T)                                                                \
    X(T, AddCodecsStringExport, NoCodecs, Hook)                                                      \
    X(T, ConvertPicToPolygones, NoOutline, Hook)                                                     \
    X(T, TestQu2, Nothing, Hook)                                                                     \
    X(T, ShowReferenceImages, NoShow, Hook)                                                          \
    X(T, ShowShaders, Nothing, Hook)                                                                 \
    X(T, CreateShadersPanel, ShadersWindow, Seam)                                                    \
    X(T, ChooseRefImage, NoSlot, Hook)                                                               \
    X(T, CloseRefImage, NoSlot, Hook)                                                                \
    X(T, RefImageVisible, RefVisible, Seam)                                                          \
    X(T, Create3DText, Text3D, Seam)                                                                 \
    X(T, Text3DThickness, TextThickness, Seam)                                                       \
    X(T, ProcessTextTool, Nothing, Hook)
PELM_HOOK_TABLE(cVoxToolApp_Services, PELM_VOXTOOLAPP_ENTRIES)
