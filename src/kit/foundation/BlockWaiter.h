#pragma once

// Waiting for a block sent to another thread, whatever becomes of it.
//
// A caller that sends a block and waits for it (performAndWait, a serial queue's sync) must be
// released also when the block never runs: its loop ended or its queue stopped and dropped it.
// The waiter hands out a token that travels inside the block; when the block is destroyed, run or
// dropped, the token goes and the waiter wakes, told whether the block ran.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace kit {

class BlockWaiter {
  public:
    // Travels with the block; its end releases the waiter.
    class Token {
      public:
        // The token of `waiter` (BlockWaiter::make makes the pair).
        explicit Token(std::shared_ptr<BlockWaiter> waiter) : waiter_(std::move(waiter)) {}
        // Says that the block ran (call at its end).
        void markRan() { ran_ = true; }
        ~Token();
        Token(const Token&) = delete;
        Token& operator=(const Token&) = delete;

      private:
        std::shared_ptr<BlockWaiter> waiter_;
        bool ran_ = false;
    };

    // A waiter and the one token for its block.
    static std::pair<std::shared_ptr<BlockWaiter>, std::shared_ptr<Token>> make();
    // Blocks until the token is gone; true when the block ran.
    bool wait();

  private:
    friend class Token;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    bool ran_ = false;
};

}  // namespace kit
