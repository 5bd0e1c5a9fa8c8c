// A tool that records what is asked of it, and a fixture that gives every test an empty
// registry and inert services, and puts both back afterwards.
#pragma once

#include "app/tools/BasicTool.h"
#include "app/tools/GeneralPen.h"
#include "app/tools/PickAcceptor.h"
#include "app/tools/ToolServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tooltest {

// Every call of the services and tools, in order, as one text line each.
inline std::vector<std::string> g_Log;

class RecTool : public BasicTool {
public:
    RecTool(float Priority = 100000.0f, bool InBackground = false) : Priority(Priority) {
        Background = InBackground;
    }
    float GetPriory() override { return Priority; }
    bool IsActive() override { return Active; }
    void Activate() override {
        Active = true;
        g_Log.push_back("Activate " + std::string(Name.cpchar()));
    }
    void DeActivate() override {
        Active = false;
        g_Log.push_back("DeActivate " + std::string(Name.cpchar()));
    }
    int GetMenuCategory() override { return Category; }
    bool CheckIfInToolPanel() override { return InPanel; }
    void CreateInterface(BaseWidget *) override { g_Log.push_back("CreateInterface " + std::string(Name.cpchar())); }
    void CreateToolset() override { g_Log.push_back("CreateToolset " + std::string(Name.cpchar())); }
    bool OnLMB_Down() override { return Event("OnLMB_Down"); }
    bool OnLMB_Up() override { return Event("OnLMB_Up"); }
    bool OnRMB_Down() override { return Event("OnRMB_Down"); }
    bool OnRMB_Up() override { return Event("OnRMB_Up"); }
    bool OnMMB_Down() override { return Event("OnMMB_Down"); }
    bool OnMMB_Up() override { return Event("OnMMB_Up"); }
    bool OnMMove() override { return Event("OnMMove"); }
    bool OnDBL() override { return Event("OnDBL"); }
    bool OnKey(char Key) override { return Event("OnKey " + std::string(1, Key)); }
    bool CanDrawInFreeSpace() override { return Event("CanDrawInFreeSpace"); }
    void Process() override { Event("Process"); }
    void Draw() override { Event("Draw"); }
    void RenderGuides() override { Event("RenderGuides"); }
    void OnChangeVisibilityStatus() override { Event("OnChangeVisibilityStatus"); }
    void OnClear() override { Event("OnClear"); }

    float Priority;
    bool Active = false;
    int Category = 0;
    bool InPanel = true;
    // Whether the event handlers answer true.
    bool Takes = false;

private:
    bool Event(const std::string &What) {
        g_Log.push_back(What + " " + Name.cpchar());
        return Takes;
    }
};

class ToolFixture : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // A tool owned by the test, installed under Name.
    RecTool *Add(const char *Name, float Priority = 100000.0f, bool InBackground = false) {
        Owned.push_back(std::make_unique<RecTool>(Priority, InBackground));
        BasicTool::InstallTool(Owned.back().get(), Name);
        return Owned.back().get();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> r;
        for (int i = 0; i < BasicTool::Tools.Count(); i++) {
            r.push_back(BasicTool::Tools[i]->Name.cpchar());
        }
        return r;
    }
    // The services record their calls.
    static void RecordServices() {
        cTool_Services::StoreToolPreset = [](const char *n) { g_Log.push_back(std::string("StoreToolPreset ") + n); };
        cTool_Services::ActivateToolPreset = [](const char *n) {
            g_Log.push_back(std::string("ActivateToolPreset ") + n);
        };
        cTool_Services::DestroyToolParam = [] { g_Log.push_back("DestroyToolParam"); };
        cTool_Services::ChooseGlobalPage = [](int p) {
            BasicTool::CurrentPage = p;
            g_Log.push_back("ChooseGlobalPage " + std::to_string(p));
        };
        cTool_Services::AddToolsetCameraParams = [] { g_Log.push_back("AddToolsetCameraParams"); };
        cTool_Services::RefreshHotkeysAssignment = [](BaseWidget *) { g_Log.push_back("RefreshHotkeys"); };
    }

    std::vector<std::unique_ptr<RecTool>> Owned;

private:
    void Clean() {
        BasicTool::Tools.Clear();
        cTool_Services::ResetAll();
        BasicTool::CurrentPage = 0;
        GeneralPen::PenOpType = 0;
        GeneralPen::ViewLoPoly = 0;
        GlobalPickAcceptor = nullptr;
        ActiveAABB = AABoundBox{{0, 0, 0}, {0, 0, 0}};
        VoxelOffset = comms::cVec3(0, 0, 0);
        VoxelScale = 1.0f;
        g_Log.clear();
        Owned.clear();
    }
};

// Puts the dab colours back when it goes: with a pen shape loaded, every frame of the running
// program chooses them from the pen colours. Declared before the program, so it outlives it.
struct DabColourGuard {
    comms::cVec4 Colour1 = GeneralPen::CurrColor1, Colour2 = GeneralPen::CurrColor2;
    ~DabColourGuard() {
        GeneralPen::CurrColor1 = Colour1;
        GeneralPen::CurrColor2 = Colour2;
    }
};

} // namespace tooltest
