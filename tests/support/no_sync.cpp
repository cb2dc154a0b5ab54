// Programs that write scores.dat or a recording over and over (the fuzzers,
// the recorder) would spend their time waiting on the disk's syncs instead of
// running the code; their files are thrown away anyway. Linked with
// --wrap=fsync into those programs only.
extern "C" int __wrap_fsync(int) {
    return 0;
}
