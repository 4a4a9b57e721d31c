// size-report itself, its code and static storage linked as the program's
// are, but with its report never run: where this cannot start (under a
// memory limit, say), the environment is at fault and not the program.
#define main size_report_main
#include "../main.cpp"  // NOLINT(bugprone-suspicious-include): the program itself
#undef main

// Held by address, so that the linker keeps the report and what it holds.
int (*volatile const kept_report)() = size_report_main;

int main()
{
  return kept_report == nullptr ? 1 : 0;
}
