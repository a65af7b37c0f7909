// Preloaded into a program (LD_PRELOAD): leaves a file where BL_PRELOADED names, so that a test
// sees a program started with a library that a project's configuration chose.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void preloaded(void) {
  const char *marker = getenv("BL_PRELOADED");
  if (!marker)
    return;
  const int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0)
    close(fd);
}
