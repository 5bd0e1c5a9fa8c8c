/*
 * Turns a reflected object into rows of widgets that edit it in place, and computes numbers by
 * which a caller can tell that an object has changed. CreateControlWithBaseClass strips the marks
 * from the view name and fills a Build; an object with editable members is laid out member by
 * member, each going back through the same function, while a single value gets the widget its
 * class name calls for. The rectangle goes in as the space offered and comes back with the height
 * used, which is how rows stack. Widgets reach their values through callbacks made by the Bind
 * hook, and these carry raw addresses, so the edited object and its view names must outlive the
 * widgets.
 */
#include "app/ui/PropertyPanels.h"
#include "comms/core/cHookRegistry.h"

#include "app/reflection/BaseClass.h"
#include "app/reflection/Enumerator.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/ButtonManager.h"
#include "app/ui/ComboBox.h"
#include "app/ui/DragMetadata.h"
#include "app/ui/EditAreaColors.h"
#include "app/ui/FolderRoot.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/SimpleSlider.h"
#include "app/ui/TextManager.h"
#include "app/ui/TextMenu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

namespace {

// A callback on BMG running Call with the arguments the binding takes.
WBaseCallback *BindToButtonManager(PanelCall Call, intptr_t A, intptr_t B, intptr_t C, intptr_t D, intptr_t E) {
    using M = ButtonManager;
    using W = wpcallback<ButtonManager>;
    // Each binding passes on only the leading arguments its handler takes and drops the rest, so a
    // call site may fill in fewer than five.
    switch (Call) {
    case PanelCall::AssignBtMessage: return new W(&BMG, &M::AssignBtMessage, A, B, C);
    case PanelCall::AssignFloatBtMessage: return new W(&BMG, &M::AssignFloatBtMessage, A, B, C);
    case PanelCall::AssignTexName: return new W(&BMG, &M::AssignTexName, A);
    case PanelCall::AssignFontName: return new W(&BMG, &M::AssignFontName, A);
    case PanelCall::AssignBtColor: return new W(&BMG, &M::AssignBtColor, A);
    case PanelCall::MouseOver: return new W(&BMG, &M::MouseOver);
    case PanelCall::OnPenPaint: return new W(&BMG, &M::OnPenPaint, A, B);
    case PanelCall::OnBoolPaint: return new W(&BMG, &M::OnBoolPaint, A, B);
    case PanelCall::DrawNode: return new W(&BMG, &M::DrawNode, A);
    case PanelCall::DrawNodeB: return new W(&BMG, &M::DrawNodeB, A);
    case PanelCall::OnBoolClick: return new W(&BMG, &M::OnBoolClick, A, B, C, D, E);
    case PanelCall::OnChange: return new W(&BMG, &M::OnChange, A, B, C, D, E);
    case PanelCall::TypeMessage: return new W(&BMG, &M::TypeMessage, A, B, C, D, E);
    case PanelCall::TypeFloatMessage: return new W(&BMG, &M::TypeFloatMessage, A, B, C, D, E);
    case PanelCall::CallFunction: return new W(&BMG, &M::CallFunction, A, B, C);
    case PanelCall::SelectColor: return new W(&BMG, &M::SelectColor, A);
    case PanelCall::SelectFont: return new W(&BMG, &M::SelectFont, A);
    case PanelCall::SelectTexture: return new W(&BMG, &M::SelectTexture, A);
    case PanelCall::CancelTexture: return new W(&BMG, &M::CancelTexture, A);
    case PanelCall::FindFile: return new W(&BMG, &M::FindFile, A, B, C);
    case PanelCall::ClearStr: return new W(&BMG, &M::ClearStr, A, B, C);
    case PanelCall::DropFile: return new W(&BMG, &M::DropFile, A, B, C);
    case PanelCall::OpenFile: return new W(&BMG, &M::OpenFile, A, B, C);
    case PanelCall::OpenFolder: return new W(&BMG, &M::OpenFolder, A, B, C);
    case PanelCall::ClickTree: return new W(&BMG, &M::ClickTree, A);
    case PanelCall::FileClick: return new W(&BMG, &M::FileClick, A);
    case PanelCall::RemoveSubFolder: return new W(&BMG, &M::RemoveSubFolder, A);
    case PanelCall::AddNewSubFolder: return new W(&BMG, &M::AddNewSubFolder, A);
    case PanelCall::AddSubObject: return new W(&BMG, &M::AddSubObject, A);
    case PanelCall::AddExFolder: return new W(&BMG, &M::AddExFolder, A);
    case PanelCall::OnStartDrag: return new W(&BMG, &M::OnStartDrag, A, B);
    case PanelCall::OnEndDrag: return new W(&BMG, &M::OnEndDrag, A, B);
    case PanelCall::OnAcceptDrag: return new W(&BMG, &M::OnAcceptDrag, A, B);
    }
    // Reached for a value without a case above; Attach then adds no callback.
    return nullptr;
}
// Default for the CreateNavigation hook: it adds no widget, though Members still leaves 32 pixels
// for the control.
void NoNavigation(BaseWidget *, int, int, int, void *) {}

constexpr int RowHeight = 18;
constexpr int Indent = 16;
// In a rectangle narrower than this, labels may go above their fields instead of beside them.
constexpr float NarrowWidth = 250;

// Callback arguments are plain integers, so a pointer passed this way keeps nothing alive.
template <class P> intptr_t Arg(P *p) { return reinterpret_cast<intptr_t>(p); }

// Gives Widget the binding's callback for Code; nothing when the binding layer makes none.
void Attach(BaseWidget *Widget, unsigned Code, PanelCall Call, intptr_t A = 0, intptr_t B = 0, intptr_t C = 0,
            intptr_t D = 0, intptr_t E = 0) {
    if (Widget == nullptr) {
        return;
    }
    // The hook is asked only once the widget is known to exist, so no callback is made without a
    // widget to take it.
    if (WBaseCallback *r = PropertyPanelHooks::Bind(Call, A, B, C, D, E)) {
        Widget->AddCallback(Code, r, false);
    }
}

// Compares class names as text; a null class or a class without a name matches nothing.
bool IsClass(BaseClass *Cls, const char *Name) {
    const char *n = Cls != nullptr ? Cls->GetClassName() : nullptr;
    return n != nullptr && std::strcmp(n, Name) == 0;
}

bool AllDigits(const char *s) {
    if (s == nullptr || s[0] == 0) {
        return false;
    }
    for (; *s != 0; s++) {
        // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can
        // be.
        if (!std::isdigit(static_cast<unsigned char>(*s))) {
            return false;
        }
    }
    return true;
}

// N of "::N" in View, 0 without one.
int RadioGroupOf(const char *View) {
    // The first "::" followed by a digit wins: "Mode::3" gives 3, and "A::B::2" passes over the
    // first pair and gives 2. Reading p[2] stays inside the string, as it is the terminator at
    // worst.
    for (const char *p = std::strstr(View, "::"); p != nullptr; p = std::strstr(p + 2, "::")) {
        if (std::isdigit(static_cast<unsigned char>(p[2]))) {
            return std::atoi(p + 2);
        }
    }
    return 0;
}

int OnceTexture(int &Slot, const char *Name) {
    // -2 means not asked yet. Any other answer is kept, so the texture is looked up once per slot.
    if (Slot == -2) {
        Slot = IRS->GetTextureID(Name, false);
    }
    return Slot;
}
int RightArrowTexture() {
    static int Slot = -2;
    return OnceTexture(Slot, "textures\\RightArrow.dds");
}
// The theme is chosen once, as the sheets are.
int PressureIcons() {
    static int Slot = -2;
    static const bool Dark = IsDark();
    return OnceTexture(Slot, Dark ? "textures/dark/Icons16.tga" : "textures/light/Icons16.tga");
}

// The number of choices of an enumeration, its computed tail included.
int EntryCount(Enumerator *e) { return e->GetAmount() + (e->proc != nullptr ? e->proc->GetAmount() : 0); }

// One call's value, its marks and the widgets it adds.
struct Build {
    BaseWidget *Parent = nullptr;
    // The caller's own rectangle: the builders write the height they used into it, and the small
    // icons their width as well.
    Rct &R;
    const char *View = "";
    BaseClass *Owner = nullptr;
    BaseClass *Cls = nullptr;
    void *Data = nullptr;
    // What this points to depends on the class: slider limits, an Enumerator, or a value handed on
    // to the callbacks.
    void *Extra = nullptr;
    DString HintKey;
    bool NoHint = false;
    bool Percent = false;
    bool LeftSeparator = false;
    bool EmptyLabel = false;
    bool ReadOnly = false;
    bool Narrow = false;
    // 0 outside a folder tree, otherwise one more than the depth of the owning FolderRoot. Single
    // and Value use it to tell tree entries from ordinary fields.
    int Depth = 0;

    explicit Build(Rct &Rect) : R(Rect) {}

    // Positions Widget, gives it the value's hint and adds it to the parent; null stays null.
    template <class W> W *Add(W *Widget, float x, float y, float w, float h) {
        if (Widget == nullptr) {
            return nullptr;
        }
        Widget->X = x, Widget->Y = y, Widget->Width = w, Widget->Height = h;
        // Decided at compile time, because only widgets derived from TextWidget have a Font to
        // set.
        if constexpr (std::is_base_of_v<TextWidget, W>) {
            Widget->Font = 12;
        }
        Hint(Widget);
        Parent->AddSubWidget(Widget);
        return Widget;
    }
    void Hint(BaseWidget *Widget) {
        if (!NoHint) {
            Widget->SetHint(HintKey.cpchar());
        }
    }
    TextWidget *Label(const char *Text, float x, float y, float w, int Align) {
        // The text is set after the widget has been added, so Value can measure the finished label
        // with GetRealWidth.
        TextWidget *t = Add(new TextWidget, x, y, w, RowHeight);
        if (t != nullptr) {
            t->Text.Assign(Text);
            t->Align = Align;
        }
        return t;
    }
    const char *LabelText() const { return EmptyLabel ? "" : TextManager::GetText(View); }
    // Rounds down to whole pixels: half of a row 301 wide is 150.
    int LabelWidth(float Share) const { return int(R.w * Share); }

    // An edit that notifies the owner: owner, cls, data, 0, view.
    void Notify(BaseWidget *w, unsigned Code, PanelCall Call) {
        Attach(w, Code, Call, Arg(Owner), Arg(Cls), Arg(Data), 0, Arg(View));
    }

    void Single();
    void Members(int Count);
    void Ending(int FirstNew);

private:
    void Separator();
    void Slider(bool Float);
    void Texture();
    void Font();
    void Color();
    void Bool();
    void Index();
    void Function();
    void FolderName();
    void Value();
    DrawTexRect *SquareIcon();
    // The label and the chooser frame of a texture or font: side by side with the label
    // taking Share of the row, or the frame one row lower in a narrow panel.
    FrameWidget *LabelledChooser(float Share);
    // An 18 x 18 button with the clear icon right of Field.
    FrameWidget *ClearButton(BaseWidget *Field);
    // Members laid out in one row after the "Delimiter" at I; false when the row was undone
    // (the members then follow one per row). Next is the last member the row took.
    bool Row(int I, int Layout, int Count, float y, float &Height, int &Next);
    // The "@MENU " header at I (view v) and its menu of the members up to "@ENDMENU"; answers
    // the index of the closing member.
    int Menu(int I, const char *v, int Count, float y);
};

DrawTexRect *Build::SquareIcon() {
    DrawTexRect *Icon = new DrawTexRect;
    if (Icon == nullptr) {
        return nullptr;
    }
    float y = R.y, s = R.h;
    if (R.h > 16) {
        y += float(int((R.h - 16) / 2));
        s = 16;
    }
    R.w = s;
    return Add(Icon, R.x, y, s, s);
}

void Build::Separator() {
    // The name "D" asks for a rule 3 pixels high in a row of 4; any other name becomes a full row
    // with its translated text.
    if (std::strcmp(View, "D") == 0) {
        FrameWidget *f = Add(new FrameWidget, R.x, R.y, R.w, 3);
        if (f != nullptr) {
            f->FrameTexture = -257;
        }
        R.h = 4;
        return;
    }
    Label(TextManager::GetText(View), R.x, R.y, R.w, LeftSeparator ? 0 : 1);
    R.h = RowHeight;
}

// The slider is bound straight to the value through a float or an int pointer. Without Extra it
// keeps the limits it was constructed with.
void Build::Slider(bool Float) {
    R.h = RowHeight;
    SimpleSlider *s = new SimpleSlider;
    if (s == nullptr) {
        return;
    }
    s->Color = InterfaceColors::InterfaceColor();
    s->Caption.Assign(TextManager::GetText(View));
    s->CaptionFont = 12;
    if (Float) {
        s->FloatValue = static_cast<float *>(Data);
        if (const auto *p = static_cast<const CtrlFSliderParams *>(Extra)) {
            s->MinValue = p->Min, s->MaxValue = p->Max;
            s->VisibleScale = p->VisibleScale;
            s->Reciprocal = p->Reciprocal != 0;
        }
    } else {
        s->IntValue = static_cast<int *>(Data);
        if (const auto *p = static_cast<const CtrlISliderParams *>(Extra)) {
            // The limits are floats for both kinds of slider, so integer bounds are converted.
            s->MinValue = float(p->Min), s->MaxValue = float(p->Max);
        }
    }
    // The widget is larger than its row: it starts 2 pixels above it and is 24 high, while the row
    // still counts as 18, so the spacing matches the other rows.
    Add(s, R.x, R.y - 2, R.w + 5, 24);
    Notify(s, WN_ValueChanged, PanelCall::OnChange);
}

// With R.w 300 and a Share of 0.5, label and frame get 150 each on one row. A narrow panel gives
// both the full width on two rows and reports 36 as the height. The frame may come back null.
FrameWidget *Build::LabelledChooser(float Share) {
    R.h = RowHeight;
    const int lw = Narrow ? int(R.w) : LabelWidth(Share);
    Label(LabelText(), R.x, R.y, float(lw), Narrow ? 1 : 0);
    FrameWidget *v = Narrow ? Add(new FrameWidget, R.x, R.y + RowHeight, R.w, RowHeight)
                            : Add(new FrameWidget, R.x + lw, R.y, R.w - lw, RowHeight);
    if (Narrow) {
        R.h = 2 * RowHeight;
    }
    if (v != nullptr) {
        v->HoverColor = InterfaceColors::HighlightColor();
    }
    return v;
}

FrameWidget *Build::ClearButton(BaseWidget *Field) {
    // Placed against the right edge of Field, so the caller must have shortened Field by the
    // button's width beforehand. Field must not be null.
    FrameWidget *Clear = Add(new FrameWidget, Field->X + Field->Width, Field->Y, RowHeight, RowHeight);
    if (Clear == nullptr) {
        return nullptr;
    }
    if (DrawTexRect *Icon = new DrawTexRect) {
        Icon->X = 0, Icon->Y = 0, Icon->Width = 16, Icon->Height = 17;
        Icon->SetIcon(0, 0, 1, 1);
        Clear->AddSubWidget(Icon);
    }
    return Clear;
}

void Build::Texture() {
    FrameWidget *v = LabelledChooser(0.6f);
    if (v == nullptr) {
        return;
    }
    // The frame gets its text from the draw callback, so a new choice shows without rebuilding the
    // panel.
    Attach(v, WM_Draw, PanelCall::AssignTexName, Arg(Data));
    Attach(v, WM_LeftDown, PanelCall::SelectTexture, Arg(Data));
    // Makes room for the clear button, which is placed from the field's reduced width on the next
    // line.
    v->Width -= RowHeight;
    FrameWidget *Clear = ClearButton(v);
    if (Clear == nullptr) {
        return;
    }
    Clear->HoverColor = InterfaceColors::HighlightColor();
    Clear->FrameKind = -2;
    // Replaces the value's own hint, which Add has just given the button.
    Clear->SetHint("CLEAR_TEXTURE_HINT");
    Attach(Clear, WM_LeftDown, PanelCall::CancelTexture, Arg(Data));
    // The icon is the button's only child, and it is absent if it could not be created.
    if (Clear->SubWidgets.Count() != 0) {
        Clear->SubWidgets[0]->Color = 0xFFB0B0B0u;
    }
}

void Build::Font() {
    FrameWidget *v = LabelledChooser(0.5f);
    // Attach ignores a null widget, so a missing chooser needs no check here.
    Attach(v, WM_Draw, PanelCall::AssignFontName, Arg(Data));
    Attach(v, WM_LeftDown, PanelCall::SelectFont, Arg(Data));
}

void Build::Color() {
    R.h = RowHeight;
    const char *Text = LabelText();
    const int lw = LabelWidth(0.6f);
    Label(Text, R.x, R.y, float(lw), 0);
    // Without a label the swatch takes the whole row. With one it starts where the label's 60
    // percent ends: a row at 4 and 200 wide puts it at 124 with a width of 80.
    const float x = Text[0] != 0 ? R.x + lw : R.x;
    FrameWidget *Swatch = Add(new FrameWidget, x, R.y, R.x + R.w - x, RowHeight);
    Attach(Swatch, WM_Draw, PanelCall::AssignBtColor, Arg(Data));
    Attach(Swatch, WM_LeftDown, PanelCall::SelectColor, Arg(Data));
}

// The view name, not the class, chooses the form: a pressure button, a tree node box, one of three
// state icons, or else a check box. The small forms reduce R.w so that the next cell of a row can
// follow closely.
void Build::Bool() {
    if (std::strstr(View, "DependsOnPressure") != nullptr) {
        FrameWidget *f = Add(new FrameWidget, R.x, R.y, R.h, R.h);
        if (f == nullptr) {
            return;
        }
        f->Color = InterfaceColors::InterfaceColor() & 0x80FFFFFFu;
        if (DrawTexRect *Icon = new DrawTexRect) {
            Icon->X = 1, Icon->Y = 1, Icon->Width = 16, Icon->Height = 16;
            Icon->Color = 0xC0FFFFFFu;
            Icon->SetIcon(PressureIcons(), 0, 4, 4);
            f->AddSubWidget(Icon);
        }
        R.w = f->Width;
        // The draw callback gets 0 as its second argument; the click goes to the common toggle
        // handler along with the owner.
        Attach(f, WM_Draw, PanelCall::OnPenPaint, Arg(Data), 0);
        Notify(f, WM_LeftDown, PanelCall::OnBoolClick);
        return;
    }
    if (std::strcmp(View, "OpenState") == 0) {
        // The box is inset by 4 on each side, so a row of 18 holds one of 10 x 10, while the cell
        // reports a width of 16.
        FrameWidget *f = Add(new FrameWidget, R.x + 4, R.y + 4, R.h - 8, R.h - 8);
        if (f != nullptr) {
            f->Color = InterfaceColors::InterfaceColor() & 0x80FFFFFFu;
            Attach(f, WM_Draw, PanelCall::DrawNodeB, Arg(Data));
            Notify(f, WM_LeftDown, PanelCall::OnBoolClick);
        }
        R.w = 16;
        return;
    }
    // The number is handed to OnBoolPaint to tell the three icons apart; -1 leads on to the check
    // box.
    const int Kind = std::strcmp(View, "Visible") == 0   ? 1
                     : std::strcmp(View, "VoxSurf") == 0 ? 2
                     : std::strcmp(View, "Locked") == 0  ? 0
                                                         : -1;
    if (Kind >= 0) {
        DrawTexRect *Icon = SquareIcon();
        if (Icon == nullptr) {
            return;
        }
        Icon->Color = 0xFFFFFFFFu;
        Notify(Icon, WM_LeftDown, PanelCall::OnBoolClick);
        // The icon is chosen by its draw callback: run it now, so that the first frame shows
        // the right one.
        if (WBaseCallback *Paint = PropertyPanelHooks::Bind(PanelCall::OnBoolPaint, Arg(Data), Kind, 0, 0, 0)) {
            Icon->AddCallback(WM_Draw, Paint, false);
            BaseWidget *Saved = BaseWidget::CurrentWidget;
            // The callback takes no widget argument, so the icon is made the current widget for
            // this one call. The previous one is put back because a build may itself run while
            // another widget is current.
            BaseWidget::CurrentWidget = Icon;
            Paint->call();
            BaseWidget::CurrentWidget = Saved;
        }
        return;
    }
    R.h = RowHeight;
    TextWidget *Check = Add(new TextWidget, R.x, R.y, R.w, RowHeight);
    if (Check == nullptr) {
        return;
    }
    // The check box works on the value itself through this pointer. A number after "::" in the
    // view name puts it in that radio group, and 0 stands for a name without one.
    Check->CheckValue = static_cast<bool *>(Data);
    Check->RadioGroup = RadioGroupOf(View);
    Check->Text.Assign(TextManager::GetText(View));
    Check->Align = 0;
    // After the widget's own toggling, so that the owner sees the new value.
    Notify(Check, WM_LeftDown, PanelCall::OnChange);
}

void Build::Index() {
    Enumerator *e = static_cast<Enumerator *>(Extra);
    // An enumeration without choices takes up no height. A null one still gets a combo box, only
    // without lines.
    if (e != nullptr && EntryCount(e) == 0) {
        R.h = 0;
        return;
    }
    R.h = RowHeight;
    const bool HasLabel = View[0] != 0;
    int lw = 0;
    if (HasLabel) {
        lw = Narrow ? int(R.w) : LabelWidth(0.6f);
        Label(LabelText(), R.x, R.y, float(lw), Narrow ? 1 : 0);
    }
    ComboBox *c = new ComboBox;
    if (c == nullptr) {
        return;
    }
    c->Enum = e;
    c->Color = InterfaceColors::InterfaceColor();
    c->Font = 12;
    c->Value = static_cast<int *>(Data);
    // The box starts 1 pixel above its row and is 19 high. Beside a label the row counts as 20; in
    // a narrow panel the box moves down by 18 and label and box together count as 38.
    float x = R.x, y = R.y - 1, w = R.w;
    R.h += 2;
    if (HasLabel && Narrow) {
        y += RowHeight;
        R.h = 38;
    } else if (HasLabel) {
        // The box overlaps the label by 1 pixel, and its width grows by the same amount, so the
        // right edge stays at R.x + R.w.
        x += float(lw - 1);
        w -= float(lw - 1);
    }
    Add(c, x, y, w, RowHeight + 1);
    for (int i = 0; e != nullptr && i < EntryCount(e); i++) {
        const char *Text = e->GetStr(i);
        if (Text == nullptr) {
            continue;
        }
        DString LineHint;
        // An entry such as "Soft" asks for the hint "Soft_HINT"; one that starts with a digit gets
        // an empty hint key.
        if (!std::isdigit(static_cast<unsigned char>(Text[0]))) {
            LineHint.print("%s_HINT", Text);
        }
        c->AddLine(Text, LineHint.cpchar());
    }
    Notify(c, WN_ValueChanged, PanelCall::OnChange);
}

// A view name containing "::DeleteElm" becomes a small icon, any other a button with the
// translated name. Both pass the function's class, data and extra to CallFunction on a click.
void Build::Function() {
    if (std::strstr(View, "::DeleteElm") != nullptr) {
        DrawTexRect *Icon = SquareIcon();
        if (Icon != nullptr) {
            Icon->SetIcon(0, 3, 1, 1);
            Icon->Color = 0x80FFFFFFu;
            Attach(Icon, WM_Draw, PanelCall::MouseOver);
            Attach(Icon, WM_LeftDown, PanelCall::CallFunction, Arg(Cls), Arg(Data), Arg(Extra));
        }
        return;
    }
    FrameWidget *b = Add(new FrameWidget, R.x, R.y, R.w, RowHeight);
    R.h = RowHeight;
    if (b != nullptr) {
        b->Text.Assign(TextManager::GetText(View));
        // "$" and the untranslated view name form the command name by which
        // RefreshHotkeysAssignment finds a hotkey.
        b->Name.Assign("$");
        b->Name.Add(View);
        b->HoverColor = 0xFFBBBBBBu;
        Attach(b, WM_LeftDown, PanelCall::CallFunction, Arg(Cls), Arg(Data), Arg(Extra));
    }
}

void Build::FolderName() {
    R.h = Narrow ? RowHeight : RowHeight + 2;
    // Each level moves the entry 16 pixels to the right and narrows it by as much, so at depth 2
    // it starts 32 pixels in and its right edge stays in line.
    const float In = float(Indent * Depth);
    FrameWidget *f = Add(new FrameWidget, R.x + In, R.y, R.w - In, R.h);
    if (f == nullptr) {
        return;
    }
    f->Text.Assign(*static_cast<_str *>(Data));
    f->Align = 0;
    f->HoverColor = InterfaceColors::ButtonsColor() & 0x60FFFFFFu;
    f->Color = 0;
    // The cast holds because Single comes here only with Depth above 0, and Depth is set only when
    // the owner's class name is "FolderRoot".
    FolderRoot *Node = static_cast<FolderRoot *>(Owner);
    Attach(f, WM_LeftDown, PanelCall::FileClick, Arg(Node));
    // The right-click panel acts on this node: each line carries the node's address. Whether the
    // remove line speaks of a folder or a file is settled when the row is built.
    BaseWidget *Panel = f->AssignPropPanel(false);
    if (Panel == nullptr) {
        return;
    }
    struct Line {
        const char *Key;
        PanelCall Call;
    };
    const Line Lines[] = {
        {"ADD_NEW_FOLDER", PanelCall::AddNewSubFolder},
        {Node->IsFolder ? "REMOVE_FOLDER" : "REMOVE_FILE", PanelCall::RemoveSubFolder},
        {"ADD_OBJECT", PanelCall::AddSubObject},
        {"ADD_EX_FILDER", PanelCall::AddExFolder},
    };
    for (const Line &l : Lines) {
        Attach(Panel->AddLine(l.Key, nullptr, false), WM_LeftDown, l.Call, Arg(Node));
    }
}

void Build::Value() {
    const char *ClassName = Cls->GetClassName();
    // Nothing is shown, and no height taken, for a class without a name, one whose name equals the
    // view name, or one with a dot in its name.
    if (ClassName == nullptr || std::strcmp(ClassName, View) == 0 || std::strchr(ClassName, '.') != nullptr) {
        R.h = 0;
        return;
    }
    R.h = RowHeight;
    const bool InTree = Depth > 0;
    // A string with an Extra, outside the folder tree, is treated as a file path: it gets a file
    // chooser, accepts dropped files and has a clear button.
    const bool FileField = Extra != nullptr && !InTree && std::strcmp(ClassName, "_str") == 0;
    const char *Text = EmptyLabel ? "" : InTree ? View : TextManager::GetText(View);
    // Wide means label and field share a row. It starts out true in a normal panel and may still
    // become true in a narrow one if the label turns out short.
    bool Wide = !Narrow;
    int lw = 0;
    // Laid out at full width first, because its text has to be measured before the split can be
    // chosen.
    TextWidget *l = Label(Text, R.x, R.y, R.w, 0);
    if (l != nullptr) {
        if (Text[0] == 0) {
            l->Width = 0;
            // An empty label is reduced to no width and the field takes the whole row.
            l->Align = Narrow ? 1 : 0;
        } else if (FileField || l->GetRealWidth() >= R.w * 0.5f - 4) {
            // Half the row less 4 is the limit. In a narrow row of 200 that is 96: a label 90 wide
            // shares the row, split at 120, while one 100 wide stays above its field. A file field
            // counts as long whatever its label.
            if (Narrow) {
                l->Align = 1;
            } else {
                lw = LabelWidth(0.6f);
                l->Width = float(lw);
            }
        } else {
            lw = LabelWidth(0.6f);
            l->Width = float(lw);
            Wide = true;
        }
    }
    float x = R.x, y = R.y, w = R.w;
    if (Text[0] != 0 && !Wide) {
        // The label keeps the first row and the field moves to a second one, 36 pixels in all.
        y += RowHeight;
        R.h = 2 * RowHeight;
    } else if (Text[0] != 0) {
        // The field begins at the split, 1 pixel lower and 1 pixel wider: a row of 200 split at
        // 120 leaves it 81.
        x += float(lw), y += 1, w = R.w - float(lw) + 1;
    }
    TextWidget *v;
    // A read-only value is a plain text without a frame. It still gets the draw callback below,
    // which supplies its text, but no click handler.
    if (ReadOnly) {
        v = Add(new TextWidget, x, y, w, RowHeight);
    } else {
        FrameWidget *f = Add(new FrameWidget, x, y, w, RowHeight);
        if (f != nullptr) {
            f->FrameTexture = -258;
            f->TextColor = InterfaceColors::FontColor();
            f->OwnColor = 1;
            f->Color = EditAreaColors::EditAreaColor();
            f->HoverColor = EditAreaColors::EditAreaBorderHighlightColor();
        }
        v = f;
    }
    if (Wide) {
        R.h += 2;
    }
    if (v == nullptr) {
        return;
    }
    // The text is set by the draw callback, so the field follows the value when other code changes
    // it. The "%" mark selects the float variant both here and for typing.
    Attach(v, WM_Draw, Percent ? PanelCall::AssignFloatBtMessage : PanelCall::AssignBtMessage, Arg(Cls), Arg(Data),
           Arg(Extra));
    if (ReadOnly) {
        return;
    }
    if (!FileField) {
        Attach(v, WM_LeftDown, Percent ? PanelCall::TypeFloatMessage : PanelCall::TypeMessage, Arg(Owner), Arg(Cls),
               Arg(Data), Arg(Extra), Arg(View));
        return;
    }
    Attach(v, WM_LeftDown, PanelCall::FindFile, Arg(Cls), Arg(Data), Arg(Extra));
    Attach(v, WN_FileDropped, PanelCall::DropFile, Arg(Cls), Arg(Data), Arg(Extra));
    // Shortens the field by its height of 18, the width of the square clear button that the next
    // line puts at its right edge.
    v->Width -= v->Height;
    Attach(ClearButton(v), WM_LeftDown, PanelCall::ClearStr, Arg(Cls), Arg(Data), Arg(Extra));
    // The field's right click offers the file's own commands.
    v->Hint.Add("\n");
    v->Hint.Add(TextManager::GetText("EXTRA_OPTIONS"));
    if (BaseWidget *Panel = v->AssignPropPanel(false)) {
        Attach(Panel->AddLine("OPEN_FILE", nullptr, false), WM_LeftDown, PanelCall::OpenFile, Arg(Cls), Arg(Data),
               Arg(Extra));
        Attach(Panel->AddLine("OPEN_CONTAINING_FOLDER", nullptr, false), WM_LeftDown, PanelCall::OpenFolder,
               Arg(Cls), Arg(Data), Arg(Extra));
    }
}

// The order of the tests matters: named classes come before the function check, and a "_str" is a
// folder entry only inside a tree. Everything else, a class without a name included, ends in
// Value, which may show nothing.
void Build::Single() {
    const char *ClassName = Cls->GetClassName();
    auto Is = [&](const char *Name) { return ClassName != nullptr && std::strcmp(ClassName, Name) == 0; };
    if (Is("Delimiter")) {
        Separator();
    } else if (Is("CtrlFSlider") || Is("CtrlISlider")) {
        Slider(Is("CtrlFSlider"));
    } else if (Is("_TextureID")) {
        Texture();
    } else if (Is("_WinFont")) {
        Font();
    } else if (Is("_color")) {
        Color();
    } else if (Is("_bool")) {
        Bool();
    } else if (Is("_index")) {
        Index();
    } else if (Cls->CheckIfFunction()) {
        Function();
    } else if (Depth > 0 && Is("_str")) {
        FolderName();
    } else {
        Value();
    }
}

// Finishes the widgets added to the parent from FirstNew on, not the children inside them. The
// owner may adjust each one and decides by view name whether it can be dragged or dropped on. It
// runs for single values only; an object with members has this done for each member's own call.
void Build::Ending(int FirstNew) {
    if (Owner == nullptr) {
        return;
    }
    for (int i = FirstNew; i < Parent->SubWidgets.Count(); i++) {
        BaseWidget *w = Parent->SubWidgets[i];
        if (w == nullptr) {
            continue;
        }
        // OnCreateControl is called only on an owner that is itself the edited object, not on a
        // mere type description.
        if (Owner->CheckDirectCasting()) {
            Owner->OnCreateControl(View, w);
        }
        if (Owner->CanBeDragged(View)) {
            w->AllowMotion(w, false);
            Attach(w, WN_DragStarted, PanelCall::OnStartDrag, Arg(Owner), Arg(View));
            Attach(w, WN_DragEnded, PanelCall::OnEndDrag, Arg(Owner), Arg(View));
            if (DragMetadata *m = new (std::nothrow) DragMetadata) {
                m->Owner = Owner;
                m->View = View;
                // The widget holds one set of drag data, so the old one is freed before it is
                // replaced. If the allocation fails, the old one stays.
                delete w->DragData;
                w->DragData = m;
            }
        }
        if (Owner->CanAcceptDrag(View)) {
            Attach(w, WN_Dropped, PanelCall::OnAcceptDrag, Arg(Owner), Arg(View));
        }
    }
}

bool Build::Row(int I, int Layout, int Count, float y, float &Height, int &Next) {
    // The last digit of Layout is the number of cells, and the digits before it are their weights,
    // read from right to left with 0 or a missing digit as 1. So 213 means three cells weighing 1,
    // 2 and 1; at R.x 4 and R.w 200 they end at 54, 154 and 204. With at most 9 cells the array is
    // large enough.
    const int n = Layout % 10;
    int Weights[10];
    int Total = 0;
    int Rest = Layout / 10;
    for (int j = 0; j < n; j++, Rest /= 10) {
        Weights[j] = Rest % 10 != 0 ? Rest % 10 : 1;
        Total += Weights[j];
    }
    const int RowStart = Parent->SubWidgets.Count();
    int x0 = int(R.x);
    int Cumulative = 0;
    bool OnlyFunctions = true;
    Height = 0;
    Next = I;
    for (int j = 0; j < n && I + 1 + j < Count; j++) {
        const int k = I + 1 + j;
        Next = k;
        Cumulative += Weights[j];
        int xEnd = int(float(Cumulative) * R.w / float(Total) + R.x);
        BaseClass *c = Cls->GetEditableElementClass(k, Data, 7);
        void *d = Cls->GetEditableElementData(k, Data, 7);
        if (c == nullptr || d == nullptr || Cls->CheckIfElementInvisible(k, Data, 7)) {
            // A hidden or missing member leaves its cell blank, so the other cells keep their
            // places.
            x0 = xEnd;
            continue;
        }
        const int Before = Parent->SubWidgets.Count();
        Rct Cell{float(x0), y, float(xEnd - x0), RowHeight};
        CreateControlWithBaseClass(Parent, Cell, Cls->GetEditableElementView(k, Data, nullptr, 7), Cls, c, d,
                                   Cls->GetEditableElementExtra(k, Data, 7));
        Height = std::max(Height, Cell.h);
        // Uses the width the cell reports, not the one offered. After an icon that shrank to 16
        // the next cell starts right behind it, yet still ends where its weight says, and so gains
        // the space.
        xEnd = int(Cell.x + Cell.w);
        const bool Function = c->CheckIfFunction();
        FrameWidget *First = Parent->SubWidgets.Count() > Before ? dynamic_cast<FrameWidget *>(Parent->SubWidgets[Before])
                                                                  : nullptr;
        // A button too narrow for its text spoils the row. If only buttons came before it, the
        // whole row is destroyed and false sends the members to rows of their own; if another kind
        // of value is already there, the row ends here.
        if (Function && First != nullptr && First->Width < float(First->GetRealWidth())) {
            if (OnlyFunctions) {
                for (int w = RowStart; w < Parent->SubWidgets.Count(); w++) {
                    Parent->SubWidgets[w]->Name.Assign("");
                    Parent->SubWidgets[w]->Destroy();
                }
                return false;
            }
            // The row keeps what was laid out; the members after this one get no widgets.
            Next = std::min(I + n, Count - 1);
            return true;
        }
        OnlyFunctions = OnlyFunctions && Function;
        x0 = xEnd;
    }
    return true;
}

// Builds a header line with an arrow and hangs a hover menu on it, then walks the members and
// gives each visible function a menu line.
int Build::Menu(int I, const char *v, int Count, float y) {
    TextWidget *Head = new TextWidget;
    if (Head != nullptr) {
        Head->X = R.x, Head->Y = y, Head->Width = R.w, Head->Height = RowHeight;
        Head->Align = 0;
        Head->Font = 12;
        // Skips the six characters of "@MENU ", leaving the text key.
        Head->Text.Assign(TextManager::GetText(v + 6));
        Parent->AddSubWidget(Head);
        if (DrawTexRect *Arrow = new DrawTexRect) {
            Arrow->X = R.w - 20, Arrow->Y = 1, Arrow->Width = 16, Arrow->Height = 16;
            Arrow->SetIcon(RightArrowTexture(), 0, 1, 1);
            Arrow->Color = InterfaceColors::FontColor();
            Head->AddSubWidget(Arrow);
        }
    }
    TextMenu *m = Head != nullptr ? new TextMenu(3, 1, v) : nullptr;
    if (m != nullptr) {
        m->Placement = 1;
        m->OpenOnClick = false;
        Head->AddSubWidget(m);
    }
    int j = I + 1;
    // The walk goes on even when no menu could be made, because Members needs the index of the end
    // to avoid laying out the menu's members as rows. A member without a class also ends it, and
    // without a closing mark the answer can be Count.
    for (; j < Count; j++) {
        BaseClass *mc = Cls->GetEditableElementClass(j, Data, 7);
        if (mc == nullptr) {
            break;
        }
        const char *mv = Cls->GetEditableElementView(j, Data, nullptr, 7);
        if (mv == nullptr) {
            mv = "";
        }
        const bool Visible = !Cls->CheckIfElementInvisible(j, Data, 7);
        // A hidden "@ENDMENU" does not close the menu, so the members after it still belong to it.
        if (std::strcmp(mv, "@ENDMENU") == 0 && Visible) {
            break;
        }
        if (!Visible || m == nullptr) {
            continue;
        }
        if (mv[0] == '~') {
            mv++;
        }
        // A visible member that is no function becomes a separator, whatever its class.
        if (!mc->CheckIfFunction()) {
            m->AddSeparator();
            continue;
        }
        DString LineHint;
        LineHint.print("%s_HINT", mv);
        Attach(m->AddLine(mv, LineHint.cpchar(), nullptr), WM_LeftDown, PanelCall::CallFunction, Arg(mc),
               Arg(Cls->GetEditableElementData(j, Data, 7)), Arg(Cls->GetEditableElementExtra(j, Data, 7)));
    }
    return j;
}

// Stacks the members from R.y down and stores the total height in R.h. Hidden members and those
// without class or data take no space; a row, a navigation control and a menu each have their own
// way of moving i and y on.
void Build::Members(int Count) {
    float y = R.y;
    for (int i = 0; i < Count; i++) {
        BaseClass *c = Cls->GetEditableElementClass(i, Data, 7);
        void *d = Cls->GetEditableElementData(i, Data, 7);
        void *x = Cls->GetEditableElementExtra(i, Data, 7);
        const char *v = Cls->GetEditableElementView(i, Data, nullptr, 7);
        if (v == nullptr) {
            v = "";
        }
        if (c == nullptr || d == nullptr || Cls->CheckIfElementInvisible(i, Data, 7)) {
            continue;
        }
        // An open-and-close box is added in front of a folder, and the node itself is then laid
        // out below like any other member.
        if (IsClass(c, "FolderRoot") && static_cast<FolderRoot *>(c)->IsFolder) {
            FolderRoot *Node = static_cast<FolderRoot *>(c);
            FrameWidget *e = new FrameWidget;
            if (e != nullptr) {
                e->X = R.x + float(Indent * Depth + 5), e->Y = y + 5, e->Width = 10, e->Height = 10;
                e->Font = 12;
                Parent->AddSubWidget(e);
                Attach(e, WM_Draw, PanelCall::DrawNode, Arg(Node));
                Attach(e, WM_LeftDown, PanelCall::ClickTree, Arg(Node));
            }
        }
        // A "Delimiter" named with a nonzero number describes a row and shows no line itself; "0"
        // or any other text falls through and becomes a separator.
        if (IsClass(c, "Delimiter") && AllDigits(v) && std::atoi(v) != 0) {
            float Height = 0;
            int Next = i;
            // When the row was undone, i and y stay as they are, so the loop goes on with the
            // member right after the delimiter.
            if (Row(i, std::atoi(v), Count, y, Height, Next)) {
                y += Height;
                i = Next;
            }
            continue;
        }
        if (std::strcmp(v, "@NaviControl@") == 0 && x != nullptr) {
            PropertyPanelHooks::CreateNavigation(Parent, int(R.x), int(y), 32, x);
            y += 32;
            continue;
        }
        if (std::strncmp(v, "@MENU ", 6) == 0) {
            // The answer is the closing member's index, so the loop's own step moves past it.
            i = Menu(i, v, Count, y);
            y += RowHeight;
            continue;
        }
        // A fresh rectangle for every member, because the call may indent and narrow the one it is
        // given; only its height is used afterwards.
        Rct Cell{R.x, y, R.w, RowHeight};
        CreateControlWithBaseClass(Parent, Cell, v, Cls, c, d, x);
        y += Cell.h;
    }
    R.h = y - R.y;
}

// Only the low 32 bits are kept, which is enough for a sum that is meant to wrap.
uint32_t Address(const void *p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }
// A member object is fingerprinted on its own storage, a value through its type.
uint32_t Nested(BaseClass *c, void *d) {
    return uint32_t(GetClassHW(c->CheckDirectCasting() ? static_cast<BaseClass *>(d) : c, d));
}

void ObjectControls(BaseWidget *Panel, BaseClass *Object, int Width) {
    // Starts with no height, as the layout fills it in, and the panel is then made exactly that
    // high. Null data makes an object that supports direct casting stand for its own data.
    Rct r{4, 0, float(Width), 0};
    CreateControlWithBaseClass(Panel, r, "", nullptr, Object, nullptr, nullptr);
    Panel->Height = r.h;
}

int ObjectFingerprint(BaseClass *Object) { return GetClassHW(Object, Object); }

} // namespace

// Default entries of the hook table: callbacks go to the button manager and navigation controls
// are left out until other functions are put in.
#define PELM_PROPERTY_PANEL_HOOKS_ENTRIES(X, T) \
    X(T, Bind, BindToButtonManager, Seam)       \
    X(T, CreateNavigation, NoNavigation, Hook)
PELM_HOOK_TABLE(PropertyPanelHooks, PELM_PROPERTY_PANEL_HOOKS_ENTRIES)

void CreateControlWithBaseClass(BaseWidget *Parent, Rct &Rect, const char *View, BaseClass *Owner, BaseClass *Cls,
                                void *Data, void *Extra) {
    // No height is reported when there is nothing to show, so the caller's next row takes this
    // one's place.
    if (Cls == nullptr || Parent == nullptr) {
        Rect.h = 0;
        return;
    }
    TextManager::Init();
    Build b(Rect);
    b.Parent = Parent;
    // Judged on the width handed in, before the indent below reduces it, so an indented row is
    // laid out like its neighbours.
    b.Narrow = Rect.w < NarrowWidth;
    // An object that can be cast directly is its own data. If Data is given, it points to the
    // actual member object, which replaces the description in Cls so that its own members are
    // read.
    if (Cls->CheckDirectCasting()) {
        if (Data == nullptr) {
            Data = Cls;
        } else {
            Cls = static_cast<BaseClass *>(Data);
        }
    }
    const char *v = View != nullptr ? View : "";
    // "%" is recognised only as the first character and is removed before the hint key is made.
    if (v[0] == '%') {
        b.Percent = true;
        v++;
    }
    // The separator line shows no text: it asks for no hint either.
    if (v[0] != 0 && std::strcmp(v, "D") != 0) {
        // The other marks are still in the name at this point and become part of the key: "^Size"
        // asks for "^Size_HINT".
        b.HintKey.print("%s_HINT", v);
    }
    b.NoHint = v[0] == '#';
    const int Count = Cls->GetAmountOfEditableElements(Data, 7);
    if (Extra != nullptr && IsClass(Cls, "ObjBrowser")) {
        ObjBrowser *Browser = static_cast<ObjBrowser *>(Cls);
        // Extra holds the path to read. It is read only while the root has no path yet, so
        // rebuilding the panel keeps the tree, and it is then cleared so that it isn't taken for
        // the extra of a value.
        if (Browser->Root.Path.IsEmpty()) {
            Browser->Read(static_cast<const char *>(Extra));
        }
        Extra = nullptr;
    }
    if (Owner != nullptr && Owner->CheckDirectCasting()) {
        // At level 2 the row starts 32 pixels further right and is 32 narrower, which keeps its
        // right edge in place.
        const int Level = Owner->GetElementLevel(v);
        Rect.x += float(Indent * Level);
        Rect.w -= float(Indent * Level);
    }
    if (IsClass(Owner, "FolderRoot")) {
        b.Depth = static_cast<FolderRoot *>(Owner)->Depth + 1;
    }
    struct Mark {
        char c;
        bool *Flag1, *Flag2;
    };
    // Takes the result of marks that set one flag or none, so each entry can write through two
    // pointers without a null check.
    bool Ignored = false;
    const Mark Marks[] = {
        {'#', &Ignored, &Ignored},           {'~', &Ignored, &Ignored},
        {'*', &b.LeftSeparator, &Ignored},   {'$', &b.EmptyLabel, &Ignored},
        {'!', &b.EmptyLabel, &b.ReadOnly},   {'^', &b.ReadOnly, &Ignored},
    };
    // Each mark is tried once, in the table's order, so marks must be written in that order:
    // "#^Size" loses both, but "^#Size" loses only the "^".
    for (const Mark &m : Marks) {
        if (v[0] == m.c) {
            *m.Flag1 = *m.Flag2 = true;
            v++;
        }
    }
    b.View = v;
    b.Owner = Owner, b.Cls = Cls, b.Data = Data, b.Extra = Extra;
    // Remembers where this value's widgets will begin, so that Ending leaves the earlier ones
    // alone.
    const int FirstNew = Parent->SubWidgets.Count();
    if (Count > 0) {
        if (Cls->CheckDirectCasting()) {
            b.Members(Count);
        }
        return;
    }
    b.Single();
    b.Ending(FirstNew);
}

// Sums class masks, member positions and member addresses through the whole tree, so the number
// changes when members come, go or move, but not directly when a plain value is edited. Registered
// members are used where there are some, otherwise the editable elements. The sums are unsigned
// because they are expected to wrap.
int GetClassHW(BaseClass *Cls, void *Data) {
    if (Cls == nullptr) {
        return 0;
    }
    const uint32_t Mask = Cls->GetClassMask();
    // Must come before the storage is read, since the member list is counted right after it.
    Cls->RegisterMembers();
    OneClassStorage *s = Cls->GetClassStorage();
    int Count = s != nullptr ? s->Members.Count() : 0;
    // A "FolderRoot" with exactly two registered members is counted through its editable elements
    // instead.
    if (Count == 2 && IsClass(Cls, "FolderRoot")) {
        Count = 0;
    }
    if (Count != 0) {
        uint32_t h = Mask;
        for (int k = 0; k < Count; k++) {
            OneClassMemberStorage *m = s->Members[k];
            // Members whose mask shares no bit with the object's class mask are left out, and k
            // still counts them, so the weights of the others depend on the full list.
            if (m == nullptr || (m->Mask & Mask) == 0) {
                continue;
            }
            h += uint32_t(k + 1);
            void *d = m->GetData(Data);
            if (m->Member != nullptr && d != nullptr) {
                // The address is weighted by position, so two members trading places changes the
                // sum. The first has weight 0 and counts only through its nested number.
                h += uint32_t(k) * Address(d) + Nested(m->Member, d);
            }
        }
        return int(h);
    }
    const int n = Cls->GetAmountOfEditableElements(Data, 7);
    uint32_t h = Mask + uint32_t(n);
    for (int k = 0; k < n; k++) {
        BaseClass *c = Cls->GetEditableElementClass(k, Data, 7);
        void *d = Cls->GetEditableElementData(k, Data, 7);
        if (c != nullptr && d != nullptr) {
            h += uint32_t(k) * Address(d) + Nested(c, d);
        }
        h += uint32_t(k);
    }
    // The mask enters twice on this path: a class with mask 1 and no elements gives 1 + 1 + 100 =
    // 102.
    return int(h + Mask + 100);
}

// Like the second half of GetClassHW, but without the addresses of the direct members. Addresses
// further down still count, since Nested goes back to GetClassHW.
int GetClassHW2(BaseClass *Cls, void *Data) {
    if (Cls == nullptr) {
        return 0;
    }
    const int n = Cls->GetAmountOfEditableElements(Data, 7);
    uint32_t h = uint32_t(n);
    for (int k = 0; k < n; k++) {
        BaseClass *c = Cls->GetEditableElementClass(k, Data, 7);
        void *d = Cls->GetEditableElementData(k, Data, 7);
        if (c != nullptr && d != nullptr) {
            h += Nested(c, d);
        }
        h += uint32_t(k);
    }
    return int(h + Cls->GetClassMask() + 100);
}

// Works on contents, not addresses: the object is saved to XML and the text summed, so an edited
// value that is saved normally changes the result.
int GetClassHash(BaseClass *Obj) {
    if (Obj == nullptr) {
        return 0;
    }
    xmlQuote Node;
    Obj->Save(Node, Obj, nullptr);
    DString Text;
    Node.GetXMLSource(&Text, 0);
    uint32_t h = 0;
    const char *p = Text.cpchar();
    for (uint32_t i = 0; p != nullptr && p[i] != 0; i++) {
        // Weighting by position makes order count: "AB" gives 65 + 2 * 66 = 197 and "BA" gives 66
        // + 2 * 65 = 196. The signed cast gives the same number whether plain char is signed or
        // not.
        h += (i + 1) * uint32_t(int32_t(static_cast<signed char>(p[i])));
    }
    return int(h);
}

// Lets message boxes show and watch an object through the functions here without depending on them
// directly; until it is called, those hooks keep what they held before.
void PropertyPanels_InstallHooks() {
    MessageBoxHooks::CreateObjectControls = ObjectControls;
    MessageBoxHooks::ObjectHash = ObjectFingerprint;
}
