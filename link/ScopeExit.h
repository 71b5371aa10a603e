#pragma once

#include <utility>

namespace modcfg::link {

// Runs a callable when the scope ends, on every way out.
template <class F> class ScopeExit {
public:
    explicit ScopeExit(F f) : m_action(std::move(f)) {}
    ~ScopeExit() { m_action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F m_action;
};

} // namespace modcfg::link
