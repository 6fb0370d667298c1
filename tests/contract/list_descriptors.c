/* Prints what each descriptor of this process refers to, one per line ("3 /dev/zoev"): what a
 * program exec'd by a caller of libvantrel inherited. */
#define _POSIX_C_SOURCE 200809L

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(void) {
  const int fds = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fds < 0 ? NULL : fdopendir(fds);
  struct dirent* entry;
  if (dir == NULL) return 1;
  while ((entry = readdir(dir)) != NULL) {
    char target[4096];
    ssize_t length;
    if (entry->d_name[0] == '.') continue;
    length = readlinkat(fds, entry->d_name, target, sizeof(target) - 1);
    if (length < 0) continue;
    target[length] = '\0';
    printf("%s %s\n", entry->d_name, target);
  }
  closedir(dir);
  return 0;
}
