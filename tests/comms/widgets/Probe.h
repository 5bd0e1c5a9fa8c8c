// A recording widget for the host's tests: every call is logged as "<name>.<call>", each
// answer and reaction is a field to set, and calls on a widget that no longer exists fail
// the test.
#pragma once

#include "comms/core/cStr.h"
#include "comms/render/cWidget.h"
#include "comms/widgets/cWidgets.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace widgettest {

// One list serves every probe, so entries from different widgets stand in the order the calls
// happened. Being a static inside an inline function, it is the same list in each source file that
// includes this header.
inline std::vector<std::string> &Log() {
    static std::vector<std::string> s_Log;
    return s_Log;
}
// Addresses of the probes that currently exist: the constructor adds, the destructor removes. An
// address reused by a newer probe counts as alive again.
inline std::set<const void *> &Alive() {
    static std::set<const void *> s_Alive;
    return s_Alive;
}

class Probe : public comms::cWidget {
public:
    explicit Probe(std::string Name) : m_Name(std::move(Name)) { Alive().insert(this); }
    ~Probe() override {
        // Nothing is deleted while the host walks its lists.
        EXPECT_EQ(comms::cWidgets::s_WalkDepth, 0) << m_Name << " deleted inside a walk";
        Alive().erase(this);
        Log().push_back(m_Name + ".deleted");
        // The flag lives outside the probe so that a test can read it after the deletion; it must
        // outlive the widget.
        if (Deleted != nullptr) {
            *Deleted = true;
        }
    }

    // The entry is logged before the handler runs, so whatever the handler causes is logged after
    // it. A set OnDown decides the answer alone and Consume is then ignored.
    bool OnButtonDown(int Code) override {
        Note("down");
        return OnDown ? OnDown(Code) : Consume;
    }
    bool OnButtonUp(int Code) override {
        Note("up");
        return OnUp ? OnUp(Code) : Consume;
    }
    // With MoveConsumes set, the answer is the base class's own, not a plain true.
    bool OnMouseMove() override {
        Note("move");
        return MoveConsumes ? comms::cWidget::OnMouseMove() : false;
    }
    bool OnChar(int Code, bool IsCode) override {
        Note("char");
        Chars.push_back(Code);
        CharIsCode = IsCode;
        return Consume;
    }
    void OnRender() override {
        Note("render");
        if (Render) {
            Render();
        }
    }
    // Checks without logging, as do the hot, cursor and tooltip queries, so these leave no entries
    // in the log that tests compare.
    bool IsDead() override {
        Check();
        return Dead;
    }
    bool IsHot(bool Found) override {
        Check();
        FoundArgs.push_back(Found);
        return HotTest ? HotTest() : Hot;
    }
    bool OnSetCursor(comms::cInput::Cursor::Enum *Cursor) override {
        Check();
        // Any negative kind means no answer, and the caller's cursor is left untouched.
        if (CursorKind < 0) {
            return false;
        }
        *Cursor = (comms::cInput::Cursor::Enum)CursorKind;
        return true;
    }
    bool OnSetToolTip(comms::cStr *Text, const comms::cTheme **Theme) override {
        Check();
        if (ToolTip.empty()) {
            return false;
        }
        *Text = ToolTip.c_str();
        // Without a TipTheme the caller's theme pointer keeps its value, though the text is still
        // given.
        if (TipTheme != nullptr) {
            *Theme = TipTheme;
        }
        return true;
    }
    void OnBringToFront() override { Note("raised"); }

    std::string m_Name;
    bool Consume = false;
    bool MoveConsumes = true;
    bool Dead = false;
    bool Hot = false;
    int CursorKind = -1;
    std::string ToolTip;
    const comms::cTheme *TipTheme = nullptr;
    std::function<bool(int)> OnDown, OnUp;
    std::function<bool()> HotTest;
    std::function<void()> Render;
    std::vector<bool> FoundArgs;
    std::vector<int> Chars;
    bool CharIsCode = false;
    bool *Deleted = nullptr;

private:
    void Check() const { EXPECT_TRUE(Alive().count(this)) << "a call on a freed widget"; }
    void Note(const char *Call) {
        Check();
        Log().push_back(m_Name + "." + Call);
    }
};

// Empties the host completely (slots included), so that slot numbers start at 0.
inline void ResetHost() {
    using comms::cWidgets;
    // Must come before the lists are cleared, while the host can still find its widgets through
    // them.
    cWidgets::FreeAll();
    for (int l = 0; l < cWidgets::LayerCount; l++) {
        cWidgets::s_Layers[l].Clear();
        cWidgets::s_FreeSlots[l].Clear();
        cWidgets::s_Order[l].Clear();
    }
    cWidgets::ReleaseCapture();
    cWidgets::m_idCurProcessing = -1;
    cWidgets::s_ToFree.Clear();
    cWidgets::s_BringToFront.Clear();
    cWidgets::s_ToolTipStr = "";
    cWidgets::s_ToolTipPos = comms::cVec2(0.0f, 0.0f);
    cWidgets::s_ToolTipLagSec = 0.0f;
    cWidgets::s_ToolTipBlock = nullptr;
    cWidgets::s_ToolTipTheme = nullptr;
    // Comes last, to drop the ".deleted" entries that freeing probes above has just logged.
    Log().clear();
}

// The z-order of a layer as a list of slots, bottom first.
inline std::vector<int> Order(int Layer) {
    // The result is a copy, so an order taken before a raise can be compared with one taken after.
    // With two widgets in slots 0 and 1, raising slot 0 turns {0, 1} into {1, 0}.
    const comms::cList<int> &o = *comms::cWidgets::GetLayerOrder(Layer);
    return std::vector<int>(o.begin(), o.end());
}

} // namespace widgettest
