// Preloaded (LD_PRELOAD) into a program under test to send it a signal at
// one exact moment: on entry to its first rename(2), the signal whose number
// ZELK_SIGNAL_IN_RENAME holds. The rename goes ahead should the program live
// on. The file that ZELK_SIGNAL_MARK names is created as the signal goes out,
// so that a test can tell that the shim was in the program at all; the
// program dumps no core.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

extern "C" int rename(const char* from, const char* to) {
  using Fn = int (*)(const char*, const char*);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "rename"));
  static bool sent = false;
  const char* sig = std::getenv("ZELK_SIGNAL_IN_RENAME");
  if (!sent && sig && *sig) {
    sent = true;
    if (const char* mark = std::getenv("ZELK_SIGNAL_MARK")) {
      int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      if (fd >= 0) close(fd);
    }
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    std::raise(std::atoi(sig));
  }
  return real(from, to);
}
