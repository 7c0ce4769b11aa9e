#include "window/frmstava.h"

#include "window/layout.h"
#include "window/savereport.h"
#include "window/windowfont.h"
#include "window/windowicon.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QValidator>

#include <optional>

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

QRect pixels(const layout::Control& control) {
    return {control.left / layout::kTwipsPerPixel, control.top / layout::kTwipsPerPixel,
            control.width / layout::kTwipsPerPixel, control.height / layout::kTwipsPerPixel};
}

// Every font that starts with the window costs a font look-up and a glyph cache, so a control
// gets its own only where the layout gives it another size or weight.
std::optional<QFont> ownFont(const layout::Control& control, const QFont& windowFont) {
    if (control.fontSize == 0 && !control.bold) {
        return std::nullopt;
    }
    QFont font = windowFont;
    if (control.fontSize > 0) {
        font.setPointSizeF(control.fontSize);
    }
    font.setBold(control.bold);
    return font;
}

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
    setObjectName(QStringLiteral("frmstava"));
    setWindowTitle(QStringLiteral("Stavlunda"));
    setFixedSize(layout::kClientWidth / layout::kTwipsPerPixel,
                 layout::kClientHeight / layout::kTwipsPerPixel);

    setFont(windowFont());

    createControls();
    connectControls();
    sheet_.SetChangeCallback([this](int k, SheetField field) { Reflect(k, field); });
    sheet_.LoadWords(wordListFile_);
    rows_[0].wordBox->setFocus(Qt::OtherFocusReason);
}

void frmstava::createControls() {
    singleLineValidator_ = new SingleLineValidator(this);
    QHash<QString, QWidget*> byName;
    for (const layout::Control& control : layout::Controls()) {
        QWidget* widget = nullptr;
        switch (control.kind) {
        case layout::Kind::Label: {
            auto* label = new QLabel(control.text, this);
            label->setTextFormat(Qt::PlainText);
            widget = label;
            break;
        }
        case layout::Kind::TextBox: {
            auto* box = new QLineEdit(control.text, this);
            box->setValidator(singleLineValidator_);
            widget = box;
            break;
        }
        case layout::Kind::Button: {
            auto* button = new QPushButton(control.text, this);
            button->setAutoDefault(false);
            widget = button;
            break;
        }
        }
        widget->setObjectName(control.name);
        byName.insert(control.name, widget);
        widget->setGeometry(pixels(control));
        if (const std::optional<QFont> own = ownFont(control, font())) {
            widget->setFont(*own);
        }
        widget->setToolTip(control.toolTip);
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
            rowControls(k).answerBox->installEventFilter(this);
            break;
        case layout::Role::CheckButton:
            rowControls(k).checkButton = qobject_cast<QPushButton*>(widget);
            rowControls(k).checkButton->setEnabled(false);
            break;
        case layout::Role::Mark: {
            auto* mark = qobject_cast<QLabel*>(widget);
            mark->setAutoFillBackground(true);
            QPalette palette = mark->palette();
            palette.setColor(QPalette::All, QPalette::Window, QColor(255, 255, 192));
            mark->setPalette(palette);
            mark->setEnabled(false);
            rowControls(k).mark = mark;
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
    const std::vector<QString>& order = layout::TabOrder();
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(byName.value(order[i - 1]), byName.value(order[i]));
    }
}

void frmstava::connectControls() {
    for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
        const RowControls& row = rowControls(k);
        connect(row.answerBox, &QLineEdit::textEdited, this,
                [this, k](const QString& text) { sheet_.EditAnswer(k, text); });
        connect(row.wordBox, &QLineEdit::textEdited, this,
                [this, k](const QString& text) { sheet_.EditWord(k, text); });
        connect(row.checkButton, &QPushButton::clicked, this, [this, k] { sheet_.CheckRow(k); });
        connect(row.showAgainButton, &QPushButton::clicked, this,
                [this, k] { sheet_.ShowAgain(k); });
    }
    connect(correctCounter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { sheet_.EditCorrectCount(text); });
    connect(errorCounter_, &QLineEdit::textEdited, this,
            [this](const QString& text) { sheet_.EditErrorCount(text); });
    connect(startOverButton_, &QPushButton::clicked, this, [this] { sheet_.StartOver(); });
    connect(newWordsButton_, &QPushButton::clicked, this, [this] { sheet_.UnlockWords(); });
    connect(saveWordsButton_, &QPushButton::clicked, this, &frmstava::SaveWords);
    connect(quitButton_, &QPushButton::clicked, this, &QCoreApplication::quit);
}

bool frmstava::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // The icon's images are decoded when it is set; that waits until the first frame is out.
    if (event->type() == QEvent::Paint && !iconPending_) {
        iconPending_ = true;
        QMetaObject::invokeMethod(this, &frmstava::SetIcon, Qt::QueuedConnection);
    }
    return handled;
}

void frmstava::SetIcon() {
    setWindowIcon(loadWindowIcon());
}

bool frmstava::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        // Coming back to the window, or out of the box's own context menu, is not the box
        // gaining the focus.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            for (int k = 1; k <= PracticeSheet::kRowCount; ++k) {
                if (rowControls(k).answerBox == watched) {
                    sheet_.FocusAnswer(k);
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmstava::Reflect(int k, SheetField field) {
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
        controls.mark->setText(row.mark);
        break;
    case SheetField::CorrectCount:
    case SheetField::ErrorCount:
        break;
    }
}

void frmstava::SaveWords() {
    const std::vector<FailedSave> failed = sheet_.SaveWords(wordListFile_);
    if (!failed.empty()) {
        QMessageBox::warning(this, QStringLiteral("Stavlunda"),
                             SaveFailureMessage(failed, wordListFile_));
    }
}
