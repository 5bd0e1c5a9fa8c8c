#include "comms/widgets/cWidgets.h"

#include "comms/platform/cInput.h"
#include "comms/platform/cTimer.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cTheme.h"

namespace comms {

cList<cWidget *> cWidgets::s_Layers[cWidgets::LayerCount];
cList<int> cWidgets::s_FreeSlots[cWidgets::LayerCount];
cList<int> cWidgets::s_Order[cWidgets::LayerCount];
cStr cWidgets::s_ToolTipStr;
cVec2 cWidgets::s_ToolTipPos(0.0f, 0.0f);
float cWidgets::s_ToolTipLagSec = 0.0f;
cWidget *cWidgets::s_ToolTipBlock = nullptr;
const cTheme *cWidgets::s_ToolTipTheme = nullptr;
bool cWidgets::s_CriticalSection = false;
int cWidgets::s_WalkDepth = 0;
int cWidgets::m_idSendTo = -1;
int cWidgets::m_idCurProcessing = -1;
cList<int> cWidgets::s_ToFree;
cList<int> cWidgets::s_BringToFront;

namespace {

bool IsLayer(int Layer) { return (unsigned)Layer < (unsigned)cWidgets::LayerCount; }

int MakeID(int Layer, int Slot) { return (Layer << 16) | Slot; }

// Layer and slot of an id whose slot exists (it may be empty).
bool SplitID(int ID, int *Layer, int *Slot) {
    const int l = ID >> 16, s = ID & 0xFFFF;
    if (!IsLayer(l) || s >= cWidgets::s_Layers[l].Count()) {
        return false;
    }
    *Layer = l;
    *Slot = s;
    return true;
}

// The widget of ID when that slot still holds W; null once it left the host.
cWidget *StillThere(int ID, cWidget *W) { return W != nullptr && cWidgets::GetWidget(ID) == W ? W : nullptr; }

void RemoveAll(cList<int> &List, int Value) {
    for (int i = List.Count() - 1; i >= 0; i--) {
        if (List[i] == Value) {
            List.RemoveAt(i);
        }
    }
}

// Takes the widget of an occupied slot out of the host. Whatever still refers to it by id
// (the capture, the queues, the running handler) lets go, so that the next widget added to
// the slot inherits none of it.
void Detach(int Layer, int Slot) {
    const int ID = MakeID(Layer, Slot);
    cWidget *W = cWidgets::s_Layers[Layer][Slot];
    if (cWidgets::m_idSendTo == ID) {
        cWidgets::m_idSendTo = -1;
        cInput::ReleaseCapture();
    }
    if (cWidgets::m_idCurProcessing == ID) {
        cWidgets::m_idCurProcessing = -1;
    }
    if (cWidgets::s_ToolTipBlock == W) {
        cWidgets::s_ToolTipBlock = nullptr;
    }
    cWidgets::s_Layers[Layer][Slot] = nullptr;
    const int i = cWidgets::s_Order[Layer].IndexOf(Slot);
    if (i >= 0) {
        cWidgets::s_Order[Layer].RemoveAt(i);
    }
    cWidgets::s_FreeSlots[Layer].Add(Slot);
    RemoveAll(cWidgets::s_ToFree, ID);
    RemoveAll(cWidgets::s_BringToFront, ID);
}

void BeginWalk() {
    cWidgets::s_WalkDepth++;
    cWidgets::s_CriticalSection = true;
}

// Only the outermost walk applies the queues: an inner one (a modal loop run from a
// handler) ends while the outer walk still holds widgets of the lists.
void EndWalk() {
    cWidgets::s_WalkDepth--;
    cWidgets::s_CriticalSection = cWidgets::s_WalkDepth > 0;
    cWidgets::ApplyWithinCriticalSectionQueries();
}

enum class Handler { ButtonDown, ButtonUp, MouseMove, Char };

// Calls one input handler with the widget's id as the running one; the caller's id comes
// back afterwards (a nested frame runs handlers inside a handler).
bool CallHandler(int ID, cWidget *W, Handler h, const cInput::Event &Ev) {
    const int Outer = cWidgets::m_idCurProcessing;
    cWidgets::m_idCurProcessing = ID;
    bool Consumed = false;
    switch (h) {
    case Handler::ButtonDown: Consumed = W->OnButtonDown(Ev.Code); break;
    case Handler::ButtonUp: Consumed = W->OnButtonUp(Ev.Code); break;
    case Handler::MouseMove: Consumed = W->OnMouseMove(); break;
    case Handler::Char: Consumed = W->OnChar(Ev.Char, Ev.CharIsCode); break;
    }
    cWidgets::m_idCurProcessing = Outer;
    return Consumed;
}

void Route(const cInput::Event &Ev) {
    Handler h;
    switch (Ev.Kind) {
    case cInput::KindButton: h = Ev.Down ? Handler::ButtonDown : Handler::ButtonUp; break;
    case cInput::KindMove: h = Handler::MouseMove; break;
    case cInput::KindChar: h = Handler::Char; break;
    default: return;
    }
    const int CapturedID = cWidgets::m_idSendTo;
    cWidget *Captured = cWidgets::GetWidget(CapturedID);
    if (Captured != nullptr && CallHandler(CapturedID, Captured, h, Ev)) {
        return;
    }
    for (int l = cWidgets::LayerCount - 1; l >= 0; l--) {
        const cList<int> &Order = cWidgets::s_Order[l];
        for (int i = Order.Count() - 1; i >= 0; i--) {
            // A handler may have taken widgets out of this layer.
            if (i >= Order.Count()) {
                continue;
            }
            const int ID = MakeID(l, Order[i]);
            cWidget *W = cWidgets::GetWidget(ID);
            if (W != nullptr && W != Captured && CallHandler(ID, W, h, Ev)) {
                return;
            }
        }
    }
}

bool HostIsCaptured(const cWidget *W) { return cWidgets::IsCaptured(W); }
void HostSetCapture(const cWidget *W) { cWidgets::SetCapture(W); }
void HostReleaseCapture() { cWidgets::ReleaseCapture(); }

// The widgets' capture helpers reach this host wherever it is linked in.
const bool s_HostInstalled = [] {
    cWidget_Host::IsCaptured = HostIsCaptured;
    cWidget_Host::SetCapture = HostSetCapture;
    cWidget_Host::ReleaseCapture = HostReleaseCapture;
    return true;
}();

} // namespace

int cWidgets::AddWidget(cWidget *Widget, int Layer) {
    if (Widget == nullptr || !IsLayer(Layer)) {
        return -1;
    }
    int Slot;
    if (!s_FreeSlots[Layer].IsEmpty()) {
        Slot = s_FreeSlots[Layer].GetLast();
        s_FreeSlots[Layer].RemoveLast();
        s_Layers[Layer][Slot] = Widget;
    } else {
        // Beyond 16 bits the slot would run into the layer's bits of the id.
        Slot = s_Layers[Layer].Count();
        if (Slot >= MaxSlots) {
            return -1;
        }
        s_Layers[Layer].Add(Widget);
    }
    s_Order[Layer].Add(Slot);
    return MakeID(Layer, Slot);
}

void cWidgets::FreeWidget(int ID, bool Delete) {
    if (Delete && s_WalkDepth > 0) {
        s_ToFree.Add(ID);
        return;
    }
    int l, s;
    if (!SplitID(ID, &l, &s) || s_Layers[l][s] == nullptr) {
        return;
    }
    cWidget *W = s_Layers[l][s];
    // Out of the lists before the destructor runs: it may free (or look up) itself.
    Detach(l, s);
    if (Delete) {
        delete W;
    }
}

void cWidgets::FreeWidget(const cWidget *Widget, bool Delete) {
    const int ID = GetWidgetID(Widget);
    if (ID != -1) {
        FreeWidget(ID, Delete);
    }
}

void cWidgets::FreeLayer(int Layer) {
    if (!IsLayer(Layer)) {
        return;
    }
    for (int s = 0; s < s_Layers[Layer].Count(); s++) {
        if (s_Layers[Layer][s] != nullptr) {
            FreeWidget(MakeID(Layer, s), true);
        }
    }
    s_Order[Layer].Clear();
}

void cWidgets::FreeAll() {
    for (int l = 0; l < LayerCount; l++) {
        FreeLayer(l);
    }
}

void cWidgets::FreeDead() {
    for (int l = 0; l < LayerCount; l++) {
        for (int s = 0; s < s_Layers[l].Count(); s++) {
            cWidget *W = s_Layers[l][s];
            if (W == nullptr || !W->IsDead()) {
                continue;
            }
            if (s_WalkDepth > 0) {
                s_ToFree.Add(MakeID(l, s));
            } else if (s_Layers[l][s] == W) {
                Detach(l, s);
                delete W;
            }
        }
    }
}

cWidget *cWidgets::GetWidget(int ID) {
    int l, s;
    return SplitID(ID, &l, &s) ? s_Layers[l][s] : nullptr;
}

int cWidgets::GetWidgetID(const cWidget *Widget) {
    if (Widget == nullptr) {
        return -1;
    }
    for (int l = 0; l < LayerCount; l++) {
        for (int s = 0; s < s_Layers[l].Count(); s++) {
            if (s_Layers[l][s] == Widget) {
                return MakeID(l, s);
            }
        }
    }
    return -1;
}

int cWidgets::GetWidgetLayer(const cWidget *Widget) {
    const int ID = GetWidgetID(Widget);
    return ID == -1 ? -1 : ID >> 16;
}

cList<cWidget *> *cWidgets::GetLayer(int Layer) { return &s_Layers[IsLayer(Layer) ? Layer : 0]; }
cList<int> *cWidgets::GetLayerFreeSlots(int Layer) { return &s_FreeSlots[IsLayer(Layer) ? Layer : 0]; }
cList<int> *cWidgets::GetLayerOrder(int Layer) { return &s_Order[IsLayer(Layer) ? Layer : 0]; }

void cWidgets::BringToFront(int ID) {
    if (ID == -1) {
        return;
    }
    if (s_WalkDepth > 0) {
        s_BringToFront.Add(ID);
        return;
    }
    int l, s;
    // An empty slot stays out of the z-order: the widget added there later is appended to
    // it, and would be listed twice.
    if (!SplitID(ID, &l, &s) || s_Layers[l][s] == nullptr) {
        return;
    }
    cList<int> &Order = s_Order[l];
    const int i = Order.IndexOf(s);
    if (i >= 0) {
        Order.RemoveAt(i);
    }
    Order.Add(s);
    s_Layers[l][s]->OnBringToFront();
}

void cWidgets::BringToFront(const cWidget *Widget) {
    const int ID = GetWidgetID(Widget);
    if (ID != -1) {
        BringToFront(ID);
    }
}

void cWidgets::SetCapture(int ID) {
    if (IsCaptured() || GetWidget(ID) == nullptr) {
        return;
    }
    m_idSendTo = ID;
    cInput::SetCapture();
}

void cWidgets::SetCapture() { SetCapture(m_idCurProcessing); }

void cWidgets::SetCapture(const cWidget *Widget) {
    const int ID = GetWidgetID(Widget);
    if (ID != -1) {
        SetCapture(ID);
    }
}

void cWidgets::ReleaseCapture() {
    if (IsCaptured()) {
        m_idSendTo = -1;
        cInput::ReleaseCapture();
    }
}

bool cWidgets::IsCaptured() { return m_idSendTo != -1; }
bool cWidgets::IsCaptured(int ID) { return ID != -1 && ID == m_idSendTo; }
bool cWidgets::IsCaptured(const cWidget *Widget) {
    return Widget != nullptr && IsCaptured() && GetWidget(m_idSendTo) == Widget;
}

void cWidgets::ApplyWithinCriticalSectionQueries() {
    // Applied inside a walk, a free would only queue itself again.
    if (s_WalkDepth > 0) {
        return;
    }
    // One at a time from the front: a destructor or OnBringToFront may free or raise more,
    // and freeing a slot drops its later queue entries.
    while (!s_ToFree.IsEmpty()) {
        const int ID = s_ToFree[0];
        s_ToFree.RemoveAt(0);
        FreeWidget(ID, true);
    }
    while (!s_BringToFront.IsEmpty()) {
        const int ID = s_BringToFront[0];
        s_BringToFront.RemoveAt(0);
        BringToFront(ID);
    }
}

void cWidgets::Render(int Layer) {
    BeginWalk();
    for (int l = 0; l < LayerCount; l++) {
        if (Layer != -1 && Layer != l) {
            continue;
        }
        const cList<int> &Order = s_Order[l];
        for (int i = 0; i < Order.Count(); i++) {
            if (cWidget *W = GetWidget(MakeID(l, Order[i]))) {
                W->OnRender();
            }
        }
    }
    EndWalk();

    if (Layer == 4 && !s_ToolTipStr.IsEmpty() && s_ToolTipTheme != nullptr) {
        cTheme::DrawArgs Args;
        Args.Part = cTheme::Parts::ToolTip;
        Args.Pos = s_ToolTipPos;
        Args.Align = 8;
        Args.Text = s_ToolTipStr;
        Args.VisibleTend = 1.0f;
        s_ToolTipTheme->Draw(Args);
    }
}

void cWidgets::HandleInputEvents() {
    FreeDead();
    // The walk starts here rather than at the events: the hot test, cursor and tooltip calls
    // keep widgets by pointer too.
    BeginWalk();

    // The hot widget: the captured one when it answers, else the first from the top.
    const int CapturedID = m_idSendTo;
    cWidget *Captured = GetWidget(CapturedID);
    bool Found = false;
    int HotID = -1;
    cWidget *Hot = nullptr;
    if (Captured != nullptr) {
        Found = Captured->IsHot(false);
        if (Found) {
            HotID = CapturedID;
            Hot = Captured;
        }
    }
    for (int l = LayerCount - 1; l >= 0; l--) {
        const cList<int> &Order = s_Order[l];
        for (int i = Order.Count() - 1; i >= 0; i--) {
            if (i >= Order.Count()) {
                continue;
            }
            const int ID = MakeID(l, Order[i]);
            cWidget *W = GetWidget(ID);
            if (W == nullptr || W == Captured) {
                continue;
            }
            if (W->IsHot(Found) && !Found) {
                Found = true;
                HotID = ID;
                Hot = W;
            }
        }
    }

    Hot = StillThere(HotID, Hot);
    cInput::Cursor::Enum Kind = cInput::Cursor::Arrow;
    if (Hot != nullptr && Hot->OnSetCursor(&Kind)) {
        cInput::SetCursor(Kind);
    }

    Captured = StillThere(CapturedID, Captured);
    if (Captured != nullptr) {
        s_ToolTipBlock = Captured;
    }
    Hot = StillThere(HotID, Hot);
    if (s_ToolTipBlock != Hot) {
        s_ToolTipBlock = nullptr;
    }

    cStr Text;
    const float PrevLag = s_ToolTipLagSec;
    const float Step = cTimer::GetFrameTimeSec();
    const bool Shows = Hot != nullptr && Hot->OnSetToolTip(&Text, &s_ToolTipTheme) && Hot != s_ToolTipBlock;
    s_ToolTipLagSec += Shows ? -Step : Step;
    if (s_ToolTipLagSec < 0.0f) {
        s_ToolTipLagSec = 0.0f;
    }
    if (s_ToolTipLagSec > cTheme::ToolTipDelaySec) {
        s_ToolTipLagSec = cTheme::ToolTipDelaySec;
    }
    if (s_ToolTipLagSec == 0.0f) {
        if (PrevLag != 0.0f) {
            s_ToolTipPos = cInput::GetMousePosition();
        }
        s_ToolTipStr = Text;
    } else {
        s_ToolTipStr = "";
    }

    while (cInput::Event *Ev = cInput::GetEvent()) {
        Route(*Ev);
        delete Ev;
    }
    EndWalk();
}

} // namespace comms
