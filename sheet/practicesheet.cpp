/*
 * Holds the state of a twenty-row spelling exercise and turns each user action into field changes
 * that are reported one by one. Public operations check the row number, then go through small
 * setters that end in a shared compare, store and report step. A changed answer enables the row's
 * check button, and a changed mark steps one of the two counters. Those follow-ups depend on a
 * real change, so the order of steps inside an operation decides the final state.
 */
#include "sheet/practicesheet.h"

#include "sheet/counter.h"
#include "wordlist/modtext.h"

const QString PracticeSheet::kRight = QStringLiteral("RÄTT");
const QString PracticeSheet::kWrong = QStringLiteral("FEL");

void PracticeSheet::SetChangeCallback(ChangeCallback callback) {
    changed_ = std::move(callback);
}

// A k of 0 becomes the largest std::size_t after the cast, so at() throws instead of reading
// before the array.
const PracticeRow& PracticeSheet::Row(int k) const {
    return rows_.at(static_cast<std::size_t>(k - 1));
}

void PracticeSheet::LoadWords(const QString& file) {
    SetWords(Modtext::ReadWords(file).words);
}

// Goes past the lock and visibility tests of EditWord, and leaves answers, marks and counters as
// they were.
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
        // The comparison is exact, so case and spaces matter, and two empty texts match. Checking
        // again with the same result changes no mark and counts nothing.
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
    // Must follow the clearing of the answers, since each answer that really changes enables its
    // button again.
    for (int k = 1; k <= kRowCount; ++k) {
        setCheckEnabled(k, false);
    }
    for (int k = 1; k <= kRowCount; ++k) {
        setWordLocked(k, true);
    }
    // The counters come last because clearing a mark steps the error count: with 2 errors and
    // three marked rows it reaches 5 before this sets it to 0.
    setCounter(errorCount_, SheetField::ErrorCount, QStringLiteral("0"));
    setCounter(correctCount_, SheetField::CorrectCount, QStringLiteral("0"));
}

void PracticeSheet::UnlockWords() {
    for (int k = 1; k <= kRowCount; ++k) {
        setWordLocked(k, false);
    }
}

std::vector<FailedSave> PracticeSheet::SaveWords(const QString& file) {
    std::vector<FailedSave> failed = Modtext::SaveWords(file, WordsToSave());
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

// The value is stored before the report, so a callback that reads the row sees the new one.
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

// Earlier counts are never taken back: a row going from empty to "FEL", to "RÄTT" and to empty
// again adds two errors and one correct.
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
