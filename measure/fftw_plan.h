// The one seam to FFTW 3 (double precision): aligned buffers that free
// themselves, and a real-to-complex plan that destroys itself.
//
// Plans are made per call with FFTW_ESTIMATE, which leaves the arrays alone
// while planning. FFTW's planner (plan creation and destruction) is not
// thread-safe, so both run under one mutex of this module; executing a plan
// does not take it.
#pragma once

#include <cstddef>
#include <fftw3.h>
#include <memory>

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

// An fftw_malloc'ed array of T; empty when the allocation failed.
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwBuffer<T> fftw_buffer(size_t count)
{
    return FftwBuffer<T>(static_cast<T*>(fftw_malloc(sizeof(T) * count)));
}

// A one-dimensional real-to-complex plan of n points from in (n doubles)
// to out (n / 2 + 1 complex values).
class FftwPlan {
public:
    FftwPlan(int n, double* in, fftw_complex* out);
    ~FftwPlan();
    FftwPlan(const FftwPlan&) = delete;
    FftwPlan& operator=(const FftwPlan&) = delete;

    explicit operator bool() const { return plan_ != nullptr; }
    // Transforms what the input array holds now.
    void execute() const { fftw_execute(plan_); }

private:
    fftw_plan plan_;
};
