/* Preloaded into the export tool by its tests: records, in order, each
 * fsync or fdatasync (with the path of the descriptor) and each rename, one
 * line each, into the file named by SYNC_PROBE_LOG, then does the call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Note(const char *what, const char *first, const char *second) {
  const char *path = getenv("SYNC_PROBE_LOG");
  if (path == NULL) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  char line[2 * PATH_MAX + 32];
  int n = snprintf(line, sizeof line, "%s %s %s\n", what, first, second != NULL ? second : "");
  if (n > 0) (void)!write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
  close(fd);
}

static void NoteDescriptor(const char *what, int fd) {
  char link[64];
  char target[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  target[n > 0 ? n : 0] = '\0';
  Note(what, target, NULL);
}

int fsync(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  NoteDescriptor("sync", fd);
  return real(fd);
}

int fdatasync(int fd) {
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  NoteDescriptor("sync", fd);
  return real(fd);
}

int rename(const char *from, const char *to) {
  int (*real)(const char *, const char *) =
      (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  char absolute[PATH_MAX];
  if (realpath(from, absolute) == NULL) snprintf(absolute, sizeof absolute, "%s", from);
  Note("rename", absolute, to);
  return real(from, to);
}
