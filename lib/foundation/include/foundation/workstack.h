#pragma once
// Bounded first-in, first-out queue from any number of producer threads to a consumer that waits
// on a counting semaphore. A push into a full queue drops the entry at the front; producers never
// block on a full queue.
#include <cstdint>
#include <deque>
#include <utility>

#include "foundation/semaphore.h"

namespace PLUTIL {

template <typename T>
class WorkStack {
public:
    // An unnamed mutex, capacity 200, an unnamed semaphore (count 0, maximum 200).
    WorkStack() { signal_.Create(std::string()); }
    // Clears (with this class's hooks), then closes the semaphore and the mutex.
    ~WorkStack() { ClearEntries_(); }
    WorkStack(const WorkStack&) = delete;
    WorkStack& operator=(const WorkStack&) = delete;

    virtual void PushBack(const T& entry) {
        bool locked = Lock_();
        entries_.push_back(entry);
        if (entries_.size() > capacity_) DropFront_();
        if (locked) lock_.Unlock();
        OnPush(entry);
        Signal_();
    }

    virtual void PushFront(const T& entry) {
        bool locked = Lock_();
        if (entries_.size() >= capacity_) DropFront_();
        entries_.push_front(entry);
        if (locked) lock_.Unlock();
        OnPush(entry);
        Signal_();
    }

    // Removes every entry, taking one count from the semaphore for each; returns 0.
    virtual int Clear() { return ClearEntries_(); }

    // The front entry, or a copy of def when none came within the time-out (INFINITE: no limit),
    // or when the count had run ahead of the entries.
    T Pop(uint32_t milliseconds, const T& def) {
        T result(def);
        if (!signal_.Handle()) return result;
        if (PLATFORM::WaitForSingleObject(signal_.Handle(), milliseconds) != PLATFORM::WAIT_OBJECT_0)
            return result;
        bool locked = Lock_();
        if (!entries_.empty()) {
            result = std::move(entries_.front());
            entries_.pop_front();
            OnRemove(result);
        }
        if (locked) lock_.Unlock();
        return result;
    }

protected:
    // Hooks for a derived queue that watches entries coming in and going out. OnRemove runs under
    // the mutex, OnPush after it is released.
    virtual void OnPush(const T&) {}
    virtual void OnRemove(const T&) {}

    SEMAPHORE::Mutex lock_;
    uint64_t capacity_ = 200;
    std::deque<T> entries_;
    SEMAPHORE::Semaphore signal_;

private:
    // Waits for the mutex; 128 after an ended owner means it was released again, so wait once more.
    bool Lock_() {
        uint32_t r = lock_.Lock(PLATFORM::INFINITE);
        if (r == PLATFORM::WAIT_ABANDONED && lock_.Handle()) r = lock_.Lock(PLATFORM::INFINITE);
        return r == PLATFORM::WAIT_OBJECT_0;
    }

    void DropFront_() {
        T front = std::move(entries_.front());
        entries_.pop_front();
        OnRemove(front);
    }

    // A release at the maximum count fails and changes nothing: the count stays with the entries.
    void Signal_() {
        if (signal_.Handle()) PLATFORM::ReleaseSemaphore(signal_.Handle(), 1);
    }

    int ClearEntries_() {
        bool locked = Lock_();
        while (!entries_.empty()) {
            if (signal_.Handle()) PLATFORM::WaitForSingleObject(signal_.Handle(), 0);
            DropFront_();
        }
        if (locked) lock_.Unlock();
        return 0;
    }
};

}  // namespace PLUTIL
