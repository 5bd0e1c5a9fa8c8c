/*
 * Connects widgets to the values and files they stand for through callbacks whose arguments arrive
 * as intptr_t. Draw callbacks run with BaseWidget::CurrentWidget set and copy a value's state into
 * that widget; click callbacks edit the value and may tell its owner through OnChangeMember; the
 * folder-tree ones change files and then refresh the browser. Reflected values are read and
 * written as text: ValueText saves, LoadText loads, and LoadOrRestore puts the earlier text back
 * after a refusal. CheckValidBC comes before such access. Dialogs, the measure scale and the lock
 * icons are reached through ButtonManagerHooks, whose defaults stand here.
 */
#include "app/ui/ButtonManager.h"
#include "comms/core/cHookRegistry.h"

#include "app/core/ToFloat.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/MemberTypes.h"
#include "app/reflection/xmlQuote.h"
#include "app/render/IRenderSystem.h"
#include "app/render/PlatformShims.h"
#include "app/render/RenderSystem.h"
#include "app/ui/BaseWidget.h"
#include "app/ui/BasicWidgets.h"
#include "app/ui/DragMetadata.h"
#include "app/ui/FolderRoot.h"
#include "app/ui/InputText.h"
#include "app/ui/MessageBoxes.h"
#include "app/ui/MultilineText.h"
#include "app/ui/TextManager.h"
#include "comms/core/cIO.h"
#include "comms/core/cStr.h"
#include "comms/main/cMacFont.h"
#include "comms/platform/cLog.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

// The one instance the message box hooks at the end use: its PressedButton is the result they
// read.
ButtonManager BMG;

namespace {

using comms::cIO;
using comms::cStr;

// With a scale of 1, measured values are shown and stored as they are.
float UnitScale() { return 1.0f; }
void KeepFolder(const char *, DString &) {}
void ForgetFolder(const char *, const DString &) {}
// Folder is both input and result: after a confirmed dialog it holds the folder part of the chosen
// path, so the next call starts there. A cancelled dialog leaves it as it was.
bool OwnDialog(BasicFileDialog &Dialog, DString &Folder) {
    // The dialog opens where its folder (passed as the default name) points.
    if (!Folder.IsEmpty()) {
        Dialog.SetDefaultName(Folder.cpchar());
    }
    if (!Dialog.Show()) {
        return false;
    }
    Folder.Assign(cStr(Dialog.GetFilePath()).GetFilePath().ToCharPtr());
    return true;
}
// ShowCell takes a negative id for a missing texture, so without an installed hook the lock icon
// is blank.
int NoLocks() { return -1; }
// Reports success without writing, which is why ChooseMeshFile has to empty its buffers before the
// call.
bool NoCodecs(char *, std::size_t, const char *, const char *) { return true; }

// These casts check nothing: the argument must have been bound as exactly this kind of pointer,
// and zero comes back as null.
BaseClass *AsClass(intptr_t v) { return reinterpret_cast<BaseClass *>(v); }
void *AsData(intptr_t v) { return reinterpret_cast<void *>(v); }
const char *AsText(intptr_t v) { return reinterpret_cast<const char *>(v); }
FolderRoot *AsFolder(intptr_t v) { return reinterpret_cast<FolderRoot *>(v); }

bool IsClass(BaseClass *Cls, const char *Name) { return std::strcmp(Cls->GetClassName(), Name) == 0; }

// Copied with memcpy because the object's real type is unknown here. Object must not be null and
// must hold at least one pointer's worth of bytes.
void *FirstWord(const void *Object) {
    void *Word;
    std::memcpy(&Word, Object, sizeof Word);
    return Word;
}

// The value's saved text.
DString ValueText(BaseClass *Cls, void *Data, void *Extra) {
    xmlQuote Node;
    Cls->Save(Node, Data, Extra);
    return DString(Node.Get_string());
}

// The result is what Load answers. ClearStr ignores it; LoadOrRestore uses it to decide whether
// the old text must go back.
bool LoadText(BaseClass *Cls, void *Data, void *Extra, const char *Text) {
    xmlQuote Node;
    Node.Assign_string(Text);
    ErrorPager Errors;
    return Cls->Load(Node, Data, &Errors, Extra);
}

// A refused text leaves the previous one in place.
void LoadOrRestore(BaseClass *Cls, void *Data, void *Extra, const char *Text, const DString &Old) {
    // Old must have been saved before this call, since the first load may already have touched the
    // value.
    if (!LoadText(Cls, Data, Extra, Text)) {
        LoadText(Cls, Data, Extra, Old.cpchar());
    }
}

// "%f" keeps six decimals, so 0.1234567 becomes "0.123457"; measured values pass through this both
// when shown and when typed.
DString FloatText(float Value) {
    DString Text;
    Text.print("%f", Value);
    return Text;
}

// Typed values are divided by the scale: a zero or broken scale would store infinities.
float InputScale() {
    const float s = ButtonManagerHooks::MeasureScale();
    return std::isfinite(s) && s != 0 ? s : 1.0f;
}

// Null both without a current widget and when the current one is not a text widget, so one test
// covers both cases.
TextWidget *CurrentText() { return dynamic_cast<TextWidget *>(BaseWidget::CurrentWidget); }

// The centre of the widget whose callback runs; the pointer without one.
void EntryPoint(int &x, int &y) {
    const BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr) {
        x = Widgets::MouseX;
        y = Widgets::MouseY;
        return;
    }
    // The centre is cut to whole pixels: ScreenX 10 with Width 25 gives 22.5, hence 22.
    x = int(w->ScreenX + w->Width * 0.5f);
    y = int(w->ScreenY + w->Height * 0.5f);
}

// The string shown cut from the front; while it is cut, the hint begins with the whole value
// in brackets.
void ShowPathText(TextWidget *w, const DString &Value) {
    // Eight bytes more than the value leave room for the final zero and a few added characters. If
    // the allocation fails, text and hint stay as they were.
    const int Size = Value.Length() + 8;
    std::unique_ptr<char[]> Shown(new (std::nothrow) char[size_t(Size)]);
    if (Shown == nullptr) {
        return;
    }
    const bool Cut = LimitStringBack(Value.cpchar(), Shown.get(), Size, int(w->Width) - 8) != 0;
    w->Text.Assign(Shown.get());
    DString Hint(w->Hint.cpchar());
    // A lead from an earlier draw is taken off first, otherwise one more would pile up with each
    // draw. For "[/a/b.obj]\nPick" the "]" is at index 9, so 11 characters go and "Pick" remains.
    if (Hint.cpchar()[0] == '[') {
        if (const char *End = std::strstr(Hint.cpchar(), "]\n")) {
            Hint.DeleteChars(0, int(End - Hint.cpchar()) + 2);
        }
    }
    if (Cut) {
        DString Lead("[");
        Lead.Add(Value);
        Lead.Add("]\n");
        Lead.Add(Hint);
        Hint.Assign(Lead);
    }
    // The hint is written only when it differs, as this runs on each draw.
    if (!(Hint == w->Hint.cpchar())) {
        w->Hint.Assign(Hint);
    }
}

// Cell Index of a Columns x Rows sheet; a missing texture shows nothing.
void ShowCell(DrawTexRect *Icon, int Texture, int Index, int Columns, int Rows) {
    // The negative id has to be caught here: SetIcon reads -1 as the small icon sheet and would
    // show one of its cells. With unit 0 at -1 the widget draws nothing.
    if (Texture < 0) {
        Icon->Textures[0] = -1;
        return;
    }
    Icon->SetIcon(Texture, Index, Columns, Rows);
}

int Icons16() {
    // The id is kept from the first call on, so the theme in force at that moment picks the file
    // for the rest of the process.
    static const int Texture =
        IRS->GetTextureID(IsDark() ? "textures/dark/Icons16.tga" : "textures/light/Icons16.tga", false);
    return Texture;
}

float UpwardY(float y) { return Upward(Rct{0, y, 0, 0}).y; }

// A plus, or a minus when Open, in the current widget.
void DrawExpander(bool Open) {
    BaseWidget *w = BaseWidget::CurrentWidget;
    if (w == nullptr) {
        return;
    }
    w->Color = InterfaceColors::InterfaceColor();
    rsRestoreShader();
    // All lengths come from the width, so the widget is taken to be square. At ScreenX 100,
    // ScreenY 50 and Width 16: d is 102, e is 6, f is 52 and g is 57. The bar runs from x 102 to
    // 113 at y 57, the upright from y 52 to 63 at x 108.
    const int d = int(w->ScreenX + 2);
    const int e = int(0.5f * w->Width - 2);
    const int f = int(w->ScreenY + 2);
    const int g = f + e - 1;
    const uint32_t Ink = InterfaceColors::FontColor();
    rsLine(float(d), UpwardY(float(g)), float(d + 2 * e - 1), UpwardY(float(g)), 0.0f, Ink);
    if (!Open) {
        rsLine(float(d + e), UpwardY(float(f)), float(d + e), UpwardY(float(f + 2 * e - 1)), 0.0f, Ink);
    }
    rsFlush(true, true, true, true);
}

// The folder a new item of Node goes into, with its final "/".
DString TargetFolder(const FolderRoot &Node) {
    // A folder "a/b" gives "a/b/", and a file "a/b/c.obj" gives "a/b/" too, so callers can append
    // a name directly and items added at a file land beside it.
    DString Folder;
    if (Node.IsFolder) {
        Folder.Assign(Node.Path);
        Folder.Add("/");
    } else {
        Folder.Assign(cStr(Node.Path.cpchar()).GetFilePath().ToCharPtr());
    }
    return Folder;
}

void ReadBrowserAgain(FolderRoot &Node) {
    if (Node.Browser != nullptr) {
        Node.Browser->Refresh();
    }
}

// The filters of a "save:" or "load:" mask: patterns starting with "*", separated by ";".
void AddMaskFilters(BasicFileDialog &Dialog, const char *Rest) {
    bool First = true;
    // "*.obj;*.ply" adds two filters and makes "obj" the default extension. The first pattern
    // without a leading "*" ends the loop, and so does the end of the text.
    while (*Rest == '*') {
        const char *End = std::strchr(Rest, ';');
        const int n = End != nullptr ? int(End - Rest) : int(std::strlen(Rest));
        cStr Filter;
        // The filter is cut to 63 characters, but Rest still moves on by the full length, so a
        // long pattern does not disturb the next one.
        Filter.Copy(Rest, 0, n < 63 ? n : 63);
        Dialog.AddFilter(Filter.ToCharPtr(), Filter.ToCharPtr());
        if (First) {
            // Skips the "*." in front; a pattern of one or two characters has no extension behind
            // it.
            Dialog.SetDefaultExtension(Filter.Length() > 2 ? Filter.ToCharPtr() + 2 : "");
            First = false;
        }
        Rest += n;
        if (*Rest == ';') {
            Rest++;
        }
    }
}

bool IsFolder(const char *Path) {
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat Info;
    return stat(Path, &Info) == 0 && S_ISDIR(Info.st_mode);
}

bool Exists(const char *Path) {
    struct stat Info;
    return stat(Path, &Info) == 0;
}

} // namespace

// Chosen is set only when true is returned; false means a cancelled dialog or no memory. Passing
// the folder on to MemFolderState is left to the callers, which do it after copying.
bool ChooseMeshFile(DString &Folder, cStr &Chosen) {
    DString Label, Pattern;
    // The buffers double from 256 bytes up to 1 MiB until the hook accepts both lists. If it never
    // does, Label and Pattern stay empty and the dialog still opens.
    for (std::size_t Size = 256; Size <= (std::size_t(1) << 20); Size *= 2) {
        std::unique_ptr<char[]> a(new (std::nothrow) char[Size]), b(new (std::nothrow) char[Size]);
        if (a == nullptr || b == nullptr) {
            return false;
        }
        // The hook may accept without writing anything, and the buffers are read as strings
        // afterwards.
        a[0] = b[0] = 0;
        if (ButtonManagerHooks::AddCodecsStringImport(a.get(), Size, "", ",") &&
            ButtonManagerHooks::AddCodecsStringImport(b.get(), Size, "*.", ";")) {
            Label.Assign(a.get());
            Pattern.Assign(b.get());
            break;
        }
    }
    Label.Add(" files");
    OpenFileDialog Dialog;
    Dialog.AddFilter(Label.cpchar(), Pattern.cpchar());
    Dialog.SetDefaultExtension("obj");
    ButtonManagerHooks::RememFolderState("OPENOBJ", Folder);
    if (!ButtonManagerHooks::ShowFileDialog(Dialog, Folder)) {
        return false;
    }
    Chosen = Dialog.GetFilePath();
    return true;
}

// Each row gives a hook's name, the function it starts with and its kind. A default must fit the
// way the hook is called in this code.
#define PELM_BUTTON_MANAGER_HOOKS_ENTRIES(X, T) \
    X(T, MeasureScale, UnitScale, Hook)         \
    X(T, RememFolderState, KeepFolder, Hook)    \
    X(T, MemFolderState, ForgetFolder, Hook)    \
    X(T, ShowFileDialog, OwnDialog, Seam)       \
    X(T, GetLocks, NoLocks, Hook)               \
    X(T, AddCodecsStringImport, NoCodecs, Hook)
PELM_HOOK_TABLE(ButtonManagerHooks, PELM_BUTTON_MANAGER_HOOKS_ENTRIES)

bool CheckValidBC(BaseClass *Cls, void *Data) {
    if (Cls == nullptr || Data == nullptr) {
        return false;
    }
    // Data of such a class need not begin with a class pointer, so there is nothing to compare and
    // any non-null address passes. "_str" is compared whatever its CheckDirectCasting answers.
    if (!Cls->CheckDirectCasting() && !IsClass(Cls, "_str")) {
        return true;
    }
    // Objects with virtual functions begin with their table pointer on the usual platforms, so
    // equal first words mean Data has exactly the class of Cls; an object of a derived class with
    // its own table is refused.
    return FirstWord(Data) == FirstWord(Cls);
}

// Used after CheckValidBC where arbitrary text is about to be loaded: CheckValidBC also passes
// other classes, while this accepts nothing but a _str, judged by the first word of a real one.
bool chkstr(void *Data) {
    static const _str Probe;
    return Data != nullptr && FirstWord(Data) == FirstWord(&Probe);
}

// Out needs 15 bytes at most: "-2 147 483 648" has 14 characters plus the final zero.
void ConvTo3DIG(int Value, char *Out) {
    // The wider type is needed for the negation below: the lowest int has no positive counterpart
    // in 32 bits.
    long long v = Value;
    int o = 0;
    if (v < 0) {
        Out[o++] = '-';
        v = -v;
    }
    char Digits[12];
    int n = 0;
    // Runs at least once, so 0 gives the digit "0" and not an empty text.
    do {
        Digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n - 1; i >= 0; i--) {
        Out[o++] = Digits[i];
        // i digits are still to come, and a space goes wherever their number is a multiple of
        // three. For 1234567 that is after the 1 (i = 6) and after the 4 (i = 3), giving "1 234
        // 567".
        if (i > 0 && i % 3 == 0) {
            Out[o++] = ' ';
        }
    }
    Out[o] = 0;
}

// Path is written only when true is returned. A null or empty text fails silently, while a path
// that does not exist is logged.
bool SystemOpenPath(const char *Text, bool FolderPart, DString &Path) {
    if (Text == nullptr || Text[0] == 0) {
        return false;
    }
    cStr Abs = cIO::EnsureAbsolutePath(Text);
    // Done before the folder part is split off, so values written with backslashes split at the
    // same places.
    Abs.BackSlashesToSlashes();
    if (FolderPart) {
        Abs = Abs.GetFilePath();
        if (Abs.IsEmpty()) {
            Abs = ".";
        }
    }
    // With FolderPart the target must be a folder; without it anything that exists will do, a
    // folder included.
    if (FolderPart ? !IsFolder(Abs.ToCharPtr()) : !Exists(Abs.ToCharPtr())) {
        comms::cLog::Message("Nothing to open at \"%s\"", Abs.ToCharPtr());
        return false;
    }
    // The opener would take a leading "-" for an option.
    Path.Assign(Abs.ToCharPtr()[0] == '-' ? "./" : "");
    Path.Add(Abs.ToCharPtr());
    return true;
}

// ---- draw callbacks

bool ButtonManager::AssignBtMessage(intptr_t Cls, intptr_t Data, intptr_t Extra) {
    BaseClass *c = AsClass(Cls);
    void *d = AsData(Data);
    TextWidget *w = CurrentText();
    if (w == nullptr || !CheckValidBC(c, d)) {
        return false;
    }
    // Integers are grouped for display only; typing starts from the saved text, which ValueText
    // supplies without this grouping.
    if (IsClass(c, "_int")) {
        char Grouped[16];
        ConvTo3DIG(*static_cast<int32_t *>(d), Grouped);
        w->Text.Assign(Grouped);
        return false;
    }
    const DString Text = ValueText(c, d, AsData(Extra));
    if (IsClass(c, "_str")) {
        ShowPathText(w, Text);
    } else {
        w->Text.Assign(Text);
    }
    return false;
}

// Shows the stored value times the scale, the counterpart of TypeFloatMessage, which divides by
// it: with a scale of 10 a stored 2.5 reads "25.000000".
bool ButtonManager::AssignFloatBtMessage(intptr_t Cls, intptr_t Data, intptr_t Extra) {
    BaseClass *c = AsClass(Cls);
    void *d = AsData(Data);
    TextWidget *w = CurrentText();
    if (w == nullptr || !CheckValidBC(c, d)) {
        return false;
    }
    const DString Text = ValueText(c, d, AsData(Extra));
    w->Text.Assign(FloatText(ToFloat(Text.cpchar()) * ButtonManagerHooks::MeasureScale()));
    return false;
}

bool ButtonManager::AssignTexName(intptr_t Data) {
    TextWidget *w = CurrentText();
    const int32_t *Id = static_cast<const int32_t *>(AsData(Data));
    if (w == nullptr || Id == nullptr) {
        return false;
    }
    // -1 stands for no texture, the value CancelTexture writes, and shows the prompt; another id
    // shows its file name without the folder.
    if (*Id == -1) {
        w->Text.Assign(TextManager::GetText("SEL_TEXTURE"));
    } else {
        w->Text.Assign(cStr(IRS->GetTextureName(*Id)).GetFileName().ToCharPtr());
    }
    return false;
}

bool ButtonManager::AssignFontName(intptr_t) {
    if (TextWidget *w = CurrentText()) {
        w->Text.Assign(comms::cMain_GetFontName().ToCharPtr());
    }
    return false;
}

bool ButtonManager::AssignBtColor(intptr_t Data) {
    const uint32_t *Color = static_cast<const uint32_t *>(AsData(Data));
    if (BaseWidget::CurrentWidget != nullptr && Color != nullptr) {
        BaseWidget::CurrentWidget->Color = *Color;
    }
    return false;
}

bool ButtonManager::MouseOver() {
    if (BaseWidget *w = BaseWidget::CurrentWidget) {
        // Away from the mouse the alpha is 0x90, or 144 of 255, a little over half.
        w->Color = (w->Flags & WidgetMouseOver) != 0 ? 0xFFFFFFFFu : 0x90FFFFFFu;
    }
    return false;
}

bool ButtonManager::OnPenPaint(intptr_t Data, intptr_t) {
    FrameWidget *f = dynamic_cast<FrameWidget *>(BaseWidget::CurrentWidget);
    const uint8_t *Flag = static_cast<const uint8_t *>(AsData(Data));
    if (f == nullptr || Flag == nullptr) {
        return false;
    }
    const bool Set = *Flag != 0;
    f->Flat = Set ? 1 : 0;
    // The mask touches only the alpha: the default 0xFF474747 stays as it is when set and becomes
    // 0x40474747 when not.
    f->Color = InterfaceColors::InterfaceColor() & (Set ? 0xFFFFFFFFu : 0x40FFFFFFu);
    DrawTexRect *Icon = f->SubWidgets.Count() > 0 ? dynamic_cast<DrawTexRect *>(f->SubWidgets[0]) : nullptr;
    if (Icon != nullptr) {
        Icon->Color = (f->Flags & WidgetMouseOver) != 0 ? 0xFFFFFFFFu : 0xD0FFFFFFu;
        // The icon keeps its own texture and only changes cell. If unit 0 is already -1, ShowCell
        // leaves it blank.
        ShowCell(Icon, Icon->Textures[0], Set ? 0 : 1, 4, 4);
    }
    return false;
}

bool ButtonManager::OnBoolPaint(intptr_t Data, intptr_t Kind) {
    DrawTexRect *Icon = dynamic_cast<DrawTexRect *>(BaseWidget::CurrentWidget);
    const uint8_t *Flag = static_cast<const uint8_t *>(AsData(Data));
    if (Icon == nullptr || Flag == nullptr) {
        return false;
    }
    const bool Set = *Flag != 0;
    // Kind picks the pair of pictures: 2 is the 16-pixel sheet with a hint that follows the flag,
    // 1 the base sheet, and other values the lock texture of the hook.
    switch (Kind) {
    case 2: {
        ShowCell(Icon, Icons16(), Set ? 3 : 2, 4, 4);
        Icon->Color = InterfaceColors::FontColor();
        const char *Hint = TextManager::GetText(Set ? "VOXSURF_HINT" : "VOXVOX_HINT");
        if (!(Icon->Hint == Hint)) {
            Icon->Hint.Assign(Hint);
        }
        break;
    }
    case 1:
        // Texture 0 means the base sheet, whose cell size is fixed, so the two counts are ignored
        // and may be 0.
        Icon->SetIcon(0, Set ? 42 : 43, 0, 0);
        Icon->Color = 0xFFFFFFFFu;
        break;
    default:
        ShowCell(Icon, ButtonManagerHooks::GetLocks(), Set ? 0 : 1, 2, 1);
        Icon->Color = InterfaceColors::FontColor() & (Set ? 0xFFFFFFFFu : 0x80FFFFFFu);
        break;
    }
    return false;
}

bool ButtonManager::DrawNode(intptr_t Owner) {
    if (const FolderRoot *Folder = AsFolder(Owner)) {
        DrawExpander(Folder->Open);
    }
    return false;
}

// The same sign as DrawNode, but for a plain flag byte in place of a folder's Open.
bool ButtonManager::DrawNodeB(intptr_t Data) {
    if (const uint8_t *Flag = static_cast<const uint8_t *>(AsData(Data))) {
        DrawExpander(*Flag != 0);
    }
    return false;
}

// ---- click and change callbacks

bool ButtonManager::OnBoolClick(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View) {
    uint8_t *Flag = static_cast<uint8_t *>(AsData(Data));
    if (Flag != nullptr) {
        *Flag ^= 1;
    }
    // Told after the flip, so the owner finds the new value when it looks.
    if (BaseClass *o = AsClass(Owner)) {
        o->OnChangeMember(AsClass(Cls), Flag, AsData(Extra), AsText(View));
    }
    return true;
}

// Writes nothing itself: it passes the news of a change to the owner first and then to the owner's
// parent, if there is one.
bool ButtonManager::OnChange(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View) {
    BaseClass *o = AsClass(Owner);
    if (o == nullptr) {
        return true;
    }
    o->OnChangeMember(AsClass(Cls), AsData(Data), AsData(Extra), AsText(View));
    if (BaseClass *Parent = o->GetParent()) {
        Parent->OnChangeMember(AsClass(Cls), AsData(Data), AsData(Extra), AsText(View));
    }
    return true;
}

namespace {

// The one-line entry of both typing callbacks; Measured goes through the measure scale.
void TypeValue(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View, bool Measured) {
    BaseClass *c = AsClass(Cls);
    void *d = AsData(Data);
    void *x = AsData(Extra);
    if (!CheckValidBC(c, d)) {
        return;
    }
    // Taken before the entry opens, because it serves both as the starting text and as the
    // fallback for a refused one.
    const DString Old = ValueText(c, d, x);
    const float Scale = InputScale();
    DString Text = Measured ? FloatText(ToFloat(Old.cpchar()) * Scale) : Old;
    int px, py;
    EntryPoint(px, py);
    if (InputText(px, py, Text)) {
        if (Measured) {
            // Back to stored units: with a scale of 10, typing 30 stores 3.000000.
            Text = FloatText(ToFloat(Text.cpchar()) / Scale);
        }
        LoadOrRestore(c, d, x, Text.cpchar(), Old);
    }
    // Reached after a cancelled entry and a refused text as well, so a call to OnChangeMember does
    // not prove that the value changed.
    if (BaseClass *o = AsClass(Owner)) {
        o->OnChangeMember(c, d, x, AsText(View));
    }
}

} // namespace

bool ButtonManager::TypeMessage(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra, intptr_t View) {
    TypeValue(Owner, Cls, Data, Extra, View, false);
    return true;
}

bool ButtonManager::TypeFloatMessage(intptr_t Owner, intptr_t Cls, intptr_t Data, intptr_t Extra,
                                     intptr_t View) {
    TypeValue(Owner, Cls, Data, Extra, View, true);
    return true;
}

bool ButtonManager::CallFunction(intptr_t Cls, intptr_t Data, intptr_t) {
    BaseClass *c = AsClass(Cls);
    if (CheckValidBC(c, AsData(Data))) {
        c->call(AsData(Data), nullptr);
    }
    return false;
}

bool ButtonManager::SelectColor(intptr_t Data) {
    if (unsigned *Color = static_cast<unsigned *>(AsData(Data))) {
        // The picker works on the bound value itself through the reference; no owner is told from
        // here.
        ShowColorPickerDialog(*Color);
    }
    return true;
}

bool ButtonManager::SelectFont(intptr_t) {
    comms::cMain_ChooseFont();
    return true;
}

bool ButtonManager::SelectTexture(intptr_t Data) {
    // Lives as long as the process, so the next dialog starts in the last folder even when the
    // folder hooks do nothing.
    static DString Folder;
    int32_t *Id = static_cast<int32_t *>(AsData(Data));
    if (Id == nullptr) {
        return true;
    }
    OpenFileDialog Dialog;
    Dialog.AddFilter("tga,bmp,jpg,png,dds - files", "*.tga;*.bmp;*.png;*.jpg;*.dds");
    // The hook may set Folder before the dialog opens and is given the new one only after a
    // confirmed choice. Both calls must use the same key.
    ButtonManagerHooks::RememFolderState("SEL_TEXT", Folder);
    if (ButtonManagerHooks::ShowFileDialog(Dialog, Folder)) {
        ButtonManagerHooks::MemFolderState("SEL_TEXT", Folder);
        *Id = IRS->GetTextureID(Dialog.GetFilePath(), false);
    }
    return true;
}

bool ButtonManager::CancelTexture(intptr_t Data) {
    if (int32_t *Id = static_cast<int32_t *>(AsData(Data))) {
        *Id = -1;
    }
    return true;
}

bool ButtonManager::FindFile(intptr_t Cls, intptr_t Data, intptr_t Extra) {
    static DString Folders[3]; // plain, "load:" and "save:" masks
    BaseClass *c = AsClass(Cls);
    void *d = AsData(Data);
    const char *Mask = AsText(Extra);
    if (!CheckValidBC(c, d) || !chkstr(d)) {
        return true;
    }
    if (Mask == nullptr) {
        Mask = "";
    }
    // Extra carries the mask here, so the class gets null as its own extra when the value is saved
    // and loaded.
    const DString Old = ValueText(c, d, nullptr);
    OpenFileDialog Open;
    SaveFileDialog Save;
    BasicFileDialog *Dialog = &Open;
    DString *Folder = &Folders[0];
    // "save:*.obj;*.stl" opens a save dialog with two filters; "load:" does the same with an open
    // dialog. A mask without prefix becomes one filter as a whole, both as label and as pattern.
    if (std::strncmp(Mask, "save:", 5) == 0) {
        Dialog = &Save;
        Folder = &Folders[2];
        AddMaskFilters(Save, Mask + 5);
    } else if (std::strncmp(Mask, "load:", 5) == 0) {
        Folder = &Folders[1];
        AddMaskFilters(Open, Mask + 5);
    } else {
        Open.AddFilter(Mask, Mask);
    }
    // The whole mask is the key, prefix included, so loading and saving the same patterns are
    // remembered apart.
    ButtonManagerHooks::RememFolderState(Mask, *Folder);
    if (ButtonManagerHooks::ShowFileDialog(*Dialog, *Folder)) {
        ButtonManagerHooks::MemFolderState(Mask, *Folder);
        LoadOrRestore(c, d, nullptr, Dialog->GetFilePath(), Old);
    }
    return true;
}

bool ButtonManager::ClearStr(intptr_t Cls, intptr_t Data, intptr_t Extra) {
    BaseClass *c = AsClass(Cls);
    if (CheckValidBC(c, AsData(Data)) && chkstr(AsData(Data))) {
        LoadText(c, AsData(Data), AsData(Extra), "");
    }
    return true;
}

bool ButtonManager::DropFile(intptr_t Cls, intptr_t Data, intptr_t Extra) {
    BaseClass *c = AsClass(Cls);
    void *d = AsData(Data);
    // Both tests are needed: the class must match the data, and the data must be a string that can
    // take a path.
    if (CheckValidBC(c, d) && chkstr(d)) {
        const DString Old = ValueText(c, d, AsData(Extra));
        LoadOrRestore(c, d, AsData(Extra), Widgets::LastDroppedFile.cpchar(), Old);
    }
    return true;
}

bool ButtonManager::OpenFile(intptr_t Cls, intptr_t Data, intptr_t Extra) {
    BaseClass *c = AsClass(Cls);
    DString Path;
    if (CheckValidBC(c, AsData(Data)) && SystemOpenPath(ValueText(c, AsData(Data), AsData(Extra)).cpchar(), false, Path)) {
        // The system open command starts an ".app" path as a program; a value (perhaps from a
        // loaded file) only ever opens a document.
        if (cStr::CompareNoCase(cStr(Path.cpchar()).GetFileExtension().ToCharPtr(), "app") == 0) {
            comms::cLog::Message("Not opening \"%s\": programs are not started from a value", Path.cpchar());
        } else {
            cIO::Exec(Path.cpchar(), nullptr, false);
        }
    }
    return false;
}

bool ButtonManager::OpenFolder(intptr_t Cls, intptr_t Data, intptr_t Extra) {
    BaseClass *c = AsClass(Cls);
    DString Path;
    // Only the folder part has to exist: for "a/b.obj" folder a opens even if the file is gone.
    if (CheckValidBC(c, AsData(Data)) && SystemOpenPath(ValueText(c, AsData(Data), AsData(Extra)).cpchar(), true, Path)) {
        cIO::Explore(Path.cpchar());
    }
    return false;
}

// ---- folder trees

bool ButtonManager::ClickTree(intptr_t Owner) {
    FolderRoot *Node = AsFolder(Owner);
    // Only the flag changes here; DrawNode reads it to choose between plus and minus. Files have
    // nothing to open.
    if (Node != nullptr && Node->IsFolder) {
        Node->Open = !Node->Open;
    }
    return true;
}

bool ButtonManager::FileClick(intptr_t Owner) {
    FolderRoot *Node = AsFolder(Owner);
    if (Node == nullptr || Node->IsFolder || Node->Browser == nullptr) {
        return true;
    }
    // The choice is handed over through the browser's fields, set before Refresh so that they are
    // in place when it runs.
    Node->Browser->Chosen = true;
    Node->Browser->ChosenPath.Assign(Node->Path);
    ReadBrowserAgain(*Node);
    return true;
}

bool ButtonManager::RemoveSubFolder(intptr_t Owner) {
    FolderRoot *Node = AsFolder(Owner);
    if (Node == nullptr) {
        return true;
    }
    // A file is removed at once, a folder only after a confirmed question. The browser is
    // refreshed in either case, even after a refusal.
    if (!Node->IsFolder) {
        cIO::RemoveFile(Node->Path.cpchar());
    } else if (Ask("ARE_YOU_SURE_DELETE_FOLDER", "DELETING_FOLDER")) {
        cIO::RemoveFolder(Node->Path.cpchar(), true);
    }
    ReadBrowserAgain(*Node);
    return true;
}

bool ButtonManager::AddNewSubFolder(intptr_t Owner) {
    FolderRoot *Node = AsFolder(Owner);
    if (Node == nullptr) {
        return true;
    }
    DString Name("NewFolder");
    if (!InputText(Widgets::MouseX, Widgets::MouseY, Name)) {
        return true;
    }
    // The name is one path component: it may not climb out of the folder.
    if (std::strpbrk(Name.cpchar(), "/\\") != nullptr || std::strstr(Name.cpchar(), "..") != nullptr) {
        comms::cLog::Message("Refused the folder name \"%s\": it may not hold \"/\", \"\\\" or \"..\"", Name.cpchar());
        return true;
    }
    // For a file node the new folder becomes its neighbour: "a/b/c.obj" with the name "New"
    // creates "a/b/New/".
    DString Path = TargetFolder(*Node);
    Path.Add(Name);
    Path.Add("/");
    cIO::CreatePath(Path.cpchar());
    ReadBrowserAgain(*Node);
    return true;
}

bool ButtonManager::AddSubObject(intptr_t Owner) {
    // Separate from the folder AddExFolder keeps, although both pass the key "OPENOBJ" to the
    // hooks.
    static DString Folder("Samples\\");
    FolderRoot *Node = AsFolder(Owner);
    cStr Chosen;
    if (Node == nullptr || !ChooseMeshFile(Folder, Chosen)) {
        return false;
    }
    DString Target = TargetFolder(*Node);
    Target.Add(Chosen.GetFileName().ToCharPtr());
    const bool Copied = __copyfile(Chosen.ToCharPtr(), Target.cpchar(), false);
    // The folder is remembered and the browser refreshed even when the copy failed; only the
    // return value tells.
    ButtonManagerHooks::MemFolderState("OPENOBJ", Folder);
    ReadBrowserAgain(*Node);
    return Copied;
}

bool ButtonManager::AddExFolder(intptr_t Owner) {
    static DString Folder("Samples\\");
    FolderRoot *Node = AsFolder(Owner);
    cStr Chosen;
    if (Node == nullptr || !ChooseMeshFile(Folder, Chosen)) {
        return false;
    }
    const DString Target = TargetFolder(*Node);
    comms::cList<cStr> Files;
    // The chosen file serves only to name its folder: what the search finds there is copied, not
    // just that file.
    cIO::SearchFiles(Chosen.GetFilePath().ToCharPtr(), &Files);
    for (int i = 0; i < Files.Count(); i++) {
        DString To(Target);
        // Only the file name is kept, so the copies land directly in the target folder. A failed
        // copy does not stop the loop.
        To.Add(Files[i].GetFileName().ToCharPtr());
        __copyfile(Files[i].ToCharPtr(), To.cpchar(), false);
    }
    ButtonManagerHooks::MemFolderState("OPENOBJ", Folder);
    ReadBrowserAgain(*Node);
    return true;
}

bool ButtonManager::Press3(intptr_t Button, intptr_t Box, intptr_t OnPress) {
    // The order matters to OnPress: when it runs, the result is already stored and the box has
    // been removed, so it can read PressedButton or open another box.
    PressedButton = int(Button);
    Widgets::RemoveActiveWidget(reinterpret_cast<BaseWidget *>(Box));
    if (OnPress != 0) {
        // OnPress must have been made from a plain void (*)(int), as PressButton does; calling
        // through another type is undefined.
        reinterpret_cast<void (*)(int)>(OnPress)(int(Button));
    }
    return true;
}

// ---- drag callbacks

bool ButtonManager::OnStartDrag(intptr_t Owner, intptr_t View) {
    if (BaseClass *o = AsClass(Owner)) {
        o->OnStartDrag(AsText(View));
    }
    return true;
}

bool ButtonManager::OnEndDrag(intptr_t Owner, intptr_t View) {
    if (BaseClass *o = AsClass(Owner)) {
        o->OnEndDrag(AsText(View));
    }
    return true;
}

bool ButtonManager::OnAcceptDrag(intptr_t Owner, intptr_t View) {
    BaseClass *o = AsClass(Owner);
    const BaseWidget *Dropped = BaseWidget::DroppedWidget;
    const BaseWidget *w = BaseWidget::CurrentWidget;
    // A drop needs three things: an owner to ask, a dropped widget that carries drag data, and the
    // widget it landed on.
    if (o == nullptr || Dropped == nullptr || Dropped->DragData == nullptr || w == nullptr) {
        return false;
    }
    // The screen rectangle of the receiving widget as x, y, width and height, cut to whole
    // numbers, so the owner can tell where the drop landed.
    const iRct Rect = {int(w->ScreenX), int(w->ScreenY), int(w->Width), int(w->Height)};
    return o->OnAcceptDrag(Dropped->DragData->Owner, Dropped->DragData->View, AsText(View), Rect);
}

// ---- start-up

namespace {
// Hands out the address and not a copy, so the message boxes read the same variable that Press3
// writes.
int *PressedButton() { return &BMG.PressedButton; }
void PressButton(int Id, BaseWidget *Box, void (*OnPress)(int)) {
    BMG.Press3(Id, reinterpret_cast<intptr_t>(Box), reinterpret_cast<intptr_t>(OnPress));
}
} // namespace

// Must run before a message box relies on these hooks; from then on its button presses end in
// BMG.Press3 and its result is read from BMG.
void ButtonManager_InstallHooks() {
    MessageBoxHooks::Result = PressedButton;
    MessageBoxHooks::Press = PressButton;
}
