#pragma once

// The main window: the sheet of twenty rows and the bar of commands below it.
//
// The window holds no state of its own. It creates its controls from the layout table, turns
// each user event into one operation of the practice sheet, and shows every field the sheet
// reports changed in that field's control. Controls are set only from the sheet, and only the
// user's own edits (textEdited, never textChanged) go back to it, so nothing loops.

#include "sheet/practicesheet.h"
#include "window/layout.h"
#include "window/sharewait.h"

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class Announcer;
class FittingStyle;
class QTimer;
class QValidator;

class frmstava : public QWidget {
    Q_OBJECT

public:
    // wordListFile: the Ord.txt that the words are loaded from and saved to.
    explicit frmstava(QString wordListFile, QWidget* parent = nullptr);

    [[nodiscard]] const PracticeSheet& sheet() const { return sheet_; }

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct RowControls {
        QLineEdit* wordBox = nullptr;
        QPushButton* showAgainButton = nullptr;
        QLineEdit* answerBox = nullptr;
        QPushButton* checkButton = nullptr;
        QLabel* mark = nullptr;
        const QString* markName = nullptr;  // the mark's accessible name while it is empty
        const QString* checkName = nullptr; // "Rätta"'s, likewise
    };

    void createControls();
    // Places and sizes the window, every control and their fonts at scale times the layout's.
    void placeControls(double scale);
    void fitToScreen();
    void connectControls();
    void reflect(int k, SheetField field);
    void showMark(int k);
    // Has a screen reader say the text now, wherever the focus is.
    void announce(const QString& text);
    // Gives each box and button the fitting style where the application's would cut its text;
    // needs the controls polished.
    void fitControlsToStyle();
    void followApplicationStyle();
    // The row of an answer box, 0 for any other object.
    [[nodiscard]] int answerRow(const QObject* box) const;
    void saveWords();
    // Waits, the window drawn and its input held, until ended() or for longest at most;
    // whether it ended.
    bool waitForList(const std::function<bool()>& ended, std::chrono::milliseconds longest);
    // Takes a reading's words: every row but those the teacher typed meanwhile.
    void takeReading(const Modtext::ListWords& read);
    // Looks whether a reading or a save that outlived the window's wait has ended.
    void lookAtLateWork();
    void takeSaveOutcome(const std::vector<FailedSave>& failed, const PracticeSheet::Words& saved,
                         bool late);
    void showMessage(bool warning, const QString& text);
    // "Avsluta" and the window's close: at once, or once a save the window waits for is done.
    void end();
    void endAfterWaiting();
    void setIcon();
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
    FittingStyle* fittingStyle_ = nullptr;      // of the boxes and buttons that need it
    std::vector<QWidget*> controls_;            // in the order of the layout table
    QFont layoutFont_;                          // the window's font at the layout's own size
    double scale_ = 0;                          // of the layout as placed; 0 before it is placed
    bool styleFitted_ = false; // the controls fitted to the style, from the first show on
    qreal fittedRatio_ = 0;    // the screen's ratio of device pixels they were fitted at
    bool screenWatched_ = false;
    QPointer<QWidget> focusWhenLeft_; // the focus when the window was last deactivated
    bool iconRequested_ = false;
    Announcer* announcer_ = nullptr; // made at its first message

    // The list's reading, while it runs past the start; the list counts as read once a
    // reading found it or found none.
    std::shared_ptr<ReadingWork> reading_;
    bool listRead_ = false;
    bool announceReadingOnActivation_ = false;
    std::array<bool, PracticeSheet::kRowCount> typedBeforeRead_{};
    // A save that outlived the window's wait, still held by the share, and its words.
    std::shared_ptr<SaveWork> lateSave_;
    // The last save started, which may still be letting its turn go once it has told its
    // outcome.
    std::shared_ptr<SaveWork> lastSave_;
    PracticeSheet::Words lateSaveWords_;
    QTimer* lateWorkWatch_ = nullptr;
    bool waiting_ = false;      // in waitForList
    bool endRequested_ = false; // during waitForList
};
