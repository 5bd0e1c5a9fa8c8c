#include "app/reflection/WBaseCallback.h"
#include "comms/core/cHookRegistry.h"

namespace {
bool NoWidget(BaseWidget *) { return false; }
int NoKey() { return 0; }
bool Released() { return false; }
} // namespace

#define PELM_WIDGET_CALLBACK_HOOKS_ENTRIES(X, T) \
    X(T, IsSubWidgetOfCurrent, NoWidget, Hook)   \
    X(T, LastKey, NoKey, Hook)                   \
    X(T, Ctrl, Released, Hook)                   \
    X(T, Alt, Released, Hook)                    \
    X(T, Shift, Released, Hook)
PELM_HOOK_TABLE(WidgetCallbackHooks, PELM_WIDGET_CALLBACK_HOOKS_ENTRIES)

std_OnePoolType &GetWpcPool() {
    // Never destroyed: widgets may release callbacks during static destruction.
    static std_OnePoolType *Pool = new std_OnePoolType;
    return *Pool;
}

std_OnePoolType &wpc_Pool = GetWpcPool();

void InitWpcPool() {
    // Every instance has the layout of this one (asserted where the blocks are taken).
    static const bool Sized = (GetWpcPool().SetQuantSize(int(sizeof(wpcallback<BaseClass>))), true);
    (void)Sized;
}
