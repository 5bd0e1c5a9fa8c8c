/*
 * Gives the interface's shared pointers and view settings their storage and start values, and
 * builds the callback object on demand.
 */
#include "app/shell/PenInterface.h"

#include <mutex>

// Constant initialisers: these values are in place before any static constructor runs.
BaseWidget *PenInterface::Root = nullptr;
BaseWidget *PenInterface::WholeScreen = nullptr;
DockSpace *PenInterface::RootDock = nullptr;
BaseWidget *PenInterface::Toolset = nullptr;
BaseWidget *PenInterface::ToolPanel = nullptr;
BaseWidget *PenInterface::ConditionsPreview = nullptr;
BaseWidget *PenInterface::GridNavy = nullptr;
bool PenInterface::NeedRecreate = false;
bool PenInterface::isOrthoCamera = false;
int PenInterface::ShadeMode = 0;
bool PenInterface::DisplaceObject = false;
bool PenInterface::DrawWireframe = false;
int PenInterface::MtlNavyType = 0;
int PenInterface::TextureFiltering = 1;

PenInterface *PenInterface::instance() {
    static std::once_flag Once;
    static PenInterface *Single = nullptr;
    // Late callers block here until the object exists; the lambda may use the private constructor
    // because it sits inside a member.
    std::call_once(Once, [] { Single = new PenInterface; });
    return Single;
}
