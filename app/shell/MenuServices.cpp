#include "app/shell/MenuServices.h"

namespace {
bool NoCommand(intptr_t, intptr_t) { return false; }
bool NoRetopoData() { return false; }
void NoLinks(ClassArray<_str> &) {}
BaseWidget *NoSlider(const char *, float *, float, float, float) { return nullptr; }

const char *const Names[] = {
#define PELM_MENU_NAME(Name) #Name,
    PELM_MENU_COMMANDS0(PELM_MENU_NAME) PELM_MENU_COMMANDS1(PELM_MENU_NAME) PELM_MENU_OTHERS(PELM_MENU_NAME)
#undef PELM_MENU_NAME
};
static_assert(sizeof(Names) / sizeof(Names[0]) == size_t(MenuCommand::Count), "one name per command");
} // namespace

// Null entries are the inert default: Run answers false for them.
cMenu_Services::Body cMenu_Services::Commands[int(MenuCommand::Count)] = {};
bool (*cMenu_Services::HasRetopoData)() = NoRetopoData;
void (*cMenu_Services::ListAppLinks)(ClassArray<_str> &) = NoLinks;
BaseWidget *(*cMenu_Services::CreateSeparateSlider)(const char *, float *, float, float, float) = NoSlider;

bool cMenu_Services::Run(MenuCommand Command, intptr_t a, intptr_t b) {
    const int i = int(Command);
    if (i < 0 || i >= int(MenuCommand::Count) || Commands[i] == nullptr) {
        return false;
    }
    return Commands[i](a, b);
}

const char *cMenu_Services::Name(MenuCommand Command) {
    const int i = int(Command);
    return i >= 0 && i < int(MenuCommand::Count) ? Names[i] : "";
}

void cMenu_Services::ResetAll() {
    for (Body &b : Commands) {
        b = NoCommand;
    }
    HasRetopoData = NoRetopoData;
    ListAppLinks = NoLinks;
    CreateSeparateSlider = NoSlider;
}
