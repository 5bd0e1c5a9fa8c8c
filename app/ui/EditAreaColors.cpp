/*
 * Supplies the default colours of value boxes, two opaque dark greys with the highlight the
 * lighter one, through a single table of hooks.
 */
#include "app/ui/EditAreaColors.h"
#include "comms/core/cHookRegistry.h"

namespace {
uint32_t DefaultArea() { return 0xFF2B2B2Bu; }
uint32_t DefaultAreaHighlight() { return 0xFF3F3F3Fu; }
} // namespace

#define PELM_EDIT_AREA_COLORS_ENTRIES(X, T)                        \
    X(T, EditAreaColor, DefaultArea, Hook)                         \
    X(T, EditAreaBorderHighlightColor, DefaultAreaHighlight, Hook)
PELM_HOOK_TABLE(EditAreaColors, PELM_EDIT_AREA_COLORS_ENTRIES)
