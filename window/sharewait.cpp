#include "window/sharewait.h"

#include "wordlist/waits.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A reading's and a save's own bounds end them; this is for one held inside one call.
constexpr std::chrono::milliseconds kPastTheBound{1000};

struct Run {
    std::atomic<bool> done{false};
    std::vector<FailedSave> failed; // written by the save's thread before done
};

// The save last given up on, which may still be waiting for the share.
std::shared_ptr<Run>& givenUp() {
    static std::shared_ptr<Run> run;
    return run;
}

std::vector<FailedSave> timedOut(const QString& file) {
    std::vector<FailedSave> failed;
    for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
        failed.push_back({k, profile::WriteStatus::TimedOut, ETIMEDOUT, file, {}});
    }
    return failed;
}

} // namespace

SaveOutcome saveOffThread(const QString& file, const PracticeSheet::Words& words) {
    if (const std::shared_ptr<Run>& last = givenUp(); last && !last->done.load()) {
        return {SaveOutcome::End::TimedOut, timedOut(file)};
    }
    givenUp().reset();
    auto run = std::make_shared<Run>();
    // Detached: a thread held by the share must not hold up the program's end either.
    std::thread([run, file, words] {
        run->failed = PracticeSheet::SaveList(file, words);
        run->done.store(true);
    }).detach();

    const QDeadlineTimer deadline(profile::waits::kSaveBound + kPastTheBound);
    bool expired = false;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (run->done.load()) {
            loop.quit();
        } else if (deadline.hasExpired()) {
            expired = true;
            loop.quit();
        }
    });
    poll.start(profile::waits::kPause);
    // Already done, as most saves are by now, or not: the loop looks at once.
    QTimer::singleShot(0, &loop, [&] {
        if (run->done.load()) {
            loop.quit();
        }
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (run->done.load()) {
        return {SaveOutcome::End::Finished, std::move(run->failed)};
    }
    givenUp() = run;
    if (!expired) {
        return {SaveOutcome::End::Interrupted, {}};
    }
    return {SaveOutcome::End::TimedOut, timedOut(file)};
}

PracticeSheet::Words readOffThread(const QString& file) {
    struct Reading {
        std::mutex lock;
        std::condition_variable done;
        std::optional<PracticeSheet::Words> words;
    };
    auto reading = std::make_shared<Reading>();
    std::thread([reading, file] {
        PracticeSheet::Words words = PracticeSheet::ReadList(file);
        {
            const std::scoped_lock lock(reading->lock);
            reading->words = std::move(words);
        }
        reading->done.notify_one();
    }).detach();
    // Before the window shows: nothing to draw yet, so a plain wait.
    std::unique_lock lock(reading->lock);
    if (!reading->done.wait_for(lock, profile::waits::kReadBound + kPastTheBound,
                                [&reading] { return reading->words.has_value(); })) {
        return PracticeSheet::MissingWords();
    }
    return *reading->words;
}
