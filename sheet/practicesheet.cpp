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
    Q_ASSERT(IsRow(k));
    return rows_[static_cast<std::size_t>(std::clamp(k, 1, kRowCount) - 1)];
}

void PracticeSheet::LoadWords(const QString& file) {
    for (int k = 1; k <= kRowCount; ++k) {
        SetWord(k, Modtext::ReadWordEntry(kSection, keyFor(k), kMissingWord, file));
    }
}

void PracticeSheet::FocusAnswer(int k) {
    if (IsRow(k)) {
        SetWordShown(k, false);
    }
}

void PracticeSheet::EditAnswer(int k, const QString& text) {
    if (IsRow(k) && Assign(k, &PracticeRow::answer, text, SheetField::Answer)) {
        SetCheckEnabled(k, true);
    }
}

void PracticeSheet::CheckRow(int k) {
    if (IsRow(k)) {
        SetMark(k, row(k).word == row(k).answer ? kRight : kWrong);
    }
}

void PracticeSheet::ShowAgain(int k) {
    if (!IsRow(k)) {
        return;
    }
    EditAnswer(k, QString());
    SetMark(k, QString());
    SetWordShown(k, true);
}

void PracticeSheet::StartOver() {
    for (int k = 1; k <= kRowCount; ++k) {
        SetWordShown(k, true);
    }
    for (int k = 1; k <= kRowCount; ++k) {
        EditAnswer(k, QString());
    }
    for (int k = 1; k <= kRowCount; ++k) {
        SetMark(k, QString());
    }
    for (int k = 1; k <= kRowCount; ++k) {
        SetCheckEnabled(k, false);
    }
    for (int k = 1; k <= kRowCount; ++k) {
        SetWordLocked(k, true);
    }
    SetCounter(errorCount_, SheetField::ErrorCount, QStringLiteral("0"));
    SetCounter(correctCount_, SheetField::CorrectCount, QStringLiteral("0"));
}

void PracticeSheet::UnlockWords() {
    for (int k = 1; k <= kRowCount; ++k) {
        SetWordLocked(k, false);
    }
}

std::vector<FailedSave> PracticeSheet::SaveWords(const QString& file) {
    std::vector<FailedSave> failed;
    for (int k = 1; k <= kRowCount; ++k) {
        const Modtext::WriteResult result =
            Modtext::WriteWordEntry(kSection, keyFor(k), row(k).word, file);
        if (!result) {
            failed.push_back({k, result.status});
        }
    }
    if (failed.empty()) {
        for (int k = 1; k <= kRowCount; ++k) {
            SetWordLocked(k, true);
        }
    }
    return failed;
}

void PracticeSheet::EditWord(int k, const QString& text) {
    if (IsRow(k) && !row(k).wordLocked && row(k).wordShown) {
        SetWord(k, text);
    }
}

void PracticeSheet::EditCorrectCount(const QString& text) {
    SetCounter(correctCount_, SheetField::CorrectCount, text);
}

void PracticeSheet::EditErrorCount(const QString& text) {
    SetCounter(errorCount_, SheetField::ErrorCount, text);
}

template <typename T>
bool PracticeSheet::Assign(int k, T PracticeRow::*field, const T& value, SheetField changed) {
    T& current = row(k).*field;
    if (current == value) {
        return false; // no change: nothing to report and nothing follows
    }
    current = value;
    Changed(k, changed);
    return true;
}

void PracticeSheet::SetWord(int k, const QString& text) {
    Assign(k, &PracticeRow::word, text, SheetField::Word);
}

void PracticeSheet::SetWordShown(int k, bool shown) {
    Assign(k, &PracticeRow::wordShown, shown, SheetField::WordShown);
}

void PracticeSheet::SetWordLocked(int k, bool locked) {
    Assign(k, &PracticeRow::wordLocked, locked, SheetField::WordLocked);
}

void PracticeSheet::SetCheckEnabled(int k, bool enabled) {
    Assign(k, &PracticeRow::checkEnabled, enabled, SheetField::CheckEnabled);
}

void PracticeSheet::SetMark(int k, const QString& text) {
    if (Assign(k, &PracticeRow::mark, text, SheetField::Mark)) {
        CountMark(k);
    }
}

void PracticeSheet::SetCounter(QString& counter, SheetField field, const QString& text) {
    if (counter != text) {
        counter = text;
        Changed(0, field);
    }
}

// A cleared mark counts as an error too: it is not "RÄTT".
void PracticeSheet::CountMark(int k) {
    if (row(k).mark == kRight) {
        SetCounter(correctCount_, SheetField::CorrectCount, counter::stepped(correctCount_));
    } else {
        SetCounter(errorCount_, SheetField::ErrorCount, counter::stepped(errorCount_));
    }
}

void PracticeSheet::Changed(int k, SheetField field) const {
    if (changed_) {
        changed_(k, field);
    }
}
