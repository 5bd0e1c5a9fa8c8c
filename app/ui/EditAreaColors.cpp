#include "app/ui/EditAreaColors.h"

namespace {
uint32_t DefaultArea() { return 0xFF2B2B2Bu; }
uint32_t DefaultAreaHighlight() { return 0xFF3F3F3Fu; }
} // namespace

uint32_t (*EditAreaColors::EditAreaColor)() = DefaultArea;
uint32_t (*EditAreaColors::EditAreaBorderHighlightColor)() = DefaultAreaHighlight;
