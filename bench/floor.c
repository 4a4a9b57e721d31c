/* The floor for size-report's start-up: the same nine lines handed to the
   kernel in nine write calls, with no C++ runtime to start. */
#include <string.h>
#include <unistd.h>

static const char* const lines[] = {
    "Character sizeof = 1\n", "Bool sizeof = 1\n",    "Integer sizeof = 4\n",
    "Float sizeof = 4\n",     "Double sizeof = 8\n",  "Short sizeof = 2\n",
    "Long sizeof = 8\n",      "String sizeof = 32\n", "String sizeof = 1\n",
};

int main(void)
{
  for (size_t k = 0; k < sizeof lines / sizeof lines[0]; ++k) {
    if (write(STDOUT_FILENO, lines[k], strlen(lines[k])) < 0) {
      return 1;
    }
  }
  return 0;
}
