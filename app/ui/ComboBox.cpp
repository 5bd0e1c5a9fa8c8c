/*
 * Draws a value box with an arrow and keeps its shown line in step with a bound integer. Lines go
 * into the inherited menu's frame, and each carries its index as the argument of its click
 * callback. A click stores the value behind that index, closes the list and notifies the
 * listeners. Drawing goes the other way: it looks up the index for the integer's current value and
 * copies a line's text into the head widget. Init clears the binding, so the integer and the
 * enumeration are set after it.
 */
#include "app/ui/ComboBox.h"

#include "app/render/DrawFrame.h"
#include "app/render/IRenderSystem.h"
#include "app/render/RenderSystem.h"
#include "app/reflection/Enumerator.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/EditAreaColors.h"

#include <algorithm>
#include <cstring>

namespace {
// Destroyed lines can still sit in the frame's list; leaving them out lets the numbering start at
// 0 again after a clear.
bool ShownLine(const BaseWidget *c) {
    return c != nullptr && c->IsVisible() && !c->IsDead() && dynamic_cast<const TextWidget *>(c) != nullptr;
}
} // namespace

ComboBox::ComboBox() { Init(); }

void ComboBox::reset_class(void *Data) {
    ComboBox *c = Target(this, Data);
    // The menu's Init runs first, so that the settings made by the box's own Init stand over it.
    c->TextMenu::Init();
    c->Init();
}

void ComboBox::Init() {
    Value = nullptr;
    Enum = nullptr;
    Selected = 0;
    // On a reset the earlier head is dropped before a new one is made; in the constructor Head is
    // still null.
    if (Head != nullptr) {
        Head->Destroy();
    }
    Head = new TextWidget;
    if (Head != nullptr) {
        Head->KillCallback(WM_LeftDown);
        Head->AddCallback(WM_LeftUp, new wpcallback<BaseWidget>(Head, &BaseWidget::skip_lclick), false);
        AddSubWidget(Head);
        Head->X = X, Head->Y = Y, Head->Width = Width, Head->Height = Height;
    }
    Placement = 3;
    LineAlign = 0;
    ShowHolder = false;
    OpenOnClick = true;
    FillParent = false;
    HoverHighlight = false;
    Font = 12;
    CursorKind = 0;
    SelectableCount = -1;
    // The list may take half the viewport's height, but at least 150: 540 for a height of 1080,
    // 150 for 200. The render system must exist before a combo box is made.
    MaxFrameHeight = std::max(150, int(IRS->GetViewPort().h * 0.5f));
    AddCallback(WM_Draw, new wpcallback<ComboBox>(this, &ComboBox::OnDraw), false);
}

BaseWidget *ComboBox::AddLine(const char *Text, const char *Hint) {
    TextWidget *Line = TextMenu::AddLine(Text, Hint, nullptr);
    if (Line == nullptr) {
        return nullptr;
    }
    // The new line is already in the frame and counts itself, hence n - 1 below. A "[" line is
    // hidden only after the count, so it uses up no number: after "A" and "[B]", "C" gets 1.
    int n = 0;
    for (int i = 0; i < Frame->SubWidgets.Count(); i++) {
        n += ShownLine(Frame->SubWidgets[i]) ? 1 : 0;
    }
    Line->Font = Font;
    Line->AddCallback(WM_LeftDown, new wpcallback<ComboBox>(this, &ComboBox::OnClick, intptr_t(n - 1)), false);
    if (Line->Text.cpchar()[0] == '[') {
        Line->Flags &= ~WidgetVisible;
    }
    return Line;
}

int ComboBox::ValueAt(int Index) {
    if (Enum == nullptr) {
        return Index;
    }
    if (Index >= 0 && Index < Enum->GetAmount()) {
        return int(Enum->GetValueAt(Index));
    }
    // Past the own entries the index runs on into the computed ones: with 3 own entries, index 4
    // is computed entry 1.
    return Enum->proc != nullptr ? int(Enum->proc->GetIndexedValue(Index - Enum->GetAmount())) : 0;
}

bool ComboBox::OnClick(intptr_t IndexArg) {
    const int Index = int(IndexArg);
    if (SelectableCount == -1 || Index < SelectableCount) {
        Selected = Index;
        if (Value != nullptr) {
            *Value = ValueAt(Index);
        }
    }
    if (Frame != nullptr) {
        Frame->Flags &= ~WidgetVisible;
    }
    // The callbacks run after the value is stored, so they read the new choice.
    CallCallbacks(WN_ValueChanged);
    Widgets::lPressed = false;
    return true;
}

bool ComboBox::OnDraw() {
    const float SX = ScreenX, SY = ScreenY, W = Width, H = Height;
    DrawFrame(Upward({SX + W - 15, SY + 1, 15, H - 1}), -1, Rct{0, 0, 1, 1}, InterfaceColors::InterfaceColor(), -22, 1,
              1);
    const Rct B = {SX + W - 16, SY, 16, H};
    DrawUserIcon(int(B.x), int((H - 16) * 0.5f + SY), GetDownArrow(), 16, 0, InterfaceColors::FontColor());
    rsRestoreShader();
    const uint32_t Area = (Flags & WidgetMouseOver) != 0 ? EditAreaColors::EditAreaBorderHighlightColor()
                                                         : EditAreaColors::EditAreaColor();
    rsRect(Upward({SX, SY, W - 16, H}), 0.0f, Area);
    const uint32_t Border = Frame_Services::EditAreaBorderColor();
    rsFrame(Upward({SX, SY, W, H}), 0.0f, Border);
    rsFrame(Upward(B), 0.0f, Border);
    rsFlush(true, true, true, true);

    if (Head == nullptr) {
        return false;
    }
    Head->X = Head->Y = 0;
    Head->Width = W - 16, Head->Height = H;
    if (W - 16 < 1) {
        Head->Flags &= ~WidgetVisible;
        return false;
    }
    Head->Flags |= WidgetVisible;
    Head->Font = Font;

    if (Value != nullptr && Enum != nullptr) {
        const int Own = Enum->GetAmount();
        const int Computed = Enum->proc != nullptr ? Enum->proc->GetAmount() : 0;
        // The first match wins: of two entries with the same value the earlier is selected, even
        // after a click on the later one.
        for (int k = 0; k < Own + Computed; k++) {
            if (ValueAt(k) == *Value) {
                Selected = k;
                break;
            }
        }
    } else if (Value != nullptr) {
        Selected = *Value;
    }

    const char *Text = nullptr;
    if (FixedText.Length() != 0) {
        Text = FixedText.cpchar();
    } else if (Frame != nullptr && Selected >= 0 && Selected < Frame->SubWidgets.Count()) {
        if (TextWidget *t = dynamic_cast<TextWidget *>(Frame->SubWidgets[Selected])) {
            Text = t->Text.cpchar();
        }
    }
    if (Text != nullptr && std::strcmp(Text, Head->Text.cpchar()) != 0) {
        Head->Text.Assign(Text);
    }
    return false;
}

int ComboBox::GetElmCount() {
    int n = 0;
    for (int i = 0; Frame != nullptr && i < Frame->SubWidgets.Count(); i++) {
        BaseWidget *c = Frame->SubWidgets[i];
        n += c != nullptr && c->IsVisible() && dynamic_cast<TextWidget *>(c) != nullptr ? 1 : 0;
    }
    return n;
}

void ComboBox::ClearElements() {
    if (Frame == nullptr) {
        return;
    }
    Frame->KillCallbacksLike(new wpcallback<BaseWidget>(Frame, &BaseWidget::_tmp_AssignScrollParams, intptr_t(0)));
    // Destroy must leave the list unshifted, or this loop would skip lines.
    for (int i = 0; i < Frame->SubWidgets.Count(); i++) {
        if (Frame->SubWidgets[i] != nullptr) {
            Frame->SubWidgets[i]->Destroy();
        }
    }
    HasScroller = false;
}
