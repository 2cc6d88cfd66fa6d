// Sanitizer defaults for the fuzz targets; ASAN_OPTIONS in the environment still overrides them.
//  - quarantine_size_mb: one input allocates well under a megabyte, so 32 MB of freed memory held
//    back still catches any use after free within an input, and the process stays near 100 MB
//    instead of touching fresh pages for 256 MB.
//  - malloc_context_size: no allocation and free stacks are recorded. Detection is unchanged; only
//    a report's "allocated by" and "freed by" sections are empty. Recording them was the largest
//    cost per input, and the frame-pointer unwinder walks on through Qt's frames (built without
//    frame pointers) into stray values, so nearly every stack was new and the stack store grew by
//    hundreds of megabytes over a million inputs until the memory limit ended the run. To triage a
//    crash file, run it with ASAN_OPTIONS=malloc_context_size=30:fast_unwind_on_malloc=0.

extern "C" const char *__asan_default_options() { return "quarantine_size_mb=32:malloc_context_size=0"; }
