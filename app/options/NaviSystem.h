// Navigation schemes: bindings of key and mouse-button sequences to camera moves, pen
// adjustments and the moves of the small preview windows, each with conditions on where the
// press happened. A NaviSystem is one scheme (AppOptions::Navi is the one in use); its events
// are reflected records, so a scheme is a reflection text file ("*.Navigation").
//
// Process runs for every key press, button press and mouse move that no widget took. It goes
// on with the event in progress, then matches the bindings whose keys are held (the longest
// key list wins, a later one over an earlier of the same length) and answers whether the key
// just passed belongs to the matched event. Scheme files are outside input: reading one never
// crashes, and a file that does not read leaves the scheme as it was.
//
// Main thread only.
#pragma once

#include "app/paintmesh/MeshRecords.h"
#include "app/reflection/BaseClass.h"
#include "app/reflection/ClassArray.h"
#include "app/reflection/MemberTypes.h"
#include "comms/core/cVec2.h"

#include <cstdint>
#include <vector>

class BaseWidget;

class NaviEvent : public BaseClass {
public:
    PELM_CLASS_BASICS(NaviEvent)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;

    // Moves this event of AppOptions::Navi into EventGarbage; nothing when it is not there.
    void DelEvnt();
    // Opens the key prompt in the current widget; nothing while a recording runs.
    void AssignSequence();
    // The per-frame step of the recording (the prompt's draw step).
    void HandleCombo();

    int32_t ActionType = 0;
    _str Sequence; // key names joined by "+"
    bool InsideObject = true, OutsideObject = true, InNaviZone = false, NotStrict = false;
    bool InPerspective = true, InOrthography = true, OnlyInUV = false, SwapXY = false;
    float XScale = 1, YScale = 1;
    // Built from Sequence when empty; never stored.
    std::vector<int> Keys;
    BaseWidget *Prompt = nullptr;
};

class NaviSystem : public BaseClass {
public:
    NaviSystem();
    PELM_CLASS_BASICS(NaviSystem)
    bool CheckDirectCasting() override { return true; }
    void RegisterMembers() override;
    void reset_class(void *Data) override;

    // Key is the code of the key or button pressed (1, 2, 4 the buttons), 0 for a move. True
    // when that key belongs to the event matched in this call.
    bool Process(int Key);
    bool IsNavi() const { return Current != -1; }
    // The action of the event in progress, -1 when none.
    int CurrentAction() const;
    // Adds an event with the defaults at the front.
    void AddEvent();
    // Loads and saves AppOptions::Navi through a file dialog in "NavigationPresets/".
    void UseExistingNavi();
    void StoreNaviPreset();
    // Replaces this scheme by the one in Path; false (logged, the scheme untouched) when the
    // file does not read.
    bool LoadScheme(const char *Path);

    ClassArray<NaviEvent> Events;
    bool DisplayNaviZone = false;
    int32_t NaviZoneWidth = 64;
    float NaviZoneOpacity = 0.3f;

    // Run-time state, never stored.
    int Current = -1;
    comms::cVec2 Last{0, 0}, Start{0, 0}, Press{0, 0};
    float StartRadius = 0, StartDepth = 0, StartSmooth = 0, StartRotation = 0;
    SurfacePick StartPick{};
};

// Removed events, destroyed at the start of the next Process.
extern ClassArray<NaviEvent> EventGarbage;
// The key prompt: 0 waiting for every key to be released, 1 recording.
extern int NaviKeyPressStage;
// The folder of the scheme file dialogs.
extern _str tempnavi;

// The key codes of a sequence text, in order. Whole key names are read first (the longest
// name of the key-name table that stands at a position and ends at a separator or the end),
// so "NUM+", "+", "-", "," and "." survive; the separators are + , . ; - space tab CR LF, one
// of which is taken after each name. Unknown pieces are skipped; names are case-sensitive.
std::vector<int> ParseKeySequence(const char *Text);

// Fills the widget routing's navigation hooks, the key state's action query and the pick the
// tool panel reads while a pen adjustment runs.
void NaviSystem_InstallHooks();
