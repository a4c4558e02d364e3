/*
 * Events and worker threads built on standard mutexes and condition variables. An event holds an
 * on/off state plus a pulse counter; a waiter compares the counter with the value it saw on
 * arrival, so a pulse releases it although the state stays off. Set and Pulse wake the event's own
 * waiters and then, with its mutex released, bump a process-wide generation that WaitForAny sleeps
 * on. A thread shares a small completion record with its body, which makes a timed Join possible.
 */
#include "platform/threads.h"

#include <chrono>
#include <vector>

namespace qmv::platform {

namespace {
// WaitForAny needs to hear about any of several events; each Set or Pulse therefore also
// notifies this process-wide condition. Waits on several events are rare and short.
struct AnyEventState {
    std::mutex mutex;
    std::condition_variable changed;
    uint64_t generation = 0;
};

// Never destroyed: a worker may still wait on it while the process exits, and destroying a
// condition variable with waiters blocks.
AnyEventState& AnyEvent() {
    static AnyEventState* state = new AnyEventState;
    return *state;
}

void NotifyAny() {
    AnyEventState& any = AnyEvent();
    std::lock_guard lock(any.mutex);
    ++any.generation;
    any.changed.notify_all();
}
}  // namespace

Event::Event(bool manualReset, bool initiallySet, std::u16string name)
    : name_(std::move(name)), manualReset_(manualReset), set_(initiallySet) {}

void Event::Set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
    NotifyAny();
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

void Event::Pulse() {
    {
        std::lock_guard lock(mutex_);
        // A waiter that noted 4 on arrival sees 5 and leaves; one that arrives afterwards notes 5
        // and sleeps.
        ++pulses_;
        set_ = false;
    }
    changed_.notify_all();
    NotifyAny();
}

// An auto-reset event goes off again here, so one Set lets one waiter through.
bool Event::TryTake() {
    if (!set_) return false;
    if (!manualReset_) set_ = false;
    return true;
}

int Event::Waiters() {
    std::lock_guard lock(mutex_);
    return waiters_;
}

bool Event::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    uint64_t pulsesAtStart = pulses_;
    ++waiters_;
    auto woken = [&] { return set_ || pulses_ != pulsesAtStart; };
    bool signalled = true;
    if (timeoutMs == Infinite) changed_.wait(lock, woken);
    else signalled = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
    --waiters_;
    if (!signalled) return false;
    // Released by a pulse alone, so there is no set state to take.
    if (pulses_ != pulsesAtStart && !set_) return true;
    return TryTake();
}

int WaitForAny(std::span<Event* const> events, uint32_t timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<uint64_t> pulsesAtStart;
    for (Event* e : events) {
        std::lock_guard lock(e->mutex_);
        pulsesAtStart.push_back(e->pulses_);
        ++e->waiters_;
    }
    // Leaves the events' waiters on every return, after the locks below are let go.
    struct Leave {
        std::span<Event* const> events;
        ~Leave() {
            for (Event* e : events) {
                std::lock_guard lock(e->mutex_);
                --e->waiters_;
            }
        }
    } leave{events};
    AnyEventState& any = AnyEvent();
    std::unique_lock anyLock(any.mutex);
    for (;;) {
        // Noted before the events are checked: a Set or Pulse that lands between the check and the
        // wait changes the generation and forces another round instead of being missed.
        uint64_t generation = any.generation;
        anyLock.unlock();
        for (size_t i = 0; i < events.size(); ++i) {
            std::lock_guard lock(events[i]->mutex_);
            // The lowest index wins when several are signalled, and the later ones are left
            // untouched.
            if (events[i]->TryTake() || events[i]->pulses_ != pulsesAtStart[i]) return static_cast<int>(i);
        }
        anyLock.lock();
        if (any.generation != generation) continue;
        auto changedSince = [&] { return any.generation != generation; };
        if (timeoutMs == Infinite) {
            any.changed.wait(anyLock, changedSince);
        } else if (!any.changed.wait_until(anyLock, deadline, changedSince)) {
            return -1;
        }
    }
}

struct Thread::State {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

Thread::~Thread() {
    if (thread_.joinable()) Join();
}

bool Thread::Start(std::function<void()> body) {
    if (state_) return false;
    // The body holds its own reference, so the record outlives this object if the thread is
    // abandoned.
    auto state = std::make_shared<State>();
    try {
        thread_ = std::thread([state, body = std::move(body)] {
            body();
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->ended.notify_all();
        });
    } catch (const std::system_error&) {
        return false;
    }
    // Set only once the thread has started, so a failed Start can be tried again.
    state_ = std::move(state);
    return true;
}

bool Thread::Join(uint32_t timeoutMs) {
    if (!state_) return true;
    {
        std::unique_lock lock(state_->mutex);
        // std::thread has no timed join, so the wait is on the done flag. A time-out changes
        // nothing, and Join may be called again.
        if (timeoutMs == Infinite) {
            state_->ended.wait(lock, [&] { return state_->done; });
        } else if (!state_->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_->done; })) {
            return false;
        }
    }
    thread_.join();
    state_.reset();
    return true;
}

void Thread::Abandon() {
    if (thread_.joinable()) thread_.detach();
    state_.reset();
}

}  // namespace qmv::platform
