#pragma once

// One test program inside a folder's test binary (see testdispatch.cpp).
struct NrqTestEntry
{
    const char* name;
    int (*main)(int, char**);
};

/// Runs the test the arguments, the program name or the environment name; 2 when none.
int nrqDispatchTests(const NrqTestEntry* tests, int count, int argc, char** argv);
