/*
 * Empty definitions: calls return at once without touching their arguments, and the benchmark
 * statics get their storage and starting values here.
 */
#include "comms/main/cPlatformInert.h"

void ProcessTablet() {}
void InitWinTab() {}
void RenewWintab() {}

int BenchmarkState::BenchmarkIndex = 0;
int BenchmarkState::BenchmarkStage = 0;
float BenchmarkState::PenRadius = 10.0f;
void BenchmarkState::Start() {}
void BenchmarkState::Report(const char *, float) {}
void BenchmarkState::End() {}

int FEX_GetCallStackEBP(int *, int) { return 0; }
void PrintLineInfo(unsigned int, char *) {}
