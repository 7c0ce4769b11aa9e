#include "window/sharewait.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<int> running{0};

template <typename T, typename Work> std::shared_ptr<ListWork<T>> onItsOwnThread(Work work) {
    auto handover = std::make_shared<ListWork<T>>();
    ++running;
    std::thread([handover, work = std::move(work)] {
        T value = work();
        handover->give(std::move(value));
        --running;
    }).detach();
    return handover;
}

} // namespace

std::shared_ptr<ReadingWork> startReading(const QString& file) {
    return onItsOwnThread<PracticeSheet::ListWords>(
        [file] { return PracticeSheet::ReadList(file); });
}

std::shared_ptr<SaveWork> startSave(const QString& file, const PracticeSheet::Words& words) {
    return onItsOwnThread<std::vector<FailedSave>>(
        [file, words] { return PracticeSheet::SaveList(file, words); });
}

bool listWorkRunning() {
    return running.load() > 0;
}
