// Keys and mouse buttons held for a test, by their virtual-key codes (1 left, 2 right, 4 middle
// button; 16 Shift, 17 Ctrl, letters by their upper-case codes), seen through the key state
// after Acquire. The scope puts the platform's key hooks back when it goes.
#pragma once

#include "app/ui/KeyState.h"
#include "comms/platform/cInput.h"

#include <initializer_list>
#include <set>

class HeldKeys {
public:
    HeldKeys() {
        KeptKey = comms::cInput_Platform::IsPlatformKeyDown;
        KeptActive = comms::cInput_Platform::IsWindowActive;
        KeptButtons = comms::cInput_Platform::GetMouseButtons;
        InitWinCodes();
        Keys().clear();
        comms::cInput_Platform::IsWindowActive = [] { return true; };
        comms::cInput_Platform::GetMouseButtons = [] {
            unsigned b = 0;
            for (int VK : {1, 2, 4}) b |= Keys().count(VK) != 0 ? unsigned(VK) : 0u;
            return b;
        };
        comms::cInput_Platform::IsPlatformKeyDown = [](int Code) {
            for (int VK : Keys()) {
                if (comms::cInput::ToPlatformCode(GetCodeByVK(VK)) == Code) return true;
            }
            return false;
        };
        Set({});
    }
    ~HeldKeys() {
        Keys().clear();
        comms::cInput_Platform::IsPlatformKeyDown = KeptKey;
        comms::cInput_Platform::IsWindowActive = KeptActive;
        comms::cInput_Platform::GetMouseButtons = KeptButtons;
        comms::cInput::Acquire();
        comms::cInput::FreeEvents();
        _SHIFT();
    }
    HeldKeys(const HeldKeys &) = delete;
    HeldKeys &operator=(const HeldKeys &) = delete;

    // Exactly these keys are down from now on.
    void Set(std::initializer_list<int> VKs) {
        Keys() = std::set<int>(VKs);
        comms::cInput::Acquire();
        // Nobody reads the typed characters the presses queue.
        comms::cInput::FreeEvents();
        // Shift's stickiness with the left button starts again from this state.
        _SHIFT();
    }

private:
    static std::set<int> &Keys() {
        static std::set<int> k;
        return k;
    }
    bool (*KeptKey)(int) = nullptr;
    bool (*KeptActive)() = nullptr;
    unsigned (*KeptButtons)() = nullptr;
};
