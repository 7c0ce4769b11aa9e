#include "window/sharewait.h"

#include "wordlist/waits.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// A reading's and a save's own bounds end them; this is for one held inside one call.
constexpr std::chrono::milliseconds kPastTheBound{1000};

// What a thread of its own hands back, once it has it.
template <typename T> class Handover {
public:
    void give(T value) {
        {
            const std::scoped_lock lock(lock_);
            value_ = std::move(value);
        }
        given_.notify_all();
    }

    // Whether it is there after waiting for it for at most this long.
    bool waitFor(std::chrono::milliseconds longest) {
        std::unique_lock lock(lock_);
        return given_.wait_for(lock, longest, [this] { return value_.has_value(); });
    }

    T take() {
        const std::scoped_lock lock(lock_);
        return std::move(*value_);
    }

private:
    std::mutex lock_;
    std::condition_variable given_;
    std::optional<T> value_;
};

// Detached: a thread held by the share must not hold up the program's end either.
template <typename T, typename Work> std::shared_ptr<Handover<T>> onItsOwnThread(Work work) {
    auto handover = std::make_shared<Handover<T>>();
    std::thread([handover, work = std::move(work)] { handover->give(work()); }).detach();
    return handover;
}

using SaveRun = Handover<std::vector<FailedSave>>;

// The save last given up on, which may still be waiting for the share.
std::shared_ptr<SaveRun>& givenUp() {
    static std::shared_ptr<SaveRun> run;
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
    if (const std::shared_ptr<SaveRun>& last = givenUp();
        last && !last->waitFor(std::chrono::milliseconds(0))) {
        return {SaveOutcome::End::TimedOut, timedOut(file)};
    }
    givenUp().reset();
    const auto run = onItsOwnThread<std::vector<FailedSave>>(
        [file, words] { return PracticeSheet::SaveList(file, words); });

    // Most saves are done within a pause; only a longer one waits in an event loop.
    bool expired = false;
    if (!run->waitFor(profile::waits::kPause)) {
        const QDeadlineTimer deadline(profile::waits::kSaveBound + kPastTheBound);
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (run->waitFor(std::chrono::milliseconds(0))) {
                loop.quit();
            } else if (deadline.hasExpired()) {
                expired = true;
                loop.quit();
            }
        });
        poll.start(profile::waits::kPause);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (run->waitFor(std::chrono::milliseconds(0))) {
        return {SaveOutcome::End::Finished, run->take()};
    }
    givenUp() = run;
    if (!expired) {
        return {SaveOutcome::End::Interrupted, {}};
    }
    return {SaveOutcome::End::TimedOut, timedOut(file)};
}

PracticeSheet::Words readOffThread(const QString& file) {
    const auto reading =
        onItsOwnThread<PracticeSheet::Words>([file] { return PracticeSheet::ReadList(file); });
    // Before the window shows: nothing to draw yet, so a plain wait.
    if (!reading->waitFor(profile::waits::kReadBound + kPastTheBound)) {
        return PracticeSheet::MissingWords();
    }
    return reading->take();
}
