/*
 * Prints the failed condition's source text with its file and line to stderr before ending the
 * process, so the log names the check that broke.
 */
#pragma once

// Invariant checks inside fuzz targets: a broken one aborts, which libFuzzer records as a crash.

#include <cstdio>
#include <cstdlib>

// Unlike assert, this still checks when NDEBUG is defined. The condition is evaluated once;
// do/while (0) makes the expansion a single statement, so it needs its semicolon and fits an
// unbraced if/else.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                        \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)
