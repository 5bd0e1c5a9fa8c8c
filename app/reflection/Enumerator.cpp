/*
 * Maps names to numbers and back for lists of choices, from fixed items, from a callback or from
 * both. An Enumerator keeps its own items in parallel arrays and can have a ProcEnumerator
 * attached: value lookups ask that one first, while indexes count the own items first and continue
 * into it. The simple variant calls its callback for each question, and the refreshable one keeps
 * a stream that the callback refills when its content changes. Enumerators holds the lists by name
 * and creates them on first request.
 */
#include "app/reflection/Enumerator.h"

#include "app/reflection/BaseClass.h"

#include <cctype>
#include <cstring>

namespace {
// A null text compares equal to an empty one.
bool SameText(const char *a, const char *b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0; }
} // namespace

// ---- ProcEnumerator

unsigned int ProcEnumerator::GetValue(const char *) { return 0; }
const char *ProcEnumerator::GetValue(unsigned int) { return ""; }
int ProcEnumerator::GetAmount() { return 0; }
const char *ProcEnumerator::GetIndexedString(int) { return ""; }
unsigned int ProcEnumerator::GetIndexedValue(int) { return 0; }
const char *ProcEnumerator::GetCategory(int) { return nullptr; }

// ---- Enumerator

int Enumerator::Add(const char *Name, unsigned int Value) {
    if (Name == nullptr) {
        return -1;
    }
    const int Found = names.Find(Name);
    // A known name keeps its position and only takes the new value: adding a = 1, b = 2, a = 5
    // leaves two items with the values 5 and 2.
    if (Found >= 0) {
        values[Found] = Value;
        return Found;
    }
    // Room in both arrays is secured before the name goes in. Were an array to fail afterwards,
    // names, values and categories would no longer line up by position.
    if (!values.Check(count + 1) || !categories.Check(count + 1)) {
        return -1;
    }
    const int Pos = names.Add(Name);
    if (Pos < 0) {
        return -1;
    }
    values.Add(Value);
    categories.Add(-1);
    count = names.Count();
    return Pos;
}

int Enumerator::Add(const char *Name, unsigned int Value, const char *Category) {
    const int Pos = Add(Name, Value);
    if (Pos >= 0) {
        // A null category also clears one that the name had before.
        categories[Pos] = Category != nullptr ? category_names.Add(Category) : -1;
    }
    return Pos;
}

void Enumerator::Clear() {
    // An attached proc stays attached; only the own items go.
    names.Clear();
    values.Free();
    category_names.Clear();
    categories.Free();
    count = 0;
}

unsigned int Enumerator::Get(const char *Name) {
    if (Name == nullptr) {
        return EnumNotFound;
    }
    if (proc != nullptr) {
        // The attached source has precedence, so one of its names hides an own item of the same
        // name.
        const unsigned int v = proc->GetValue(Name);
        if (v != EnumNotFound) {
            return v;
        }
    }
    const int Pos = names.Find(Name);
    return Pos >= 0 ? values[Pos] : EnumNotFound;
}

const char *Enumerator::Get(unsigned int Value) {
    if (proc != nullptr) {
        // An empty answer falls back to the own items, so a list with a tail still names them.
        const char *s = proc->GetValue(Value);
        if (s != nullptr && s[0] != 0) {
            return s;
        }
    }
    for (int i = 0; i < count; i++) {
        if (values[i] == Value) {
            return names.Get(i);
        }
    }
    return "";
}

const char *Enumerator::GetStr(int Index) {
    if (Index < 0) {
        return nullptr;
    }
    if (Index < count) {
        return names.Get(Index);
    }
    // Indexes past the own items belong to the attached source: with count = 3, index 4 is its
    // item 1. FindStr adds count back for the same reason.
    return proc != nullptr ? proc->GetIndexedString(Index - count) : "";
}

int Enumerator::FindStr(const char *Name) {
    const int Pos = names.Find(Name);
    if (Pos >= 0 || proc == nullptr || Name == nullptr) {
        return Pos;
    }
    const int n = proc->GetAmount();
    for (int k = 0; k < n; k++) {
        if (SameText(proc->GetIndexedString(k), Name)) {
            return count + k;
        }
    }
    return -1;
}

const char *Enumerator::GetCategory(int Index) {
    if (Index >= 0 && Index < count) {
        return category_names.Get(categories[Index]);
    }
    if (Index >= count && proc != nullptr) {
        return proc->GetCategory(Index - count);
    }
    return nullptr;
}

// ---- Enumerators

Enumerator *Enumerators::Get(const char *Name) {
    const int Pos = names.Find(Name);
    // An unknown name creates an empty list, so users can ask for a list before anything has
    // filled it.
    return Pos >= 0 ? lists[Pos] : Create(Name);
}

Enumerator *Enumerators::Create(const char *Name) {
    if (Name == nullptr) {
        return nullptr;
    }
    // Positions in the array are ranks in the name index: a known name keeps its list.
    const int Known = names.Find(Name);
    if (Known >= 0) {
        return lists[Known];
    }
    // Room for the list comes before the name, so that a failure leaves no name without a list at
    // its rank.
    if (!lists.Check(lists.Count() + 1)) {
        return nullptr;
    }
    const int Rank = names.Add(Name);
    if (Rank < 0) {
        return nullptr;
    }
    Enumerator *e = new Enumerator;
    e->name = names.Get(Rank);
    lists.Add(e);
    return e;
}

void Enumerators::ClearAll() {
    // The lists stay alive (members keep pointers to them); only the registry forgets them.
    lists.Free();
    names.Clear();
}

// The registry is created on the first call and not destroyed at exit. Initialisers in other files
// should call this function, because the reference below may not be bound yet when they run.
Enumerators &GetENUM() {
    static Enumerators *e = new Enumerators;
    return *e;
}
Enumerators &ENUM = GetENUM();

// ---- contexts and outputs

EnumeratorContext::EnumeratorContext() : Context(BaseClass::CurrentContext) {}
// Both contexts take the object that is current at the moment they are created, so CurrentContext
// has to be set before an enumerator is asked.
RefreshableEnumeratorContext::RefreshableEnumeratorContext() : Context(BaseClass::CurrentContext) {}

// Only resets the fields. Free is the one to call when the strings are owned, as their pointers
// would be lost here.
void EnumeratorOutput::Init() {
    amount = 0;
    string = nullptr;
    value = 0;
    category = nullptr;
    own_string = own_category = 0;
}

void EnumeratorOutput::Free() {
    if (own_string) {
        delete[] string;
    }
    if (own_category) {
        delete[] category;
    }
    Init();
}

EnumeratorOutputStream::~EnumeratorOutputStream() {
    for (int i = 0; i < items.Count(); i++) {
        delete[] items[i].string;
        delete[] items[i].category;
    }
    items.Free();
}

void EnumeratorOutputStream::add(const char *String, unsigned int Value, const char *Category) {
    if (String == nullptr) {
        String = "";
    }
    // Slots left from an earlier fill are used again. An item with the same value and text keeps
    // its string, so a pointer to it that was handed out earlier stays valid over a refresh.
    if (filled < items.Count()) {
        StreamItem &It = items[filled];
        if (It.value != Value || !SameText(It.string, String)) {
            delete[] It.string;
            delete[] It.category;
            It.value = Value;
            It.string = OwnedCopy(String);
            It.category = OwnedCopy(Category);
        }
    } else if (items.Add(StreamItem{OwnedCopy(String), Value, OwnedCopy(Category)}) < 0) {
        return;
    }
    filled++;
}

int g_StringCompare(const void *a, const void *b) {
    const char *sa = static_cast<const EnumeratorOutputStream::StreamItem *>(a)->string;
    const char *sb = static_cast<const EnumeratorOutputStream::StreamItem *>(b)->string;
    sa = sa != nullptr ? sa : "";
    sb = sb != nullptr ? sb : "";
    // Only the first argument is tested. In the sort that is the item already placed, so nothing
    // moves ahead of a "NULL" entry: "NULL", "b", "a" becomes "NULL", "a", "b".
    if (std::strcmp(sa, "NULL") == 0) {
        return 0;
    }
    return strcasecmp(sa, sb);
}

void EnumeratorOutputStream::sortByString() {
    // Insertion sort: stable, and safe with a comparison that is not a strict order
    // ("NULL" compares equal to everything).
    for (int i = 1; i < filled; i++) {
        // Items are copied with their pointers, not their texts; at the end each pointer is again
        // in exactly one slot. Spare slots from filled onwards are not touched.
        StreamItem It = items[i];
        int j = i;
        while (j > 0 && g_StringCompare(&items[j - 1], &It) > 0) {
            items[j] = items[j - 1];
            j--;
        }
        items[j] = It;
    }
}

// ---- SimpleProcEnumerator

bool SimpleProcEnumerator::Query(int Index, EnumeratorOutput &Out) {
    EnumeratorContext Ctx;
    Ctx.Index = Index;
    const bool Ok = callback(&Ctx, &Out);
    // Assign ignores a null text, so without Free the string of the previous query would remain.
    // The copies let the methods below return text that outlives Out, until the next query.
    last_string.Free();
    last_string.Assign(Out.string);
    last_category.Free();
    last_category.Assign(Out.category);
    return Ok;
}

int SimpleProcEnumerator::GetAmount() {
    if (callback == nullptr) {
        return 0;
    }
    EnumeratorOutput Out;
    // The amount comes with any answer, so index 0 is asked and the result of the call is ignored.
    Query(0, Out);
    return Out.amount;
}

const char *SimpleProcEnumerator::GetIndexedString(int Index) {
    if (callback == nullptr) {
        return "";
    }
    EnumeratorOutput Out;
    return Query(Index, Out) ? last_string.cpchar() : "";
}

unsigned int SimpleProcEnumerator::GetIndexedValue(int Index) {
    if (callback == nullptr) {
        return EnumNotFound;
    }
    EnumeratorOutput Out;
    return Query(Index, Out) ? unsigned(Out.value) : EnumNotFound;
}

const char *SimpleProcEnumerator::GetCategory(int Index) {
    if (callback == nullptr) {
        return nullptr;
    }
    EnumeratorOutput Out;
    // Null and empty are kept apart: without a category the answer is null, not the empty copy.
    return Query(Index, Out) && Out.category != nullptr ? last_category.cpchar() : nullptr;
}

const char *SimpleProcEnumerator::GetValue(unsigned int Value) {
    if (callback == nullptr) {
        return "";
    }
    for (int i = 0;; i++) {
        EnumeratorOutput Out;
        // The items are asked one by one until the callback refuses an index; it must do so at the
        // end of its list, or an unknown value would keep the loop running.
        if (!Query(i, Out)) {
            return "";
        }
        if (unsigned(Out.value) == Value) {
            return last_string.cpchar();
        }
    }
}

unsigned int SimpleProcEnumerator::GetValue(const char *Name) {
    if (callback == nullptr) {
        return 0;
    }
    for (int i = 0;; i++) {
        EnumeratorOutput Out;
        if (!Query(i, Out)) {
            return EnumNotFound;
        }
        if (SameText(Out.string, Name)) {
            return unsigned(Out.value);
        }
    }
}

// ---- RefreshableEnumerator

void RefreshableEnumerator::RefreshStream() {
    if (stream.callback == nullptr) {
        return;
    }
    // The callback gets the last hash and either fills the stream anew or returns the same hash to
    // say that nothing changed. In that case the old count comes back: with 5 items and an equal
    // hash, filled goes from 5 to 0 and back to 5.
    const int Kept = stream.filled;
    stream.filled = 0;
    RefreshableEnumeratorContext Ctx;
    const unsigned int Answer = stream.callback(&Ctx, &stream, stream.hash);
    if (Answer == stream.hash) {
        stream.filled = Kept;
    }
    stream.hash = Answer;
}

int RefreshableEnumerator::GetAmount() {
    RefreshStream();
    return stream.filled;
}

const char *RefreshableEnumerator::GetIndexedString(int Index) {
    RefreshStream();
    // The refresh may have shortened the list since the caller asked for the amount, so the index
    // is checked after it. The text belongs to the stream and may be replaced by a later refresh.
    return Index >= 0 && Index < stream.filled ? stream.items[Index].string : "";
}

unsigned int RefreshableEnumerator::GetIndexedValue(int Index) {
    RefreshStream();
    return Index >= 0 && Index < stream.filled ? stream.items[Index].value : EnumNotFound;
}

const char *RefreshableEnumerator::GetCategory(int Index) {
    RefreshStream();
    return Index >= 0 && Index < stream.filled ? stream.items[Index].category : nullptr;
}

const char *RefreshableEnumerator::GetValue(unsigned int Value) {
    RefreshStream();
    for (int i = 0; i < stream.filled; i++) {
        if (stream.items[i].value == Value) {
            return stream.items[i].string;
        }
    }
    return "";
}

unsigned int RefreshableEnumerator::GetValue(const char *Name) {
    RefreshStream();
    for (int i = 0; i < stream.filled; i++) {
        if (SameText(stream.items[i].string, Name)) {
            return stream.items[i].value;
        }
    }
    return EnumNotFound;
}
