#pragma once

// The practice sheet: twenty spelling words, one per row, which the pupil reads, hides, writes
// from memory and has marked "RÄTT" or "FEL", with running counts of both marks; and the mode
// in which the teacher types and saves a new list.
//
// The sheet knows nothing of windows. It owns all state, changes it only through its
// operations, and reports every change of a field, in the order its steps make them, through
// one change callback; a window shows each reported field in its control. Giving a field the
// value it already holds is no change: nothing is reported and nothing follows from it.

#include "wordlist/modtext.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

struct PracticeRow {
    QString word;
    bool wordShown = true;
    bool wordLocked = true;
    QString answer;
    bool checkEnabled = false;
    QString mark; // empty, "RÄTT" or "FEL"
};

enum class SheetField {
    Word,
    WordShown,
    WordLocked,
    Answer,
    CheckEnabled,
    Mark,
    CorrectCount,
    ErrorCount,
};

using FailedSave = Modtext::FailedSave;

class PracticeSheet {
public:
    static constexpr int kRowCount = Modtext::kWordCount;
    static const QString kRight; // "RÄTT"
    static const QString kWrong; // "FEL"

    // row is 1..20 for a row's fields, 0 for CorrectCount and ErrorCount.
    using ChangeCallback = std::function<void(int row, SheetField field)>;
    void SetChangeCallback(ChangeCallback callback);

    // k is 1..20 throughout; operations given any other row do nothing. Row throws
    // std::out_of_range for any other k.
    [[nodiscard]] const PracticeRow& Row(int k) const;
    [[nodiscard]] const QString& correctCount() const { return correctCount_; }
    [[nodiscard]] const QString& errorCount() const { return errorCount_; }

    // Reads the list's twenty words (Modtext::ReadWords) onto the sheet.
    void LoadWords(const QString& file);
    // LoadWords' second half, for a reading that ran on a thread of its own: the words it
    // gave put on the sheet.
    using Words = Modtext::Words;
    void SetWords(const Words& words);
    void FocusAnswer(int k);
    void EditAnswer(int k, const QString& text);
    void CheckRow(int k);  // "Rätta"
    void ShowAgain(int k); // "Visa igen"
    void StartOver();      // "Börja Om"
    void UnlockWords();    // "Nya ord"
    // "Spara ord": saves all twenty words in row order (Modtext::SaveWords) and returns the
    // rows that could not be stored. The words are locked only when every row was stored;
    // otherwise the mode stays as it was.
    std::vector<FailedSave> SaveWords(const QString& file);
    // SaveWords' two halves around a save that runs on a thread of its own: the words as they
    // are now, and what the sheet does with the save's outcome.
    [[nodiscard]] Words WordsToSave() const;
    void WordsSaved(const std::vector<FailedSave>& failed);

    // The user's own typing: into a word box (taken only while the words are unlocked and the
    // word is shown) and into the two counter boxes.
    void EditWord(int k, const QString& text);
    void EditCorrectCount(const QString& text);
    void EditErrorCount(const QString& text);

private:
    static bool isRow(int k) { return k >= 1 && k <= kRowCount; }
    // Unchecked: only for a k that isRow.
    PracticeRow& uncheckedRow(int k) { return rows_[static_cast<std::size_t>(k - 1)]; }
    [[nodiscard]] const PracticeRow& uncheckedRow(int k) const {
        return rows_[static_cast<std::size_t>(k - 1)];
    }

    // Gives a field a new value and reports it; false when it held that value already.
    template <typename T>
    bool assign(int k, T PracticeRow::*field, const T& value, SheetField changed);
    void setWord(int k, const QString& text);
    void setWordShown(int k, bool shown);
    void setWordLocked(int k, bool locked);
    void setCheckEnabled(int k, bool enabled);
    void setMark(int k, const QString& text);
    void setCounter(QString& counter, SheetField field, const QString& text);
    void CountMark(int k);
    void report(int k, SheetField field) const;

    std::array<PracticeRow, kRowCount> rows_{};
    QString correctCount_ = QStringLiteral("0");
    QString errorCount_ = QStringLiteral("0");
    ChangeCallback changed_;
};
