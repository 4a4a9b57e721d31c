// The program under test and the target it was built for, as the suite's
// command line gives them:
//   size-report-tests [gtest options] [--sizes=N,...] [--system=NAME]
//                     [--idle-program=PATH] PROGRAM [ARGS...]
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace target {

// The platform the program runs on, named as CMake names it. On Windows
// (under wine), WASI (under node) and Generic, a microcontroller whose
// streams are a debug host's through semihosting under qemu, some
// situations cannot be set up; those cases skip with the reason.
enum class System { Linux, Windows, WASI, Generic };

// The command that starts the program, possibly behind an emulator or a
// launcher such as valgrind.
const std::vector<std::string>& program();

// A program linked as the one under test is but doing nothing, which tells
// whether a run the program did not survive could have started at all; empty
// where the command line names none.
const std::vector<std::string>& idle_program();

// The nine values of the report, in order: the ones this suite's own
// compiler sees unless the command line gives a foreign target's.
const std::vector<std::size_t>& sizes();
bool is_foreign();

System system();

}  // namespace target
