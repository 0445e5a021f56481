#pragma once

// NRQ_BENCH_QUICK=1: every row runs with small inputs, so that CI sees each run to its end.
// The figures of such a run mean nothing.

#include <QtGlobal>

inline bool quickRun()
{
    return qEnvironmentVariableIntValue("NRQ_BENCH_QUICK") > 0;
}
