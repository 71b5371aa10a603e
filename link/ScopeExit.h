#pragma once

#include <utility>

// Runs a callable when the scope ends, on every way out.
template <class F>
class ScopeExit {
public:
    explicit ScopeExit(F f) : FAction(std::move(f)) {}
    ~ScopeExit() { FAction(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F FAction;
};
