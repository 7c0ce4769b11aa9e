#include "window/accessibility.h"

#include "window/inputhold.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QValidator>

#include <algorithm>

namespace {

constexpr int kCursorRectLead = 5;

struct Segment {
    int start;
    int end;
};

enum class CharClass { Word, Space, Other };

CharClass classOf(QChar c) {
    if (c.isLetterOrNumber() || c.isMark() || c == u'_') {
        return CharClass::Word;
    }
    return c.isSpace() ? CharClass::Space : CharClass::Other;
}

// The unit of the boundary type that holds offset, in a text of one line: a character, a run
// of letters and digits, a run of spaces or one other character for words, and the whole text
// for everything larger. At the end of the text, a word, a line or a sentence is the last one,
// and a character is the empty text there. Needs 0 <= offset <= text.size().
Segment segmentAt(const QString& text, int offset, QAccessible::TextBoundaryType type) {
    const auto size = static_cast<int>(text.size());
    switch (type) {
    case QAccessible::CharBoundary:
        return {offset, offset < size ? offset + 1 : size};
    case QAccessible::WordBoundary: {
        if (size == 0) {
            return {0, 0};
        }
        const int at = offset < size ? offset : size - 1;
        const CharClass kind = classOf(text[at]);
        if (kind == CharClass::Other) {
            return {at, at + 1};
        }
        int start = at;
        while (start > 0 && classOf(text[start - 1]) == kind) {
            --start;
        }
        int end = at + 1;
        while (end < size && classOf(text[end]) == kind) {
            ++end;
        }
        return {start, end};
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary:
    case QAccessible::NoBoundary:
        break;
    }
    return {0, size};
}

// Qt gives an accessible interface's rectangle in device-independent pixels, as the window's
// layout is made, but AT-SPI's clients take it in the screen's own: at a scale of 1.25 a
// magnifier would show, and a click by position would hit, a control nearer the screen's top
// left corner. Scaled about the screen's corner, as Qt maps the window itself.
struct ScreenScale {
    QPoint corner; // of the screen, where both kinds of pixel meet
    qreal scale;

    explicit ScreenScale(const QWidget* widget)
        : corner(widget->screen() != nullptr ? widget->screen()->geometry().topLeft() : QPoint())
        , scale(widget->devicePixelRatioF()) {}
};

QRect onScreen(const QWidget* widget, const QRect& rect) {
    if (rect.isNull()) {
        return rect;
    }
    const ScreenScale screen(widget);
    return {screen.corner + (rect.topLeft() - screen.corner) * screen.scale,
            rect.size() * screen.scale};
}

QPoint fromScreen(const QWidget* widget, const QPoint& point) {
    const ScreenScale screen(widget);
    return screen.corner + (point - screen.corner) / screen.scale;
}

// Every interface of the program's own is placed where its widget is drawn.
class PlacedAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    [[nodiscard]] QRect rect() const override {
        return onScreen(widget(), QAccessibleWidget::rect());
    }
};

class ButtonAccessible : public PlacedAccessible {
public:
    explicit ButtonAccessible(QPushButton* button)
        : PlacedAccessible(button, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    [[nodiscard]] QString text(QAccessible::Text type) const override {
        QString text = PlacedAccessible::text(type);
        if (type == QAccessible::Name && text.isEmpty()) {
            text = QString(button()->text()).remove(u'&'); // a message box's own buttons
        }
        return text;
    }

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = PlacedAccessible::state();
        state.pressed = button()->isDown();
        state.defaultButton = button()->isDefault();
        return state;
    }

    [[nodiscard]] QStringList actionNames() const override {
        QStringList names = PlacedAccessible::actionNames();
        if (button()->isEnabled()) {
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString& actionName) override {
        if (actionName != pressAction()) {
            PlacedAccessible::doAction(actionName);
        } else if (button()->isEnabled() && !InputHold::holds(button())) {
            button()->animateClick();
        }
    }

private:
    [[nodiscard]] QPushButton* button() const { return static_cast<QPushButton*>(widget()); }
};

class LabelAccessible : public PlacedAccessible {
public:
    explicit LabelAccessible(QLabel* label)
        : PlacedAccessible(label, QAccessible::StaticText) {}

    [[nodiscard]] QAccessible::Role role() const override {
        return label()->pixmap().isNull() ? QAccessible::StaticText : QAccessible::Graphic;
    }

    [[nodiscard]] QString text(QAccessible::Text type) const override {
        QString text = PlacedAccessible::text(type);
        if (type == QAccessible::Name && text.isEmpty()) {
            // A message box's text, which may be rich text.
            text =
                label()->textFormat() == Qt::PlainText || (label()->textFormat() == Qt::AutoText &&
                                                           !Qt::mightBeRichText(label()->text()))
                    ? label()->text()
                    : QTextDocumentFragment::fromHtml(label()->text()).toPlainText();
        }
        return text;
    }

private:
    [[nodiscard]] QLabel* label() const { return static_cast<QLabel*>(widget()); }
};

class LineEditAccessible : public PlacedAccessible,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* box)
        : PlacedAccessible(box, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    [[nodiscard]] QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Value && box()->echoMode() == QLineEdit::Normal &&
            !box()->text().isEmpty()) {
            return box()->text();
        }
        return QAccessibleWidget::text(type);
    }

    void setText(QAccessible::Text type, const QString& text) override {
        if (type != QAccessible::Value) {
            QAccessibleWidget::setText(type, text);
            return;
        }
        if (InputHold::holds(box())) {
            return;
        }
        QString accepted = text;
        int position = 0;
        if (box()->validator() == nullptr ||
            box()->validator()->validate(accepted, position) == QValidator::Acceptable) {
            box()->setText(accepted);
        }
    }

    [[nodiscard]] QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.readOnly = box()->isReadOnly();
        state.passwordEdit = box()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    // QAccessibleTextInterface

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && box()->hasSelectedText()) {
            *startOffset = box()->selectionStart();
            *endOffset = box()->selectionEnd();
        }
    }

    [[nodiscard]] int selectionCount() const override { return box()->hasSelectedText() ? 1 : 0; }

    void addSelection(int startOffset, int endOffset) override {
        setSelection(0, startOffset, endOffset);
    }

    void removeSelection(int selectionIndex) override {
        if (selectionIndex == 0) {
            box()->deselect();
        }
    }

    void setSelection(int selectionIndex, int startOffset, int endOffset) override {
        if (selectionIndex == 0) {
            box()->setSelection(startOffset, endOffset - startOffset);
        }
    }

    [[nodiscard]] int cursorPosition() const override { return box()->cursorPosition(); }

    void setCursorPosition(int position) override { box()->setCursorPosition(position); }

    [[nodiscard]] QString text(int startOffset, int endOffset) const override {
        const QString all = shownText();
        startOffset = std::max(startOffset, 0);
        endOffset = endOffset < 0 ? static_cast<int>(all.size()) : endOffset;
        if (startOffset >= endOffset) {
            return {};
        }
        return all.mid(startOffset, endOffset - startOffset);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override {
        const QString all = shownText();
        if (!inRange(all, offset, startOffset, endOffset)) {
            return {};
        }
        const Segment at = segmentAt(all, offset, type);
        const Segment before = at.start > 0 ? segmentAt(all, at.start - 1, type) : Segment{0, 0};
        return answer(all, before, startOffset, endOffset);
    }

    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override {
        const QString all = shownText();
        if (!inRange(all, offset, startOffset, endOffset)) {
            return {};
        }
        const auto size = static_cast<int>(all.size());
        const Segment at = segmentAt(all, offset, type);
        const Segment after = at.end < size ? segmentAt(all, at.end, type) : Segment{size, size};
        return answer(all, after, startOffset, endOffset);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override {
        const QString all = shownText();
        if (!inRange(all, offset, startOffset, endOffset)) {
            return {};
        }
        return answer(all, segmentAt(all, offset, type), startOffset, endOffset);
    }

    [[nodiscard]] int characterCount() const override {
        return static_cast<int>(shownText().size());
    }

    [[nodiscard]] QRect characterRect(int offset) const override {
        const QString all = shownText();
        if (offset < 0 || offset >= all.size()) {
            return {};
        }
        // From where the cursor is drawn, by the advances of the text between. The line edit's
        // cursor rectangle starts kCursorRectLead pixels before the cursor itself.
        const QFontMetrics metrics(box()->font());
        const QRect cursor = box()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        const int x = cursor.x() + kCursorRectLead + metrics.horizontalAdvance(all.left(offset)) -
                      metrics.horizontalAdvance(all.left(box()->cursorPosition()));
        const QRect rect(x, cursor.y(), metrics.horizontalAdvance(all.mid(offset, 1)),
                         cursor.height());
        return onScreen(box(), {box()->mapToGlobal(rect.topLeft()), rect.size()});
    }

    [[nodiscard]] int offsetAtPoint(const QPoint& point) const override {
        return box()->cursorPositionAt(box()->mapFromGlobal(fromScreen(box(), point)));
    }

    void scrollToSubstring(int startIndex, int endIndex) override {
        box()->setCursorPosition(endIndex);
        box()->setCursorPosition(startIndex);
    }

    // A line edit has no attributes of its own: one run, the whole text, so that a screen
    // reader that splits a text by its runs reads every letter.
    QString attributes(int /*offset*/, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

    // QAccessibleEditableTextInterface

    void deleteText(int startOffset, int endOffset) override {
        if (!InputHold::holds(box())) {
            box()->setText(box()->text().remove(startOffset, endOffset - startOffset));
        }
    }

    void insertText(int offset, const QString& text) override {
        if (!InputHold::holds(box())) {
            box()->setText(box()->text().insert(offset, text));
        }
    }

    void replaceText(int startOffset, int endOffset, const QString& text) override {
        if (!InputHold::holds(box())) {
            box()->setText(box()->text().replace(startOffset, endOffset - startOffset, text));
        }
    }

private:
    [[nodiscard]] QLineEdit* box() const { return static_cast<QLineEdit*>(widget()); }

    // A password's characters are not read out.
    [[nodiscard]] QString shownText() const {
        return box()->echoMode() == QLineEdit::Normal ? box()->text() : QString();
    }

    static bool inRange(const QString& all, int offset, int* startOffset, int* endOffset) {
        if (offset < 0 || offset > all.size()) {
            *startOffset = *endOffset = -1;
            return false;
        }
        return true;
    }

    static QString answer(const QString& all, Segment segment, int* startOffset, int* endOffset) {
        *startOffset = segment.start;
        *endOffset = segment.end;
        return all.mid(segment.start, segment.end - segment.start);
    }
};

QAccessibleInterface* accessibleFor(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("QLineEdit")) {
        return new LineEditAccessible(static_cast<QLineEdit*>(widget));
    }
    if (className == QLatin1String("QPushButton")) {
        return new ButtonAccessible(static_cast<QPushButton*>(widget));
    }
    if (className == QLatin1String("QLabel")) {
        return new LabelAccessible(static_cast<QLabel*>(widget));
    }
    if (className == QLatin1String("Announcer")) {
        return new PlacedAccessible(widget, QAccessible::StatusBar);
    }
    if (className == QLatin1String("AnnouncerMessage")) {
        return new PlacedAccessible(widget, QAccessible::Notification);
    }
    // The window, and any widget of a class Qt has no interface for: as Qt's own, placed. A
    // window is a frame, whose title a screen reader reads out.
    if (className == QLatin1String("QWidget")) {
        return widget->isWindow() ? new PlacedAccessible(widget, QAccessible::Window)
                                  : new PlacedAccessible(widget);
    }
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    (void)installed;
}

Announcer::Announcer(QWidget* window)
    : QWidget(window)
    , message_(new AnnouncerMessage(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 0, 0);
    message_->setGeometry(0, 0, 0, 0);
    message_->hide();
    show(); // made when the window shows already, where a new child stays hidden
}

void Announcer::say(const QString& text) {
    // A screen reader speaks a notification as it is shown, its name; a notification in a
    // status bar without its role.
    message_->hide();
    message_->setAccessibleName(text);
    message_->show();
}
