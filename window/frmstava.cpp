#include "window/frmstava.h"

#include "window/accessibility.h"
#include "window/fittingstyle.h"
#include "window/fixedsize.h"
#include "window/inputhold.h"
#include "window/layout.h"
#include "window/savereport.h"
#include "window/sharewait.h"
#include "window/windowfont.h"
#include "window/windowicon.h"
#include "wordlist/waits.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyleFactory>
#include <QTimer>
#include <QValidator>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// A line edit keeps a pasted line break in its text while showing it as a space. Every line
// break becomes that space, so that what the user sees is what is compared and saved.
class SingleLineValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*pos*/) const override {
        for (QChar& c : input) {
            if (c == u'\n' || c == u'\r') {
                c = u' ';
            }
        }
        return Acceptable;
    }
};

const QColor kMarkBackground(255, 255, 192);
const QColor kMarkDisabledText(0x6d, 0x6d, 0x6d);

// Every font that starts with the window costs a font look-up and a glyph cache, so a control
// gets its own only where the layout gives it another size or weight. The few such fonts are
// made once each and shared by their controls.
class OwnFonts {
public:
    OwnFonts(const QFont& base, double scale)
        : base_(base)
        , scale_(scale) {}

    // nullptr for a control in the window's font.
    const QFont* of(const layout::Control& control) {
        if (control.fontSize == 0 && !control.bold) {
            return nullptr;
        }
        const auto same = [&control](const Made& made) {
            return made.size == control.fontSize && made.bold == control.bold;
        };
        auto found = std::find_if(made_.begin(), made_.end(), same);
        if (found == made_.end()) {
            QFont font = base_;
            if (control.fontSize > 0) {
                font.setPointSizeF(control.fontSize * scale_);
            }
            font.setBold(control.bold);
            found = made_.insert(made_.end(), {control.fontSize, control.bold, font});
        }
        return &found->font;
    }

private:
    struct Made {
        double size;
        bool bold;
        QFont font;
    };

    QFont base_; // the window's font at the scale
    double scale_;
    std::vector<Made> made_;
};

// Qt 6.8 sends a control's new name with the change, and a screen reader speaks the change of
// the focused control's name: the mark on "Rätta" is heard then, and an announcement would make
// it heard twice. Qt 6.4 sends the control instead of the text, which Orca cannot speak.
// (Debian ships those two; the Qt releases between them are not tried.)
constexpr bool kNameChangeIsSpoken = QT_VERSION >= QT_VERSION_CHECK(6, 8, 0);

void setTextKeepingCursor(QLineEdit* box, const QString& text) {
    if (box->text() != text) {
        const int cursor = box->cursorPosition();
        box->setText(text);
        box->setCursorPosition(cursor);
    }
}

} // namespace

frmstava::frmstava(QString wordListFile, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , wordListFile_(std::move(wordListFile)) {
    // First of all: Qt keeps the interface it first makes for an object, and Qt 6.8 makes the
    // window's while it is set up where a screen reader runs already. Made by Qt's own factory,
    // the window would be a bare pane to the screen reader, which then reads no title.
    installAccessibility();
    setObjectName(QStringLiteral("frmstava"));
    setWindowTitle(QStringLiteral("Stavlunda"));

    // Set before the controls exist, so that placing them at the layout's own size finds the
    // window's font in place already and has no font to hand down to them.
    setFont(windowFont());
    layoutFont_ = font();
    createControls();
    refuseMaximize(this);
    fitToScreen();
    connectControls();
    sheet_.SetChangeCallback([this](int k, SheetField field) { reflect(k, field); });
    // Before the window shows there is nothing to draw yet, so a plain wait. A reading the share
    // holds longer goes on: its words come when it ends, and until then a save waits for it.
    reading_ = startReading(wordListFile_);
    if (reading_->waitFor(profile::waits::kReadBound + kPastTheBound)) {
        const std::shared_ptr<ReadingWork> reading = std::exchange(reading_, nullptr);
        takeReading(reading->take());
    } else {
        sheet_.SetWords(Modtext::MissingWords());
        announceReadingOnActivation_ = true;
        lookAtLateWork();
    }
    rows_[0].wordBox->setFocus(Qt::OtherFocusReason);
}

void frmstava::createControls() {
    singleLineValidator_ = new SingleLineValidator(this);
    // The window's palette, which every mark would inherit, made once for all twenty.
    QPalette markPalette = palette();
    markPalette.setColor(QPalette::All, QPalette::Window, kMarkBackground);
    // The marks are drawn disabled, but the palette's disabled grey (#BEBEBE in Fusion) is hard
    // to read on the pale yellow; this one reaches 5.0:1 on it under any palette, light or dark.
    markPalette.setColor(QPalette::Disabled, QPalette::WindowText, kMarkDisabledText);
    for (const layout::Control& control : layout::Controls()) {
        QWidget* widget = nullptr;
        switch (layout::kindOf(control.role)) {
        case layout::Kind::Label: {
            auto* label = new QLabel(control.text, this);
            label->setTextFormat(Qt::PlainText);
            widget = label;
            break;
        }
        case layout::Kind::TextBox: {
            auto* box = new QLineEdit(control.text, this);
            box->setValidator(singleLineValidator_);
            box->installEventFilter(this); // the focus rule (eventFilter)
            if (box->text().isEmpty()) {
                // A line edit made without text reports its cursor for the first time when it
                // first takes the focus, as a move that comes before the focus itself; Orca then
                // takes the box as focused already and never announces it ("Svar 1, text").
                // Reported here, the cursor has not moved when the box takes the focus.
                box->setCursorPosition(0);
            }
            widget = box;
            break;
        }
        case layout::Kind::Button: {
            // Not auto-default, as in any window that is not a dialog; Enter clicks it all the
            // same (keyPressEvent), as pupils used to that press it.
            widget = new QPushButton(control.text, this);
            break;
        }
        }
        widget->setObjectName(control.name);
        controls_.push_back(widget);
        if (!control.toolTip.isEmpty()) {
            widget->setToolTip(control.toolTip); // each call sends an event, even with no text
        }
        widget->setAccessibleName(control.accessibleName);

        const int k = control.row;
        switch (control.role) {
        case layout::Role::WordBox:
            rowControls(k).wordBox = qobject_cast<QLineEdit*>(widget);
            rowControls(k).wordBox->setReadOnly(true);
            break;
        case layout::Role::ShowAgainButton:
            rowControls(k).showAgainButton = qobject_cast<QPushButton*>(widget);
            break;
        case layout::Role::AnswerBox:
            rowControls(k).answerBox = qobject_cast<QLineEdit*>(widget);
            // An on-screen keyboard must not give the spelling away.
            rowControls(k).answerBox->setInputMethodHints(
                Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhSensitiveData);
            break;
        case layout::Role::CheckButton:
            rowControls(k).checkButton = qobject_cast<QPushButton*>(widget);
            rowControls(k).checkButton->setEnabled(false);
            rowControls(k).checkName = &control.accessibleName;
            break;
        case layout::Role::Mark: {
            auto* mark = qobject_cast<QLabel*>(widget);
            mark->setAutoFillBackground(true);
            mark->setPalette(markPalette);
            mark->setEnabled(false);
            rowControls(k).mark = mark;
            rowControls(k).markName = &control.accessibleName;
            break;
        }
        case layout::Role::StartOverButton:
            startOverButton_ = qobject_cast<QPushButton*>(widget);
            break;
        case layout::Role::NewWordsButton:
            newWordsButton_ = qobject_cast<QPushButton*>(widget);
            break;
        case layout::Role::SaveWordsButton:
            saveWordsButton_ = qobject_cast<QPushButton*>(widget);
            break;
        case layout::Role::CorrectCounter:
            correctCounter_ = qobject_cast<QLineEdit*>(widget);
            break;
        case layout::Role::ErrorCounter:
            errorCounter_ = qobject_cast<QLineEdit*>(widget);
            break;
        case layout::Role::QuitButton:
            quitButton_ = qobject_cast<QPushButton*>(widget);
            break;
        case layout::Role::Heading:
        case layout::Role::CounterCaption:
            break;
        }
    }

    // Qt 6.4 has only the two-widget setTabOrder, so the chain is set link by link.
    const std::vector<std::size_t>& order = layout::TabOrder();
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(controls_[order[i - 1]], controls_[order[i]]);
    }
}

void frmstava::placeControls(double scale) {
    scale_ = scale;
    setFixedSize(layout::clientSizeInPixels(scale));
    QFont scaledFont = layoutFont_;
    scaledFont.setPointSizeF(layoutFont_.pointSizeF() * scale);
    if (scaledFont != font()) {
        setFont(scaledFont); // handed down to every control, each told of the change
    }
    OwnFonts ownFonts(scaledFont, scale);
    const std::vector<layout::Control>& table = layout::Controls();
    for (std::size_t i = 0; i < table.size(); ++i) {
        controls_[i]->setGeometry(layout::pixels(table[i], scale));
        if (const QFont* own = ownFonts.of(table[i])) {
            controls_[i]->setFont(*own);
        }
    }
    if (styleFitted_) {
        fitControlsToStyle();
    }
}

// The layout is drawn at its full size where the screen's available area has room for it, and
// scaled down as a whole, fonts included, until the window and its frame fit where it has not
// (150 % on a 1366 × 768 screen, say). The frame is known only once the window is shown.
void frmstava::fitToScreen() {
    const QScreen* screen = this->screen();
    // Only a normal window: one that a compositor maximises, until that is refused, has
    // another frame.
    if (screen == nullptr ||
        (windowHandle() != nullptr &&
         (windowHandle()->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0)) {
        return;
    }
    const QSize room = roomForWindow(*screen, windowHandle());
    const QSize full = layout::clientSizeInPixels();
    const double scale = std::min({1.0, static_cast<double>(room.width()) / full.width(),
                                   static_cast<double>(room.height()) / full.height()});
    if (std::abs(scale - scale_) > 1e-6) {
        placeControls(scale);
    } else if (styleFitted_ && devicePixelRatioF() != fittedRatio_) {
        // A screen of another ratio draws the glyphs otherwise (unhinted, scaled up), and a
        // control whose text fitted may now be cut.
        fitControlsToStyle();
    }
}

void frmstava::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!screenWatched_ && windowHandle() != nullptr) {
        screenWatched_ = true;
        connect(windowHandle(), &QWindow::screenChanged, this, &frmstava::fitToScreen);
    }
    fitToScreen();
    if (!styleFitted_) {      // the first show
        fitControlsToStyle(); // the controls are polished now
        // Every widget posts itself a request to be polished when it is made. Showing the window
        // has polished it and all its controls, so their requests would each be delivered only
        // to find the widget polished already. This is the program's only window at its first
        // show, so all of them go in one walk of the queue (one walk per control costs more).
        QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
    }
}

// A window manager frames the window after it is shown, and moves it by the frame.
void frmstava::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    fitToScreen();
}

// Every connection of the window, made at start.
void frmstava::connectControls() {
    for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
        const RowControls& row = rowControls(k);
        connect(row.wordBox, &QLineEdit::textEdited, this, [this, k](const QString& text) {
            sheet_.EditWord(k, text);
            if (!listRead_ && sheet_.Row(k).word == text) {
                typedBeforeRead_[static_cast<std::size_t>(k - 1)] = true;
            }
        });
        connect(row.answerBox, &QLineEdit::textEdited, this,
                [this, k](const QString& text) { sheet_.EditAnswer(k, text); });
        connect(row.checkButton, &QPushButton::clicked, this, [this, k] { sheet_.CheckRow(k); });
        connect(row.showAgainButton, &QPushButton::clicked, this, [this, k] {
            sheet_.ShowAgain(k);
            // The word appears beside the button that keeps the focus: it is said.
            if (sheet_.Row(k).wordShown) {
                announce(sheet_.Row(k).word);
            }
        });
    }
    connect(correctCounter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { sheet_.EditCorrectCount(text); });
    connect(errorCounter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { sheet_.EditErrorCount(text); });
    // What these change is drawn all over the sheet, where a screen reader looks at one
    // control: it is told in words.
    connect(startOverButton_, &QPushButton::clicked, this, [this] {
        sheet_.StartOver();
        announce(QStringLiteral("Bladet är tömt: alla ord visas igen, och svaren och "
                                "markeringarna är borta."));
    });
    connect(newWordsButton_, &QPushButton::clicked, this, [this] {
        sheet_.UnlockWords();
        announce(QStringLiteral("Orden kan skrivas om nu. Tryck på ”Spara ord” när de nya "
                                "orden är skrivna."));
    });
    connect(saveWordsButton_, &QPushButton::clicked, this, &frmstava::saveWords);
    connect(quitButton_, &QPushButton::clicked, this, &frmstava::end);
}

bool frmstava::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The icon's images are decoded when it is set; that waits until the first frame is out.
    // By then a title bar that Qt draws itself (on Wayland) is made, and the window is fitted
    // again with it.
    if (event->type() == QEvent::Paint && !iconRequested_) {
        iconRequested_ = true;
        QMetaObject::invokeMethod(this, &frmstava::setIcon, Qt::QueuedConnection);
        QMetaObject::invokeMethod(this, &frmstava::fitToScreen, Qt::QueuedConnection);
    }
    return handled;
}

void frmstava::setIcon() {
    setWindowIcon(loadWindowIcon());
}

void frmstava::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        focusWhenLeft_ = focusWidget();
    } else if (event->type() == QEvent::ActivationChange && announceReadingOnActivation_) {
        // Said once the window has the focus, where a screen reader listens to it.
        announceReadingOnActivation_ = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (reading_ != nullptr) {
                    announce(QStringLiteral("Ordlistan läses fortfarande in. Orden visas när "
                                            "den är inläst."));
                }
            },
            Qt::QueuedConnection);
    } else if (event->type() == QEvent::StyleChange && styleFitted_) {
        followApplicationStyle();
    }
    QWidget::changeEvent(event);
}

// The boxes and buttons draw in the application's style, and in the fitting style only where
// that would cut their text: Fusion cuts none, Adwaita most. Controls of one kind, size and font
// in the layout fit alike, so each such group is measured once, on its first control.
void frmstava::fitControlsToStyle() {
    styleFitted_ = true;
    fittedRatio_ = devicePixelRatioF();
    const QStyle* application = QApplication::style();
    struct Group {
        const layout::Control* first;
        bool cuts;
    };
    std::vector<Group> groups;
    const std::vector<layout::Control>& table = layout::Controls();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const layout::Control& control = table[i];
        if (layout::kindOf(control.role) == layout::Kind::Label) {
            continue;
        }
        auto group = std::find_if(groups.begin(), groups.end(), [&control](const Group& other) {
            const layout::Control& first = *other.first;
            return layout::kindOf(first.role) == layout::kindOf(control.role) &&
                   first.width == control.width && first.height == control.height &&
                   first.fontSize == control.fontSize && first.bold == control.bold;
        });
        if (group == groups.end()) {
            groups.push_back({&control, FittingStyle::cutsText(*application, *controls_[i])});
            group = std::prev(groups.end());
        }
        QWidget* widget = controls_[i];
        if (group->cuts && widget->style() != fittingStyle_) {
            if (fittingStyle_ == nullptr) {
                fittingStyle_ = new FittingStyle(QStyleFactory::create(application->name()));
                fittingStyle_->setParent(this);
            }
            widget->setStyle(fittingStyle_);
        } else if (!group->cuts && widget->style() == fittingStyle_) {
            widget->setStyle(nullptr);
        }
    }
}

// The boxes and buttons on the fitting style do not follow a change of the application's
// style by themselves: they are given the new one, and fitted to it afresh.
void frmstava::followApplicationStyle() {
    if (fittingStyle_ != nullptr &&
        fittingStyle_->baseStyle()->name() != QApplication::style()->name()) {
        for (QWidget* control : controls_) {
            if (control->style() == fittingStyle_) {
                control->setStyle(nullptr);
            }
        }
        delete fittingStyle_;
        fittingStyle_ = nullptr;
    }
    fitControlsToStyle();
}

int frmstava::answerRow(const QObject* box) const {
    for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
        if (rows_[static_cast<std::size_t>(k - 1)].answerBox == box) {
            return k;
        }
    }
    return 0;
}

void frmstava::keyPressEvent(QKeyEvent* event) {
    // Enter or keypad Enter on a focused button clicks it, as Space does; a key held down
    // clicks once. A button that is not the default leaves Enter to its window, and so do the
    // boxes, in which it does nothing.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button != nullptr && enter && modifiers == Qt::NoModifier) {
        if (!event->isAutoRepeat()) {
            button->click();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

// Every box of the window is watched here.
bool frmstava::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason) {
            // QLineEdit selects its whole text when a Tab or a shortcut brings the focus, as
            // Windows dialogs do; the boxes of a Visual Basic form, which this window's pupils
            // know, keep the cursor where it was. A screen reader otherwise says "markerad"
            // after every word as the pupil tabs through the list, "Text avmarkerad" on leaving
            // each box, and on a busy computer that instead of the word a Ctrl+Left moves
            // over. For any other reason QLineEdit keeps the cursor, so the box is given one.
            QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(watched, &plain);
            return true;
        }
        // Coming back to the window into the box that had the focus when it was left, or out
        // of the box's own context menu, is not the box gaining the focus. Without a window
        // manager, a click into another box of an inactive window comes with the same reason
        // as a return, so the reason alone does not tell them apart.
        const bool returned = reason == Qt::PopupFocusReason ||
                              (reason == Qt::ActiveWindowFocusReason && watched == focusWhenLeft_);
        if (!returned) {
            sheet_.FocusAnswer(answerRow(watched)); // nothing for a box that is not an answer
        }
    } else if (event->type() == QEvent::Drop && answerRow(watched) != 0 &&
               static_cast<QDropEvent*>(event)->mimeData()->hasText()) {
        // A drop is typing into the box: the box takes the focus, and so hides the word, before
        // the text arrives. A drag from another program leaves this window inactive, where
        // taking the focus sends no focus-in until the window is activated, so the word is
        // hidden here too.
        auto* box = static_cast<QWidget*>(watched);
        activateWindow();
        box->setFocus(Qt::MouseFocusReason);
        sheet_.FocusAnswer(answerRow(watched));
    }
    return QWidget::eventFilter(watched, event);
}

void frmstava::reflect(int k, SheetField field) {
    if (k == 0) {
        if (field == SheetField::CorrectCount) {
            setTextKeepingCursor(correctCounter_, sheet_.correctCount());
        } else if (field == SheetField::ErrorCount) {
            setTextKeepingCursor(errorCounter_, sheet_.errorCount());
        }
        return;
    }
    const PracticeRow& row = sheet_.Row(k);
    RowControls& controls = rowControls(k);
    switch (field) {
    case SheetField::Word:
        setTextKeepingCursor(controls.wordBox, row.word);
        break;
    case SheetField::WordShown:
        controls.wordBox->setVisible(row.wordShown);
        break;
    case SheetField::WordLocked:
        controls.wordBox->setReadOnly(row.wordLocked);
        break;
    case SheetField::Answer:
        setTextKeepingCursor(controls.answerBox, row.answer);
        break;
    case SheetField::CheckEnabled:
        controls.checkButton->setEnabled(row.checkEnabled);
        break;
    case SheetField::Mark:
        showMark(k);
        break;
    case SheetField::CorrectCount:
    case SheetField::ErrorCount:
        break;
    }
}

void frmstava::showMark(int k) {
    RowControls& controls = rowControls(k);
    const QString& mark = sheet_.Row(k).mark;
    controls.mark->setText(mark);
    // A label's accessible name stands in for its text, and Qt tells assistive technology
    // nothing when a label's text changes. So the name carries the mark beside its row, and
    // setting it sends the change. The row's "Rätta", which has the focus after a check,
    // carries it in its name too: a screen reader says a focused control's new name (or, where
    // Qt cannot send it, the announcement), gives it when asked where the focus is, and shows
    // it on a braille display, where a description is never shown (and spoken only where the
    // name does not hold it, as "Rätta" holds "rätt").
    const auto withMark = [&mark](const QString* name) {
        return mark.isEmpty() ? *name : *name + QStringLiteral(": ") + mark;
    };
    controls.mark->setAccessibleName(withMark(controls.markName));
    controls.checkButton->setAccessibleName(withMark(controls.checkName));
    if (!mark.isEmpty() && !kNameChangeIsSpoken) {
        announce(withMark(controls.checkName));
    }
}

void frmstava::announce(const QString& text) {
    if (announcer_ == nullptr) {
        announcer_ = new Announcer(this); // made at the first message: a start does without
    }
    announcer_->say(text);
}

namespace {

QString listLine(const QString& wordListFile) {
    return QStringLiteral("\n\nOrdlistan: ") + QDir::toNativeSeparators(wordListFile);
}

} // namespace

void frmstava::saveWords() {
    // A screen reader may press "Spara ord" while the window waits, which takes no input
    // otherwise.
    if (waiting_) {
        return;
    }
    if (lateSave_ != nullptr) {
        showMessage(false, QStringLiteral("Det förra sparandet väntar fortfarande på servern där "
                                          "ordlistan ligger. Stavlunda säger till när det är "
                                          "klart.") +
                               listLine(wordListFile_));
        return;
    }
    // Words the sheet never read must not be written over the list: a save waits for the
    // reading, or reads the list again where the start could not.
    if (!listRead_) {
        if (reading_ == nullptr) {
            reading_ = startReading(wordListFile_);
        }
        const std::shared_ptr<ReadingWork> reading = reading_;
        if (waitForList([&reading] { return reading->ended(); }, profile::waits::kSaveBound)) {
            reading_.reset();
            takeReading(reading->take());
        }
        lookAtLateWork();
        if (endRequested_) {
            endAfterWaiting();
            return;
        }
        if (!listRead_) {
            showMessage(true,
                        (reading_ != nullptr
                             ? QStringLiteral("Orden sparades inte: ordlistan har inte lästs in "
                                              "än, och orden i den skulle då skrivas över. "
                                              "Försök igen om en stund.")
                             : QStringLiteral("Orden sparades inte: ordlistan kunde inte läsas "
                                              "in, och orden i den skulle då skrivas över.")) +
                            listLine(wordListFile_));
            return;
        }
    }

    // The last save has told its outcome but may still hold its turn, which a share lets go
    // of a moment later: this one waits for that, as for any other save's turn.
    if (lastSave_ != nullptr) {
        const std::shared_ptr<SaveWork> last = lastSave_;
        const bool letGo =
            last->waitForThreadEnd(profile::waits::kPause) ||
            waitForList([&last] { return last->threadEnded(); }, profile::waits::kSaveBound);
        if (endRequested_) {
            endAfterWaiting();
            return;
        }
        if (!letGo) {
            showMessage(true, QStringLiteral("Orden sparades inte: servern där ordlistan ligger "
                                             "har inte svarat på det förra sparandet än. Försök "
                                             "igen om en stund.") +
                                  listLine(wordListFile_));
            return;
        }
        lastSave_.reset();
    }

    const PracticeSheet::Words words = sheet_.WordsToSave();
    const std::shared_ptr<SaveWork> save = startSave(wordListFile_, words);
    lastSave_ = save;
    // Most saves are done within a pause; only a longer one waits with the window drawn.
    const bool ended =
        save->waitFor(profile::waits::kPause) ||
        waitForList([&save] { return save->ended(); }, profile::waits::kSaveBound + kPastTheBound);
    if (endRequested_) {
        endAfterWaiting();
        return;
    }
    if (ended) {
        takeSaveOutcome(save->take(), words, false);
        return;
    }
    // The share holds one call of the save: it changes nothing more once that call returns,
    // unless that call was the rename itself. Either way, the window tells when it knows.
    lateSave_ = save;
    lateSaveWords_ = words;
    lookAtLateWork();
    showMessage(false, QStringLiteral("Orden är inte sparade än: servern där ordlistan ligger har "
                                      "inte svarat. Sparandet väntar på servern, och Stavlunda "
                                      "säger till när det är klart.") +
                           listLine(wordListFile_));
}

bool frmstava::waitForList(const std::function<bool()>& ended, std::chrono::milliseconds longest) {
    if (ended()) {
        return true;
    }
    waiting_ = true;
    // Every control's input waits, "Avsluta" aside, which ends the program once the wait is
    // over; a screen reader's own commands go on working meanwhile.
    const InputHold hold(controls_, quitButton_);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QDeadlineTimer deadline(longest);
    bool done = false;
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        done = ended();
        if (done || deadline.hasExpired()) {
            loop.quit();
        }
    });
    poll.start(profile::waits::kPause);
    loop.exec();
    QGuiApplication::restoreOverrideCursor();
    waiting_ = false;
    return done;
}

void frmstava::takeReading(const Modtext::ListWords& read) {
    PracticeSheet::Words words = read.words;
    for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
        const auto row = static_cast<std::size_t>(k - 1);
        if (typedBeforeRead_[row]) {
            words[row] = sheet_.Row(k).word;
        }
    }
    sheet_.SetWords(words);
    listRead_ = read.outcome != profile::ListReading::Outcome::Unreadable;
}

void frmstava::lookAtLateWork() {
    if (lateWorkWatch_ == nullptr) {
        lateWorkWatch_ = new QTimer(this);
        lateWorkWatch_->setInterval(std::chrono::milliseconds(100));
        connect(lateWorkWatch_, &QTimer::timeout, this, &frmstava::lookAtLateWork);
    }
    // Its outcome waits while the window waits for the list itself, or while a message shows.
    if (!waiting_ && QApplication::activeModalWidget() == nullptr) {
        if (reading_ != nullptr && reading_->ended()) {
            const std::shared_ptr<ReadingWork> reading = std::exchange(reading_, nullptr);
            takeReading(reading->take());
            announce(listRead_ ? QStringLiteral("Ordlistan är inläst.")
                               : QStringLiteral("Ordlistan kunde inte läsas in."));
        }
        if (lateSave_ != nullptr && lateSave_->ended()) {
            const std::shared_ptr<SaveWork> save = std::exchange(lateSave_, nullptr);
            takeSaveOutcome(save->take(), lateSaveWords_, true);
        }
    }
    if (reading_ != nullptr || lateSave_ != nullptr) {
        // The pointer shows that the list is still being read or saved.
        setCursor(Qt::BusyCursor);
        lateWorkWatch_->start();
    } else {
        unsetCursor();
        lateWorkWatch_->stop();
    }
}

void frmstava::takeSaveOutcome(const std::vector<FailedSave>& failed,
                               const PracticeSheet::Words& saved, bool late) {
    if (!failed.empty()) {
        sheet_.WordsSaved(failed);
        showMessage(true, saveFailureMessage(failed, wordListFile_));
        return;
    }
    // The teacher may have gone on editing while a late save waited: those words are not the
    // saved ones, so they stay open.
    const bool unchanged = sheet_.WordsToSave() == saved;
    if (unchanged) {
        sheet_.WordsSaved(failed);
    }
    if (!late) {
        announce(QStringLiteral("Orden är sparade."));
    } else {
        showMessage(false, (unchanged ? QStringLiteral("Orden är sparade nu.")
                                      : QStringLiteral("Orden är sparade nu, så som de var när "
                                                       "du tryckte på ”Spara ord”. Det du har "
                                                       "ändrat sedan dess är inte sparat.")) +
                               listLine(wordListFile_));
    }
}

void frmstava::showMessage(bool warning, const QString& text) {
    if (warning) {
        QMessageBox::warning(this, QStringLiteral("Stavlunda"), text);
    } else {
        QMessageBox::information(this, QStringLiteral("Stavlunda"), text);
    }
}

void frmstava::end() {
    if (waiting_) {
        endRequested_ = true;
    } else {
        QCoreApplication::quit();
    }
}

void frmstava::endAfterWaiting() {
    close(); // the window goes at once, also where no event loop runs to quit
    QCoreApplication::quit();
}

void frmstava::closeEvent(QCloseEvent* event) {
    if (waiting_) {
        endRequested_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
