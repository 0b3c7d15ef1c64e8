// qorm-bench RUNS LABEL CMD [ARG...] [-- LABEL CMD [ARG...]]...
// Runs each command RUNS times, the commands taking turns, with standard
// output and standard error sent to /dev/null, after one warm-up round.
// Prints, per command, the median wall time and the median peak resident
// memory (from the kernel's accounting of the finished child), and both as
// ratios of the first command's; then the median processor time (user and
// system), which a busy machine disturbs less than the wall time.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Command {
  std::string label;
  std::vector<char*> argv;
  std::vector<double> seconds;
  std::vector<double> kib;
  std::vector<double> cpu;
  bool failed = false;
};

// One run: wall time in seconds and peak memory in KiB; false when the
// command did not exit 0.
bool runOnce(Command& c, double* seconds, double* kib, double* cpu) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(c.argv[0], c.argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *kib = static_cast<double>(ru.ru_maxrss);
  *cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 0;
  if (runs < 1 || argc < 4) {
    std::fprintf(stderr, "usage: qorm-bench RUNS LABEL CMD [ARG...] [-- LABEL CMD [ARG...]]...\n");
    return 2;
  }
  std::vector<Command> commands;
  for (int i = 2; i < argc;) {
    Command c;
    c.label = argv[i++];
    while (i < argc && std::strcmp(argv[i], "--") != 0) c.argv.push_back(argv[i++]);
    if (i < argc) ++i;
    if (c.argv.empty()) {
      std::fprintf(stderr, "qorm-bench: %s has no command\n", c.label.c_str());
      return 2;
    }
    c.argv.push_back(nullptr);
    commands.push_back(std::move(c));
  }
  for (int round = -1; round < runs; ++round) {
    for (Command& c : commands) {
      double s = 0, k = 0, p = 0;
      if (!runOnce(c, &s, &k, &p)) c.failed = true;
      if (round < 0) continue;  // warm-up
      c.seconds.push_back(s);
      c.kib.push_back(k);
      c.cpu.push_back(p);
    }
  }
  double baseTime = median(commands[0].seconds), baseMem = median(commands[0].kib), baseCpu = median(commands[0].cpu);
  auto ratio = [](double v, double base) { return base > 0 ? v / base : 0; };
  std::printf("  %-22s %10s %8s %10s %8s %10s %8s\n", "", "wall ms", "ratio", "peak MiB", "ratio", "cpu ms", "ratio");
  for (Command& c : commands) {
    double t = median(c.seconds), m = median(c.kib), p = median(c.cpu);
    std::printf("  %-22s %10.1f %8.2f %10.1f %8.2f %10.1f %8.2f%s\n", c.label.c_str(), t * 1000, ratio(t, baseTime),
                m / 1024, ratio(m, baseMem), p * 1000, ratio(p, baseCpu), c.failed ? "  (a run failed)" : "");
  }
  return 0;
}
