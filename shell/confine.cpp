// The verifier's confinement, in two layers that do not trust each other:
// Landlock takes away the file system (and, on newer kernels, TCP and signals
// across its walls), and a seccomp filter takes away the system calls that
// reach anything else. Both hold for the process and every thread it makes,
// and neither can be lifted once set.
#include "shell/confine.h"

#include "shell/address_sanitizer.h"

#ifdef __EMSCRIPTEN__

const char *confine_process(const char *, std::string &) {
    return "a page cannot confine itself";
}

#else

#include <fcntl.h>
#include <grp.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#ifdef ZELVO_ADDRESS_SANITIZER
// LeakSanitizer's check at exit stops the process's threads from a process
// it clones and traces, both of which a confined process has given up: a
// sanitized build that confined itself skips that check rather than fail it.
static bool confined = false;
extern "C" int __lsan_is_turned_off() {
    return confined;
}
#endif

namespace {

// The unprivileged user and group a process started as root confines itself as.
constexpr uid_t NOBODY = 65534;

// A comparison of a call's argument number `index` for the filter. libseccomp's
// SCMP_A* macros build it as a C compound literal, which C++ does not have.
scmp_arg_cmp argument(unsigned int index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
    scmp_arg_cmp cmp;
    cmp.arg = index;
    cmp.op = op;
    cmp.datum_a = a;
    cmp.datum_b = b;
    return cmp;
}

// Landlock's rights by the version of its interface that brought them; the
// kernel headers Debian builds with may be older than the kernel that runs.
constexpr uint64_t FS_ABI1 = (1ULL << 13) - 1; // execute .. make a symbolic link
constexpr uint64_t FS_REFER = 1ULL << 13;      // version 2
constexpr uint64_t FS_TRUNCATE = 1ULL << 14;   // version 3
constexpr uint64_t FS_IOCTL_DEV = 1ULL << 15;  // version 5
constexpr uint64_t NET_TCP = 3;                // bind and connect, version 4
constexpr uint64_t SCOPE_ALL = 3;              // abstract sockets and signals, version 6
constexpr uint64_t READ_RIGHTS = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The ruleset's attributes as the newest interface has them; an older kernel
// is given only the leading fields it knows.
struct RulesetAttr {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
    uint64_t scoped;
};

// Takes the file system away, but for reading beneath `readable`. Returns
// null when done or when there is no Landlock (`note` then says so).
const char *landlock(const char *readable, std::string &note) {
    long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        note = "Landlock is not available (" + std::string(strerror(errno)) +
               "); the system-call filter confines the verifier alone";
        return nullptr;
    }
    RulesetAttr attr = {FS_ABI1, 0, 0};
    size_t size = sizeof attr.handled_access_fs;
    attr.handled_access_fs |= abi >= 2 ? FS_REFER : 0;
    attr.handled_access_fs |= abi >= 3 ? FS_TRUNCATE : 0;
    attr.handled_access_fs |= abi >= 5 ? FS_IOCTL_DEV : 0;
    if (abi >= 4) {
        attr.handled_access_net = NET_TCP;
        size = 2 * sizeof(uint64_t);
    }
    if (abi >= 6) {
        attr.scoped = SCOPE_ALL;
        size = sizeof attr;
    }
    int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) {
        return "cannot make a Landlock ruleset";
    }
    const char *problem = nullptr;
    if (readable != nullptr) {
        int folder = open(readable, O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct landlock_path_beneath_attr beneath = {READ_RIGHTS, folder};
        if (folder < 0 ||
            syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0) {
            problem = "cannot let the artwork be read under Landlock";
        }
        if (folder >= 0) {
            close(folder);
        }
    }
    if (problem == nullptr && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
        problem = "cannot restrict itself with Landlock";
    }
    close(ruleset);
    return problem;
}

// One call refused with EPERM, when its arguments match `conditions`.
bool refuse(scmp_filter_ctx filter, int call, unsigned count = 0,
            const scmp_arg_cmp *conditions = nullptr) {
    return seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), call, count, conditions) == 0;
}

// Takes away every system call that reaches past the process itself.
const char *filter_calls() {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        return "cannot make a system-call filter";
    }
    bool ok = true;
    // Opening for writing, creating or truncating; openat2 hides its flags in
    // memory a filter cannot read, so it is refused as if it did not exist,
    // which makes the C library fall back to openat.
    const scmp_datum_t writes[][2] = {
        {O_ACCMODE, O_WRONLY}, {O_ACCMODE, O_RDWR}, {O_CREAT, O_CREAT}, {O_TRUNC, O_TRUNC}};
    for (const auto &flag : writes) {
        scmp_arg_cmp open_flags = argument(1, SCMP_CMP_MASKED_EQ, flag[0], flag[1]);
        scmp_arg_cmp openat_flags = argument(2, SCMP_CMP_MASKED_EQ, flag[0], flag[1]);
        ok = ok && refuse(filter, SCMP_SYS(open), 1, &open_flags) &&
             refuse(filter, SCMP_SYS(openat), 1, &openat_flags);
    }
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2), 0) == 0;
    // Changing the file system by name, in case Landlock is missing.
    for (int call :
         {SCMP_SYS(creat),   SCMP_SYS(truncate),  SCMP_SYS(unlink),    SCMP_SYS(unlinkat),
          SCMP_SYS(rename),  SCMP_SYS(renameat),  SCMP_SYS(renameat2), SCMP_SYS(mkdir),
          SCMP_SYS(mkdirat), SCMP_SYS(rmdir),     SCMP_SYS(link),      SCMP_SYS(linkat),
          SCMP_SYS(symlink), SCMP_SYS(symlinkat), SCMP_SYS(mknod),     SCMP_SYS(mknodat),
          SCMP_SYS(chmod),   SCMP_SYS(fchmodat),  SCMP_SYS(chown),     SCMP_SYS(lchown),
          SCMP_SYS(fchownat)}) {
        ok = ok && refuse(filter, call);
    }
    // Sockets, other processes and the ways around a filter (io_uring runs
    // its own system calls; namespaces and mounts change what paths mean).
    for (int call : {SCMP_SYS(socket),
                     SCMP_SYS(socketpair),
                     SCMP_SYS(fork),
                     SCMP_SYS(vfork),
                     SCMP_SYS(execve),
                     SCMP_SYS(execveat),
                     SCMP_SYS(ptrace),
                     SCMP_SYS(process_vm_readv),
                     SCMP_SYS(process_vm_writev),
                     SCMP_SYS(pidfd_open),
                     SCMP_SYS(pidfd_send_signal),
                     SCMP_SYS(pidfd_getfd),
                     SCMP_SYS(io_uring_setup),
                     SCMP_SYS(io_uring_enter),
                     SCMP_SYS(io_uring_register),
                     SCMP_SYS(unshare),
                     SCMP_SYS(setns),
                     SCMP_SYS(mount),
                     SCMP_SYS(umount2),
                     SCMP_SYS(pivot_root),
                     SCMP_SYS(chroot),
                     SCMP_SYS(bpf),
                     SCMP_SYS(perf_event_open),
                     SCMP_SYS(userfaultfd),
                     SCMP_SYS(keyctl),
                     SCMP_SYS(add_key),
                     SCMP_SYS(request_key)}) {
        ok = ok && refuse(filter, call);
    }
    // A new thread shares the process; anything else clone makes is a new
    // process. clone3 passes its flags in memory, so it is refused as unknown
    // and the C library makes its threads with clone instead.
    scmp_arg_cmp not_thread = argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, 0);
    ok = ok && refuse(filter, SCMP_SYS(clone), 1, &not_thread) &&
         seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    // Signals only to itself: raise() and abort() still work.
    scmp_arg_cmp other = argument(0, SCMP_CMP_NE, static_cast<scmp_datum_t>(getpid()));
    for (int call : {SCMP_SYS(kill), SCMP_SYS(tkill), SCMP_SYS(tgkill), SCMP_SYS(rt_sigqueueinfo),
                     SCMP_SYS(rt_tgsigqueueinfo)}) {
        ok = ok && refuse(filter, call, 1, &other);
    }
    // Needed to load a filter without privileges; it also keeps set-user-id
    // programs from granting anything, were one ever reached.
    ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 1) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok ? nullptr : "cannot load its system-call filter";
}

} // namespace

const char *confine_process(const char *readable, std::string &note) {
    note.clear();
    // Root writes past file permissions and most limits: a process started as
    // root becomes nobody first. What it opened as root stays open, and its
    // working folder, reached as root, still opens downwards for nobody.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
        return "cannot give up root";
    }
    // Landlock needs no_new_privs too, or privileges it has not got.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return "cannot give up new privileges";
    }
    if (const char *problem = landlock(readable, note)) {
        return problem;
    }
#ifdef ZELVO_ADDRESS_SANITIZER
    confined = true;
#endif
    return filter_calls();
}

#endif
