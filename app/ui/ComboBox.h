// ComboBox: a drop-down list that shows the chosen line in a box with an arrow and writes the
// choice into a bound integer: the line's index, or with an enumeration the value of the
// entry behind the line (line i for entry i, own entries first, then the computed ones).
// Every frame the box follows the bound integer, so a value set from outside shows on the
// next frame; a value the enumeration lacks leaves the shown line as it is. A choice runs the
// box's value-changed callbacks (WN_ValueChanged). The list is the text menu's frame; Head,
// the shown line, is a child owned by the tree. Main thread only.
#pragma once

#include "app/ui/TextMenu.h"

class Enumerator;

class ComboBox : public TextMenu {
public:
    ComboBox();
    PELM_CLASS_BASICS(ComboBox)
    void reset_class(void *Data) override;
    bool CheckDirectCasting() override { return true; }

    // The defaults below; makes Head and sets up the inherited menu as a list below the box.
    void Init();
    // A line (translated as the menu's lines are) that chooses its index among the visible
    // lines; a text shown with a leading "[" is a hidden line. Null when memory ran out.
    BaseWidget *AddLine(const char *Text, const char *Hint);
    // Callback of a line: chooses it unless SelectableCount forbids; closes the list and
    // notifies in every case; answers true.
    bool OnClick(intptr_t Index);
    // Draw callback of the box.
    bool OnDraw();
    // The visible text lines of the list.
    int GetElmCount();
    // Removes every line and the list's scroller.
    void ClearElements();

    TextWidget *Head = nullptr;
    int Selected = 0;
    // Not owned.
    Enumerator *Enum = nullptr;
    // Not owned; null: the choice is only kept in Selected.
    int *Value = nullptr;
    int Font = 12;
    // Lines at or beyond this index cannot be chosen; -1: all can.
    int SelectableCount = -1;
    // When not empty, the box always shows this text.
    _str FixedText;

private:
    // The value behind line Index.
    int ValueAt(int Index);
};
