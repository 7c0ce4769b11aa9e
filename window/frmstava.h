#pragma once

// The main window: the sheet of twenty rows and the bar of commands below it.
//
// The window holds no state of its own. It creates its controls from the layout table, turns
// each user event into one operation of the practice sheet, and shows every field the sheet
// reports changed in that field's control. Controls are set only from the sheet, and only the
// user's own edits (textEdited, never textChanged) go back to it, so nothing loops.

#include "sheet/practicesheet.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPushButton;
class QValidator;

class frmstava : public QWidget {
    Q_OBJECT

public:
    // wordListFile: the Ord.txt that the words are loaded from and saved to.
    explicit frmstava(QString wordListFile, QWidget* parent = nullptr);

    [[nodiscard]] const PracticeSheet& sheet() const { return sheet_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct RowControls {
        QLineEdit* wordBox = nullptr;
        QPushButton* showAgainButton = nullptr;
        QLineEdit* answerBox = nullptr;
        QPushButton* checkButton = nullptr;
        QLabel* mark = nullptr;
    };

    void createControls();
    void connectControls();
    void Reflect(int k, SheetField field);
    void SaveWords();
    void SetIcon();
    RowControls& rowControls(int k) { return rows_[static_cast<std::size_t>(k - 1)]; }

    QString wordListFile_;
    PracticeSheet sheet_;
    std::array<RowControls, PracticeSheet::kRowCount> rows_{};
    QLineEdit* correctCounter_ = nullptr;
    QLineEdit* errorCounter_ = nullptr;
    QPushButton* startOverButton_ = nullptr;
    QPushButton* newWordsButton_ = nullptr;
    QPushButton* saveWordsButton_ = nullptr;
    QPushButton* quitButton_ = nullptr;
    QValidator* singleLineValidator_ = nullptr; // shared by every box
    bool iconPending_ = false;
};
