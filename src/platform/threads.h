// Threads, events and locks with the semantics the program's logic was written for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace qmv::platform {

constexpr uint32_t Infinite = 0xFFFFFFFF;

// A manual- or auto-reset event. Pulse releases the threads waiting at that moment and
// leaves the event off. The name is kept for the log and the reader.
class Event {
public:
    Event(bool manualReset, bool initiallySet, std::u16string name = {});
    void Set();
    void Reset();
    void Pulse();
    // True when signalled, false on time-out.
    bool Wait(uint32_t timeoutMs = Infinite);
    const std::u16string& Name() const { return name_; }
    // The threads waiting on the event right now (in Wait or WaitForAny): the ones a pulse
    // releases.
    int Waiters();

private:
    friend int WaitForAny(std::span<Event* const>, uint32_t);
    bool TryTake();  // under mutex_

    std::u16string name_;
    bool manualReset_;
    bool set_;
    uint64_t pulses_ = 0;
    int waiters_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Waits until one of the events is signalled: its index, or -1 on time-out.
int WaitForAny(std::span<Event* const> events, uint32_t timeoutMs = Infinite);

// A critical section: recursive, entered and left by the same thread.
using RecursiveLock = std::recursive_mutex;
using LockGuard = std::lock_guard<std::recursive_mutex>;

// A worker thread that can be waited for with a time-out. A thread that has not ended
// when its owner gives up is detached and left to end with the process.
class Thread {
public:
    Thread() = default;
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool Start(std::function<void()> body);
    // True when the thread has ended (and is joined) within the time-out.
    bool Join(uint32_t timeoutMs = Infinite);
    // Gives the thread up without waiting.
    void Abandon();
    bool Running() const { return state_ != nullptr; }

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace qmv::platform
