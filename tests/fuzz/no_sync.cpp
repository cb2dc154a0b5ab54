// The fuzzers write scores.dat for every input; a disk sync each time would
// leave them waiting on the disk instead of running the code. Linked with
// --wrap=fsync in the fuzz build only.
extern "C" int __wrap_fsync(int) {
    return 0;
}
