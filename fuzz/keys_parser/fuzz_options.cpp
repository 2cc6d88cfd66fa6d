// Sanitizer defaults for the fuzz targets; ASAN_OPTIONS in the environment still overrides them
// (for a crash file, malloc_context_size=30 gives the full allocation stacks).
//  - quarantine_size_mb: one input allocates well under a megabyte, so 32 MB of freed memory held
//    back still catches any use after free within an input, and the process stays near 100 MB
//    instead of touching fresh pages for 256 MB.
//  - malloc_context_size: eight frames of allocation and free stacks in a report locate the
//    caller; recording thirty on every allocation was the largest single cost per input.

extern "C" const char *__asan_default_options() {
    return "quarantine_size_mb=32:malloc_context_size=8";
}
