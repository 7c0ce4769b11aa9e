#pragma once

// The word list read and saved on a thread of its own, so that a share that stops answering
// (a restarted NFS server, a network gone, a disk spinning up) can neither freeze the window
// nor keep it from opening. A reading and a save end by their own bounds (waits.h), but one
// call that the share has taken may hold their thread past it: the window waits for that only
// a moment, and takes the outcome whenever it comes. Detached, so that such a thread does not
// hold up the program's end either.

#include "wordlist/modtext.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// How long the window waits past a reading's or a save's own bound for one call the share
// holds.
constexpr std::chrono::milliseconds kPastTheBound{1000};

// What a thread of its own hands back, once it has it.
template <typename T> class ListWork {
public:
    void give(T value) {
        {
            const std::scoped_lock lock(lock_);
            value_ = std::move(value);
        }
        given_.notify_all();
    }

    // Whether it has ended, after waiting for it at most this long.
    bool waitFor(std::chrono::milliseconds longest) {
        std::unique_lock lock(lock_);
        return given_.wait_for(lock, longest, [this] { return value_.has_value(); });
    }
    bool ended() { return waitFor(std::chrono::milliseconds(0)); }

    // Whether its thread has ended, after waiting for that at most this long: a save hands
    // its outcome back before it lets its turn go, which on a share takes a moment more.
    bool waitForThreadEnd(std::chrono::milliseconds longest) {
        std::unique_lock lock(lock_);
        return given_.wait_for(lock, longest, [this] { return threadEnded_; });
    }
    bool threadEnded() { return waitForThreadEnd(std::chrono::milliseconds(0)); }
    void endThread() {
        {
            const std::scoped_lock lock(lock_);
            threadEnded_ = true;
        }
        given_.notify_all();
    }

    // Only once it has ended.
    T take() {
        const std::scoped_lock lock(lock_);
        return std::move(*value_);
    }

private:
    std::mutex lock_;
    std::condition_variable given_;
    std::optional<T> value_;
    bool threadEnded_ = false;
};

using ReadingWork = ListWork<Modtext::ListWords>;
using SaveWork = ListWork<std::vector<Modtext::FailedSave>>;

std::shared_ptr<ReadingWork> startReading(const QString& file);
std::shared_ptr<SaveWork> startSave(const QString& file, const Modtext::Words& words);

// Whether a reading or a save is still running on its thread.
bool listWorkRunning();

// Waits, at most this long, for the saves that have handed back their outcome to let their
// turns go, so that the program's end leaves no lock file for other computers to wait out.
// Whether they all did.
bool waitForSavesToLetGo(std::chrono::milliseconds longest);
