// Services other platforms had and this one leaves empty, present so that code calling them
// links: tablet polling (pressure comes with the mouse events), the benchmark markers and the
// call-stack identifiers (no symbolised stacks; the log gets call stacks from LogCallStack).
#pragma once

void ProcessTablet();
void InitWinTab();
void RenewWintab();

class BenchmarkState {
public:
    static int BenchmarkIndex;
    static int BenchmarkStage;
    static float PenRadius;
    static void Start();
    static void Report(const char *Name, float Value);
    static void End();
};

// Stores nothing and answers 0 frames.
int FEX_GetCallStackEBP(int *CallStackID, int Depth);
// Leaves Text as it is.
void PrintLineInfo(unsigned int CallStackID, char *Text);
