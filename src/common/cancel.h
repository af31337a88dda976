// Asking long work to stop early: an export, a mesher, a painter.
//
// The owner of the work holds a Token and calls request() from any thread (the interface's Cancel button,
// the command line's signal watcher, a closing window). The work is handed a `const Token*` (null: it
// cannot be cancelled) and polls it at points where stopping leaves nothing half-written, then returns
// early; what it returns is then incomplete and the caller throws it away. Polling is one relaxed atomic
// load, cheap enough once per grid row or per drawing call.
#pragma once

#include <atomic>

namespace cancel {

class Token {
public:
    Token() = default;
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;

    void request() noexcept { flag_.store(true, std::memory_order_relaxed); }
    bool requested() const noexcept { return flag_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> flag_{false};
};

// True when `token` is given and its work was asked to stop.
inline bool requested(const Token* token) noexcept { return token != nullptr && token->requested(); }

} // namespace cancel
