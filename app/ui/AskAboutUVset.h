// The question which UV set an imported mesh keeps: its current one or the original one.
// The box shows a uv_set_class, whose "UV_SOURCE" member the user picks from the list
// "UV_SOURCE_ENUM" ("UV_CURRENT" 0, "UV_ORIGINAL" 1). Main thread only.
#pragma once

#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"

#include <cstdint>

class BaseWidget;

class uv_set_class : public BaseClass {
public:
    PELM_CLASS_BASICS(uv_set_class)
    bool CheckDirectCasting() override { return true; }
    // Registers "UV_SOURCE" once, an index into "UV_SOURCE_ENUM" (made when missing).
    void RegisterMembers() override;

    int32_t UV_SOURCE = 0;
};

// The modal message box, installed by the message boxes: message, caption, buttons, type, the
// object whose members the box lets the user edit (may be null), an extra widget (may be
// null), a function called once a frame with an int (may be null) and an unused number.
// Answers the pressed button counted from 1, 0 when the program is ending. The default shows
// nothing and answers 2, as if the second button (Cancel) was pressed.
struct UvSetHooks {
    static int (*ShowModalMessageBox)(const char *Message, const char *Caption, ClassArray<_str> &Buttons,
                                      unsigned int Type, BaseClass *Object, BaseWidget *Extra, void (*EachFrame)(int),
                                      int Unused);
    // Puts ShowModalMessageBox back to its default.
    static void ResetAll();
};

// Asks with OK and Cancel, "UV_ORIGINAL" chosen at first. -1 for Cancel and for "UV_CURRENT",
// 0 for "UV_ORIGINAL".
int AskAboutUVset();
