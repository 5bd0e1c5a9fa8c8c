/*
 * Provides the defaults behind cInterface_Services, a set of replaceable function slots through
 * which code calls the interface without depending on the code that implements it. One table pairs
 * each slot with its default and is expanded twice, once for the slots' definitions and once for
 * the reset. Most defaults do nothing or report the event as not handled, so a slot can be called
 * before an installer such as Hotkeys_InstallHooks has assigned it. The unit slots are different:
 * their defaults work, and share one stored value.
 */
#include "app/shell/InterfaceServices.h"

#include <cstdio>
#include "app/shell/PenInterface.h"
#include "comms/core/cHookRegistry.h"

namespace {
void Inert() {}
// Writes nothing through the pointer, so a caller that reads it afterwards must have set it
// beforehand.
void NoSlot(BaseWidget **, const char *, const char *) {}
// Leaves the int reference as the caller set it.
void NoMenuAt(BaseWidget *, int &) {}
void NoX(int) {}
void NoWidget(BaseWidget *) {}
// False tells the caller that nothing consumed the event. The variants below differ only in the
// arguments their slots take.
bool NotHandled() { return false; }
bool NotHandled1(int) { return false; }
bool NotHandled3(int, int, int) { return false; }
void NoThumbnail(void *, int, int, int, int) {}
// Formats with a fixed number of decimals, so 1.5 at precision 2 gives "1.50". Text too long for
// Size is cut but still terminated; a null buffer or a size of zero or less is left untouched.
void PlainNumber(float Value, int Precision, char *Out, int Size) {
    if (Out != nullptr && Size > 0) {
        std::snprintf(Out, size_t(Size), "%.*f", Precision, double(Value));
    }
}
// Shared by the two functions below. A replacement for just one of the two unit slots would break
// the pairing, since the other would still use this variable.
int KeptUnit = 0;
int GetKeptUnit() { return KeptUnit; }
void SetKeptUnit(int Unit) { KeptUnit = Unit; }
} // namespace

// Each row gives the slot, its default and a kind. The default's signature has to match the slot's
// type, which is why there are several do-nothing functions. A new slot needs a row here to take
// part in both expansions.
#define PELM_INTERFACE_ENTRIES(X, T)                                                               \
    X(T, TestFileAccess, Inert, Hook)                                                              \
    X(T, CreateTexPreview, NoSlot, Hook)                                                           \
    X(T, CreatePresets, Inert, Hook)                                                               \
    X(T, CreateNavyBar, Inert, Hook)                                                               \
    X(T, CreatePalette, Inert, Hook)                                                               \
    X(T, CreateMtlOpacityControl, Inert, Hook)                                                     \
    X(T, CreateStripMenu, NoMenuAt, Hook)                                                          \
    X(T, CreateMasksMenu, NoMenuAt, Hook)                                                          \
    X(T, CreateMtlList, Inert, Hook)                                                               \
    X(T, CreateConditionsPreview, Inert, Hook)                                                     \
    X(T, ClearConditionsPreview, Inert, Hook)                                                      \
    X(T, CreatePicker, Inert, Hook)                                                                \
    X(T, CreateGridNavigator, Inert, Hook)                                                         \
    X(T, CalcLeftToolsetWidth, Inert, Hook)                                                        \
    X(T, CreateToolsBackground, NoX, Hook)                                                         \
    X(T, CreateToolsPanel, NoWidget, Hook)                                                         \
    X(T, RestoreLayout, Inert, Hook)                                                               \
    X(T, CreateThumbnails, Inert, Hook)                                                            \
    X(T, FillTopMenu, PenInterface::FillTopMenu, Seam)                                             \
    X(T, CreateLayersInterface, Inert, Hook)                                                       \
    X(T, AddToolsetDependencyParams, Inert, Hook)                                                  \
    X(T, OnDropRef, NotHandled, Hook)                                                              \
    X(T, OnDropReference, NotHandled, Hook)                                                        \
    X(T, ToggleChannel, NotHandled1, Hook)                                                         \
    X(T, PreventInterfacePaining, NotHandled, Hook)                                                \
    X(T, ControlInvLayerWarning, NotHandled, Hook)                                                 \
    X(T, OnHotkey, NotHandled, Hook)                                                               \
    X(T, OnHotkeyDefinition, NotHandled1, Hook)                                                    \
    X(T, DoComm, NotHandled3, Hook)                                                                \
    X(T, DrawFullPenThumbnail, NoThumbnail, Hook)                                                  \
    X(T, PrintUnit, PlainNumber, Seam)                                                             \
    X(T, GetDstUnit, GetKeptUnit, Seam)                                                            \
    X(T, SetDstUnit, SetKeptUnit, Seam)
PELM_HOOK_ENTRIES(cInterface_Services, PELM_INTERFACE_ENTRIES)

void cInterface_Services::ResetAll() {
    // Uses the same table as the definitions, so the two lists cannot drift apart. KeptUnit is
    // cleared separately because it is data behind a default, not a slot in the table.
    PELM_HOOK_RESET(cInterface_Services, PELM_INTERFACE_ENTRIES)
    KeptUnit = 0;
}
