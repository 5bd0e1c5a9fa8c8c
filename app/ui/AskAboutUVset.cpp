/*
 * Asks a question through a reflected object: the choice list is filled if it is empty, a local
 * object registers its one member against that list, and the message box hook lets the user edit
 * that member. The pressed button and the member's value then fold into a single number.
 */
#include "app/ui/AskAboutUVset.h"

#include "app/reflection/Enumerator.h"
#include "app/ui/TextManager.h"
#include "comms/core/cHookRegistry.h"

#include <new>

namespace {

int CancelledBox(const char *, const char *, ClassArray<_str> &, unsigned int, BaseClass *, BaseWidget *, void (*)(int),
                 int) {
    return 2;
}

Enumerator *UvSources() { return ENUM.Get("UV_SOURCE_ENUM"); }

void AddButton(ClassArray<_str> &Buttons, const char *Key) {
    _str *b = new (std::nothrow) _str(TextManager::GetText(Key));
    // A negative index means the list did not take the string, so it is freed here.
    if (b != nullptr && Buttons.Add(b) < 0) {
        delete b;
    }
}

} // namespace

#define PELM_UV_SET_HOOKS_ENTRIES(X, T) \
    X(T, ShowModalMessageBox, CancelledBox, Hook)
PELM_HOOK_TABLE(UvSetHooks, PELM_UV_SET_HOOKS_ENTRIES)

void uv_set_class::RegisterMembers() {
    OneClassStorage *s = GetClassStorage();
    if (s != nullptr && s->Members.Count() == 0) {
        RegisterOneMember(_get_cmemb(static_cast<_index *>(nullptr), "_index"), &UV_SOURCE, "UV_SOURCE", UvSources(),
                          GetClassName(), false, 0xFFFFFFFFu);
    }
}

int AskAboutUVset() {
    Enumerator *e = UvSources();
    // Filled only while empty, so asking again adds no duplicates. The amount read before each Add
    // numbers the entries 0 and 1.
    if (e != nullptr && e->GetAmount() == 0) {
        e->Add("UV_CURRENT", (unsigned int)e->GetAmount());
        e->Add("UV_ORIGINAL", (unsigned int)e->GetAmount());
    }
    uv_set_class Question;
    Question.RegisterMembers();
    Question.UV_SOURCE = 1;
    ClassArray<_str> OkCancel;
    AddButton(OkCancel, "Ok");
    AddButton(OkCancel, "Cancel");
    const int Pressed = UvSetHooks::ShowModalMessageBox(TextManager::GetText("UV_SOUTCE_TEXT"),
                                                        TextManager::GetText("UV_SOUTCE_HEADER"), OkCancel, 0,
                                                        &Question, nullptr, nullptr, 0);
    return Pressed == 2 ? -1 : Question.UV_SOURCE - 1;
}
