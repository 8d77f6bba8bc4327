/*
 * Builds and destroys FFT plans under one lock shared by all instances; a plan that failed stays
 * null.
 */
#include "measure/fftw_plan.h"

#include <mutex>

namespace {

std::mutex plannerMutex;

}  // namespace

FftwPlan::FftwPlan(int n, double* in, fftw_complex* out)
{
    std::lock_guard<std::mutex> lock(plannerMutex);
    plan_ = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
}

FftwPlan::~FftwPlan()
{
    if (plan_ == nullptr)
        return;
    std::lock_guard<std::mutex> lock(plannerMutex);
    fftw_destroy_plan(plan_);
}
