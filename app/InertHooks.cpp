/*
 * Each call queries the registry afresh, so the list and the count reflect the moment of the call.
 * The logger takes its choice of detail as an argument and does not read the flag itself.
 */
#include "app/InertHooks.h"

#include "comms/core/cHookRegistry.h"
#include "comms/platform/cLog.h"

bool cMain_ListInertHooks = false;

std::vector<std::string> cMain_InertHooks() {
    std::vector<std::string> Names;
    for (const comms::cHookEntry *e : comms::cHookRegistry::Inert(comms::HookKind::Hook)) {
        Names.push_back(comms::cHookRegistry::Name(*e));
    }
    return Names;
}

void cMain_LogInertHooks(bool Each) {
    const std::vector<std::string> Names = cMain_InertHooks();
    comms::cLog::Message("%d hook entries hold their inert default", int(Names.size()));
    if (Each) {
        for (const std::string &Name : Names) {
            comms::cLog::Message("  inert hook: %s", Name.c_str());
        }
    }
}
