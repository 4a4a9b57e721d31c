/*
 * Turns the suite's command line into settings that the cases read through accessors, then runs
 * GoogleTest. main sorts the leading words that start with "--": GoogleTest's own are passed on,
 * the others are parsed into the variables below, and what follows them becomes the program's
 * command. The accessors return references to those variables or copies of them, so a value read
 * before main has parsed the options is just the default. A bad command line ends with status 2
 * before any case runs.
 */
#include "target.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace target {
namespace {

std::vector<std::string> program_command;
std::vector<std::string> idle_command;
// Its length is also the number of values that parse_sizes demands.
std::vector<std::size_t> report_sizes = {
    sizeof(char),     sizeof(bool),        sizeof(int),
    sizeof(float),    sizeof(double),      sizeof(short),
    sizeof(long int), sizeof(std::string), 1,
};
bool foreign = false;
System platform = System::Linux;

// "1,1,4,4,8,2,8,32,1": the nine values of a foreign target's report.
bool parse_sizes(const std::string& text)
{
  std::vector<std::size_t> parsed;
  std::size_t start = 0;
  // The <= lets a trailing comma be seen: for "1," the second pass starts at 2, the text's size,
  // finds an empty field and refuses it. After a last field that is not empty, start is size + 1
  // and the loop ends.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(',', start), text.size());
    const std::string field = text.substr(start, end - start);
    // Digits only, since stoul alone would take "-1" or stop quietly at the x of "4x".
    if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    parsed.push_back(std::stoul(field));
    start = end + 1;
  }
  if (parsed.size() != report_sizes.size()) {
    return false;
  }
  // Replaced only once the whole list has passed, so a refused one leaves the defaults.
  report_sizes = parsed;
  return true;
}

bool parse_system(const std::string& name)
{
  const std::vector<std::pair<std::string, System>> systems = {
      {"Linux", System::Linux},
      {"Windows", System::Windows},
      {"WASI", System::WASI},
      {"Generic", System::Generic},
  };
  for (const auto& [known, value] : systems) {
    if (name == known) {
      platform = value;
      return true;
    }
  }
  return false;
}

}  // namespace

const std::vector<std::string>& program()
{
  return program_command;
}
const std::vector<std::string>& idle_program()
{
  return idle_command;
}
const std::vector<std::size_t>& sizes()
{
  return report_sizes;
}
bool is_foreign()
{
  return foreign;
}
System system()
{
  return platform;
}

}  // namespace target

// The suite's own options are read before GoogleTest's, whose tables of
// cases are made as it starts and may depend on them; the program's words
// are the program's, never GoogleTest's.
int main(int argc, char** argv)
{
  const std::vector<std::string> words(argv + 1, argv + argc);
  std::vector<char*> gtest_words = {argv[0]};
  const std::string sizes_option = "--sizes=";
  const std::string system_option = "--system=";
  const std::string idle_option = "--idle-program=";
  bool understood = true;
  std::size_t index = 0;
  // Stops at the first word without "--", so options after the program's name stay with the
  // program.
  for (; understood && index < words.size() && words[index].compare(0, 2, "--") == 0; ++index) {
    const std::string& word = words[index];
    if (word.compare(0, 8, "--gtest_") == 0) {
      // words leaves out argv[0], hence the + 1.
      gtest_words.push_back(argv[index + 1]);
    } else if (word.compare(0, sizes_option.size(), sizes_option) == 0) {
      understood = target::parse_sizes(word.substr(sizes_option.size()));
      // Tells that the option was given, even if its values equal this compiler's.
      target::foreign = true;
    } else if (word.compare(0, system_option.size(), system_option) == 0) {
      understood = target::parse_system(word.substr(system_option.size()));
    } else if (word.compare(0, idle_option.size(), idle_option) == 0) {
      target::idle_command = {word.substr(idle_option.size())};
    } else {
      understood = false;
    }
  }
  if (!understood || index == words.size()) {
    (void)std::fprintf(stderr,
                       "usage: %s [gtest options] [--sizes=N,... (nine)] "
                       "[--system=Linux|Windows|WASI|Generic] [--idle-program=PATH] "
                       "PROGRAM [ARGS...]\n",
                       argv[0]);
    return 2;
  }
  target::program_command.assign(words.begin() + static_cast<std::ptrdiff_t>(index), words.end());
  // Counted before the null is added, as argc leaves out argv's terminator.
  int gtest_count = static_cast<int>(gtest_words.size());
  gtest_words.push_back(nullptr);
  testing::InitGoogleTest(&gtest_count, gtest_words.data());
  const int result = RUN_ALL_TESTS();
  // GoogleTest passes a run whose filter selects no case; here that is a
  // check that checked nothing.
  if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    (void)std::fprintf(stderr, "%s: no case matches the filter\n", argv[0]);
    return 1;
  }
  return result;
}
