#pragma once
#include <functional>

namespace baylark {

// What every long job of the core (scan, search, finders, the engines) takes from its caller:
// a test of whether to stop, and a listener to its progress, each with the job's own payload.

// Asked between steps whether to stop; empty means never. A job with workers asks from them.
using CancelTest = std::function<bool()>;

// True when `test` is given and answers yes.
inline bool cancelRequested(const CancelTest &test) { return test && test(); }

// Told how far the job has come (ScanProgress, CloudScanProgress, the engines' Progress and
// AnalysisProgress); empty means nobody listens.
template <class Payload> using OnProgress = std::function<void(const Payload &)>;

} // namespace baylark
