// size-report: print how many bytes the basic types and std::string take on
// the target this program was built for.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main()
{
#ifdef _WIN32
  // Windows' C runtime would end each line in CR LF; the output is the same
  // bytes on every target, a line feed ending each line.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  const std::string str = "a";
  const char c{};
  const bool b{};
  const int i{};
  const float f{};
  const double d{};
  const short s{};
  const long int l{};

  // std::endl flushes, so each line reaches the system before the next one
  // is formatted and a reader sees the report as it is written.
  std::cout << "Character sizeof = " << sizeof c << std::endl;
  std::cout << "Bool sizeof = " << sizeof b << std::endl;
  std::cout << "Integer sizeof = " << sizeof i << std::endl;
  std::cout << "Float sizeof = " << sizeof f << std::endl;
  std::cout << "Double sizeof = " << sizeof d << std::endl;
  std::cout << "Short sizeof = " << sizeof s << std::endl;
  std::cout << "Long sizeof = " << sizeof l << std::endl;
  // The object itself, not the characters it holds.
  std::cout << "String sizeof = " << sizeof str << std::endl;  // NOLINT(bugprone-sizeof-container)
  std::cout << "String sizeof = " << str.size() << std::endl;

  // A failed write leaves the stream failed and skips the later rows; a
  // caller redirecting the report must not mistake that for success.
  if (!std::cout) {
    const int reason = errno;
    // Put together first and written at once, so that the line cannot be
    // torn apart by other writers on a shared stderr.
    const std::string diagnostic =
        std::string("size-report: write error: ") + std::strerror(reason) + '\n';
    std::cerr << diagnostic;
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
