// The two engine widgets that carry the application's widget tree into the engine's widget
// host: IntfWidget1 (layer 1) turns engine input into window messages, IntfWidget2 (layer 4)
// draws the tree. Shell services above this folder come through IntfHooks.
// Main thread only.
#pragma once

#include "comms/render/cWidget.h"

struct IntfHooks {
    // Toggles the engine settings' "FullScreen". Default: nothing.
    static void (*ToggleFullScreen)();
    // The interface is hidden. Default false.
    static bool (*HideInterface)();
    // The statistics line and a pending screenshot upload, after the tree. Defaults: nothing.
    static void (*ShowStats)();
    static void (*UploadScreenshotProcess)();
    // Puts every entry back to the default it was defined with.
    static void ResetAll();
};

class IntfWidget1 : public comms::cWidget {
public:
    ~IntfWidget1() override;
    bool OnButtonDown(int Code) override;
    bool OnButtonUp(int Code) override;
    bool OnMouseMove() override;
    bool OnChar(int Code, bool IsCode) override;
    bool IsHot(bool Found) override;
    bool OnSetCursor(comms::cInput::Cursor::Enum *Cursor) override;
};

class IntfWidget2 : public comms::cWidget {
public:
    ~IntfWidget2() override;
    void OnRender() override;
};

extern IntfWidget1 *IntfW1;
extern IntfWidget2 *IntfW2;

// Creates both interface widgets and adds them to host layers 1 and 4.
void RegisterInterfaceWidget();
// Records a file dropped on the window for the shell's next frame.
void Widgets_OnDropFile(const char *Path);
// The frame's part of a file drop: offers the recorded file to the widgets under the pointer
// (their 0x12340009 callbacks, topmost first, until one takes it) and clears the record.
// Nothing when no file waits.
void DispatchDroppedFile();

// Ends the current move once: the end callbacks, OnEndMove, the window record and the drop;
// MovingRoot and MoveStarted are cleared. Nothing when no move has started.
void EndWidgetMove();
extern bool MoveStarted;
