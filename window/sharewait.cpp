#include "window/sharewait.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <pthread.h>
#include <thread>

namespace {

std::atomic<int> running{0};
std::atomic<int> lettingGo{0}; // work that has handed back its outcome and still runs

// The work is a few calls deep, the list's bytes on the heap: a small stack, where a thread
// otherwise reserves 8 MB. (std::thread cannot be given a stack size; a QThread would need an
// event loop to be deleted in.)
constexpr std::size_t kStackSize = std::size_t{512} * 1024;

void* runJob(void* argument) {
    const std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(argument));
    (*job)();
    return nullptr;
}

// Runs job on a detached thread of its own, or here where no thread can be had.
void detached(std::function<void()> job) {
    auto owned = std::make_unique<std::function<void()>>(std::move(job));
    pthread_attr_t attributes;
    pthread_t thread{};
    const bool made = ::pthread_attr_init(&attributes) == 0 &&
                      ::pthread_attr_setstacksize(&attributes, kStackSize) == 0 &&
                      ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                      ::pthread_create(&thread, &attributes, runJob, owned.get()) == 0;
    ::pthread_attr_destroy(&attributes);
    if (made) {
        (void)owned.release(); // the thread has it
    } else {
        (*owned)();
    }
}

// Runs work(give) on a thread of its own; work hands its outcome to give as soon as it has it,
// which a save does before it lets its turn go.
template <typename T, typename Work> std::shared_ptr<ListWork<T>> onItsOwnThread(Work work) {
    auto handover = std::make_shared<ListWork<T>>();
    ++running;
    detached([handover, work = std::move(work)] {
        work([&handover](T value) {
            ++lettingGo;
            handover->give(std::move(value));
        });
        handover->endThread();
        if (handover->ended()) {
            --lettingGo;
        }
        --running;
    });
    return handover;
}

} // namespace

std::shared_ptr<ReadingWork> startReading(const QString& file) {
    return onItsOwnThread<Modtext::ListWords>(
        [file](const auto& give) { give(Modtext::ReadWords(file)); });
}

std::shared_ptr<SaveWork> startSave(const QString& file, const Modtext::Words& words) {
    return onItsOwnThread<std::vector<Modtext::FailedSave>>(
        [file, words](const auto& give) { Modtext::SaveWords(file, words, give); });
}

bool listWorkRunning() {
    return running.load() > 0;
}

bool waitForSavesToLetGo(std::chrono::milliseconds longest) {
    // Asked once, as the program ends: a short poll needs no condition of its own.
    const auto deadline = std::chrono::steady_clock::now() + longest;
    while (lettingGo.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
