/* A GTK module as another account would publish it through the display's
 * XSETTINGS: loaded, it leaves a file "loaded-<uid>-<pid>" in the folder
 * "markers" beside itself, so a test sees which processes took it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <libgen.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

__attribute__((constructor)) static void leave_marker(void) {
  Dl_info info;
  if (dladdr((void*)leave_marker, &info) == 0 || info.dli_fname == NULL) return;
  char self[4096];
  snprintf(self, sizeof self, "%s", info.dli_fname);
  char path[4200];
  snprintf(path, sizeof path, "%s/markers/loaded-%u-%d", dirname(self), (unsigned)geteuid(), (int)getpid());
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

void gtk_module_init(int* argc, char*** argv) {
  (void)argc;
  (void)argv;
}
