#include "sheet/practicesheet.h"

#include "sheet/counter.h"
#include "wordlist/modtext.h"

namespace {

const QString kSection = QStringLiteral("Ord");
const QString kMissingWord = QStringLiteral("-");

QString keyFor(int k) {
    return QString::number(k);
}

} // namespace

const QString PracticeSheet::kRight = QStringLiteral("RÄTT");
const QString PracticeSheet::kWrong = QStringLiteral("FEL");

void PracticeSheet::SetChangeCallback(ChangeCallback callback) {
    changed_ = std::move(callback);
}

const PracticeRow& PracticeSheet::Row(int k) const {
    return rows_.at(static_cast<std::size_t>(k - 1));
}

void PracticeSheet::LoadWords(const QString& file) {
    SetWords(ReadList(file).words);
}

PracticeSheet::ListWords PracticeSheet::ReadList(const QString& file) {
    const profile::ListReading list(file);
    ListWords read{{}, list.outcome(), list.error()};
    for (int k = 1; k <= kRowCount; ++k) {
        read.words[static_cast<std::size_t>(k - 1)] =
            Modtext::ReadWordEntry(kSection, keyFor(k), kMissingWord, list);
    }
    return read;
}

PracticeSheet::Words PracticeSheet::MissingWords() {
    Words words;
    words.fill(kMissingWord);
    return words;
}

void PracticeSheet::SetWords(const Words& words) {
    for (int k = 1; k <= kRowCount; ++k) {
        setWord(k, words[static_cast<std::size_t>(k - 1)]);
    }
}

void PracticeSheet::FocusAnswer(int k) {
    if (isRow(k)) {
        setWordShown(k, false);
    }
}

void PracticeSheet::EditAnswer(int k, const QString& text) {
    if (isRow(k) && assign(k, &PracticeRow::answer, text, SheetField::Answer)) {
        setCheckEnabled(k, true);
    }
}

void PracticeSheet::CheckRow(int k) {
    if (isRow(k)) {
        const PracticeRow& row = uncheckedRow(k);
        setMark(k, row.word == row.answer ? kRight : kWrong);
    }
}

void PracticeSheet::ShowAgain(int k) {
    if (!isRow(k)) {
        return;
    }
    EditAnswer(k, QString()); // an edit like the user's, so that "Rätta" becomes enabled
    setMark(k, QString());
    setWordShown(k, true);
}

void PracticeSheet::StartOver() {
    // Five passes, because their order is the contract: each step reaches every row first.
    for (int k = 1; k <= kRowCount; ++k) {
        setWordShown(k, true);
    }
    for (int k = 1; k <= kRowCount; ++k) {
        EditAnswer(k, QString());
    }
    for (int k = 1; k <= kRowCount; ++k) {
        setMark(k, QString());
    }
    for (int k = 1; k <= kRowCount; ++k) {
        setCheckEnabled(k, false);
    }
    for (int k = 1; k <= kRowCount; ++k) {
        setWordLocked(k, true);
    }
    setCounter(errorCount_, SheetField::ErrorCount, QStringLiteral("0"));
    setCounter(correctCount_, SheetField::CorrectCount, QStringLiteral("0"));
}

void PracticeSheet::UnlockWords() {
    for (int k = 1; k <= kRowCount; ++k) {
        setWordLocked(k, false);
    }
}

std::vector<FailedSave> PracticeSheet::SaveWords(const QString& file) {
    std::vector<FailedSave> failed = SaveList(file, WordsToSave());
    WordsSaved(failed);
    return failed;
}

PracticeSheet::Words PracticeSheet::WordsToSave() const {
    Words words;
    for (int k = 1; k <= kRowCount; ++k) {
        words[static_cast<std::size_t>(k - 1)] = uncheckedRow(k).word;
    }
    return words;
}

std::vector<FailedSave> PracticeSheet::SaveList(const QString& file, const Words& words) {
    const auto wordOf = [&words](int k) -> const QString& {
        return words[static_cast<std::size_t>(k - 1)];
    };
    profile::ListSave save(file);
    for (int k = 1; k <= kRowCount; ++k) {
        (void)Modtext::WriteWordEntry(kSection, keyFor(k), wordOf(k), save);
    }
    const profile::SaveProblem problem = save.commit();
    std::vector<FailedSave> failed;
    for (int k = 1; k <= kRowCount; ++k) {
        const profile::WriteStatus status = save.results()[static_cast<std::size_t>(k - 1)];
        if (status == profile::WriteStatus::Written) {
            continue;
        }
        const bool wholeSave = status == problem.status;
        // Spaces, all the file loses of a word, can always be stored: the word as it was
        // stored has the same characters that cannot.
        failed.push_back({k, status, wholeSave ? problem.error : 0,
                          wholeSave ? problem.file : QString(),
                          wholeSave ? problem.holder : QString(),
                          status == profile::WriteStatus::ValueNotStorable
                              ? save.unstorable(Modtext::StoredForm(wordOf(k)))
                              : QStringList()});
    }
    return failed;
}

void PracticeSheet::WordsSaved(const std::vector<FailedSave>& failed) {
    if (failed.empty()) {
        for (int k = 1; k <= kRowCount; ++k) {
            setWordLocked(k, true);
        }
    }
}

void PracticeSheet::EditWord(int k, const QString& text) {
    if (isRow(k) && !uncheckedRow(k).wordLocked && uncheckedRow(k).wordShown) {
        setWord(k, text);
    }
}

void PracticeSheet::EditCorrectCount(const QString& text) {
    setCounter(correctCount_, SheetField::CorrectCount, text);
}

void PracticeSheet::EditErrorCount(const QString& text) {
    setCounter(errorCount_, SheetField::ErrorCount, text);
}

template <typename T>
bool PracticeSheet::assign(int k, T PracticeRow::*field, const T& value, SheetField changed) {
    T& current = uncheckedRow(k).*field;
    if (current == value) {
        return false; // no change: nothing to report and nothing follows
    }
    current = value;
    report(k, changed);
    return true;
}

void PracticeSheet::setWord(int k, const QString& text) {
    assign(k, &PracticeRow::word, text, SheetField::Word);
}

void PracticeSheet::setWordShown(int k, bool shown) {
    assign(k, &PracticeRow::wordShown, shown, SheetField::WordShown);
}

void PracticeSheet::setWordLocked(int k, bool locked) {
    assign(k, &PracticeRow::wordLocked, locked, SheetField::WordLocked);
}

void PracticeSheet::setCheckEnabled(int k, bool enabled) {
    assign(k, &PracticeRow::checkEnabled, enabled, SheetField::CheckEnabled);
}

void PracticeSheet::setMark(int k, const QString& text) {
    if (assign(k, &PracticeRow::mark, text, SheetField::Mark)) {
        CountMark(k);
    }
}

void PracticeSheet::setCounter(QString& counter, SheetField field, const QString& text) {
    if (counter != text) {
        counter = text;
        report(0, field);
    }
}

// A cleared mark counts as an error too: it is not "RÄTT".
void PracticeSheet::CountMark(int k) {
    if (uncheckedRow(k).mark == kRight) {
        setCounter(correctCount_, SheetField::CorrectCount, counter::stepped(correctCount_));
    } else {
        setCounter(errorCount_, SheetField::ErrorCount, counter::stepped(errorCount_));
    }
}

void PracticeSheet::report(int k, SheetField field) const {
    if (changed_) {
        changed_(k, field);
    }
}
