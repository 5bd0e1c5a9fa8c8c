#include "app/reflection/WBaseCallback.h"

namespace {
bool NoWidget(BaseWidget *) { return false; }
int NoKey() { return 0; }
bool Released() { return false; }
} // namespace

bool (*WidgetCallbackHooks::IsSubWidgetOfCurrent)(BaseWidget *) = NoWidget;
int (*WidgetCallbackHooks::LastKey)() = NoKey;
bool (*WidgetCallbackHooks::Ctrl)() = Released;
bool (*WidgetCallbackHooks::Alt)() = Released;
bool (*WidgetCallbackHooks::Shift)() = Released;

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
