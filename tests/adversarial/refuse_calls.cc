// Runs a program with some system calls refused, as a sandbox refuses
// them: each named call fails with the given errno, without reaching the
// kernel, in the program and everything it starts.
//
//   refuse-calls CALL=ERRNO... -- PROGRAM [ARGUMENT...]
//
// CALL is one of the names below, ERRNO a name like EACCES. Exits with 125
// when the filter cannot be set (a system or emulator without seccomp),
// 126 when the program cannot be started, 2 for a bad command line.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__s390x__)
constexpr unsigned kArch = AUDIT_ARCH_S390X;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#else
#error "the audit architecture of this target is not known"
#endif

struct Named {
  const char* name;
  int value;
};

constexpr Named kCalls[] = {
    {"openat2", SYS_openat2},
    {"preadv2", SYS_preadv2},
};

constexpr Named kErrnos[] = {
    {"EACCES", EACCES}, {"EINVAL", EINVAL},         {"ENOSYS", ENOSYS},
    {"EPERM", EPERM},   {"EOPNOTSUPP", EOPNOTSUPP},
};

int Lookup(const Named* table, std::size_t size, std::string_view name) {
  for (std::size_t i = 0; i < size; ++i) {
    if (name == table[i].name) return table[i].value;
  }
  return -1;
}

int Usage() {
  std::fputs("usage: refuse-calls CALL=ERRNO... -- PROGRAM [ARGUMENT...]\n",
             stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Calls of another architecture (a 32-bit program on a 64-bit kernel)
  // have other numbers: they are let through, as the program is of this
  // one.
  std::vector<sock_filter> filter = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  int at = 1;
  for (; at < argc && std::string_view(argv[at]) != "--"; ++at) {
    const std::string_view rule = argv[at];
    const std::size_t equals = rule.find('=');
    if (equals == std::string_view::npos) return Usage();
    const int call = Lookup(kCalls, std::size(kCalls), rule.substr(0, equals));
    const int error =
        Lookup(kErrnos, std::size(kErrnos), rule.substr(equals + 1));
    if (call < 0 || error < 0) return Usage();
    filter.push_back(
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(call), 0, 1));
    filter.push_back(BPF_STMT(
        BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(error)));
  }
  if (at + 1 >= argc) return Usage();
  filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));

  const sock_fprog program{static_cast<unsigned short>(filter.size()),
                           filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "refuse-calls: seccomp: %s\n", std::strerror(errno));
    return 125;
  }
  ::execv(argv[at + 1], argv + at + 1);
  std::fprintf(stderr, "refuse-calls: %s: %s\n", argv[at + 1],
               std::strerror(errno));
  return 126;
}
