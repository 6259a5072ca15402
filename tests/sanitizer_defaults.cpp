// sanitizer_defaults.cpp: how every program of a sanitizer build reports, compiled into each of
// them (TARVEN_SANITIZE). A finding aborts the process, so a test that expects status 1 cannot
// pass on a sanitizer's own exit status 1; allocations beyond any sane size are findings too.
// ASAN_OPTIONS and UBSAN_OPTIONS in the environment still override these.
extern "C" const char* __asan_default_options() {
    return "abort_on_error=1:detect_leaks=1:allocator_may_return_null=0:max_allocation_size_mb=8192";
}
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:abort_on_error=1:print_stacktrace=1"; }
// fontconfig, under cairo's text, keeps its configuration for the life of the process and frees
// it only in FcFini, which no program calls while cairo may still hold fonts: not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
