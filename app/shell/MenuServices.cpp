/*
 * Keeps one function pointer per menu command and runs it by its enum value. The enum, the names
 * and the default bodies expand from the same macro lists in the same order, so one index means
 * the same command in all three. A static object registers each slot with the hook registry under
 * its command's name before the program's main code uses it. Run then calls whatever body is
 * installed, and ResetAll puts the defaults back.
 */
#include "app/shell/MenuServices.h"

#include "comms/core/cHookRegistry.h"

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

#define PELM_MENU_ENTRIES(X, T)                                                                        \
    X(T, HasRetopoData, NoRetopoData, Hook)                                                        \
    X(T, ListAppLinks, NoLinks, Hook)                                                              \
    X(T, CreateSeparateSlider, NoSlider, Hook)
PELM_HOOK_ENTRIES(cMenu_Services, PELM_MENU_ENTRIES)

cMenu_Services::Body cMenu_Services::Commands[int(MenuCommand::Count)] = {
#define PELM_MENU_DEFAULT(Name) NoCommand,
    PELM_MENU_COMMANDS0(PELM_MENU_DEFAULT) PELM_MENU_COMMANDS1(PELM_MENU_DEFAULT) PELM_MENU_OTHERS(PELM_MENU_DEFAULT)
#undef PELM_MENU_DEFAULT
};

namespace {
// Each command's body is an entry of its own, named after the command.
struct CommandRows {
    comms::cHookEntry Rows[int(MenuCommand::Count)];
    CommandRows() {
        for (int i = 0; i < int(MenuCommand::Count); i++) {
            // The entry holds the slot's address, so the registry refers to the live pointer that
            // Run reads.
            Rows[i] = comms::hookreg::Make("cMenu_Services", Names[i], comms::HookKind::Hook,
                                           &cMenu_Services::Commands[i], NoCommand);
        }
        comms::cHookRegistry::Add("cMenu_Services", Rows, int(MenuCommand::Count), &cMenu_Services::ResetAll);
    }
};
const CommandRows s_CommandRows;
} // namespace

bool cMenu_Services::Run(MenuCommand Command, intptr_t a, intptr_t b) {
    const int i = int(Command);
    // The range is tested before the table is indexed, and a slot set to null answers false like
    // the default body.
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
    PELM_HOOK_RESET(cMenu_Services, PELM_MENU_ENTRIES)
}
