#pragma once

// What a screen reader is given beyond Qt's own accessibility.
//
// Every line edit of the program answers a screen reader through an interface of its own
// (installAccessibility), and the window speaks what changes under the focus through a
// status line that is never drawn (Announcer).

#include <QWidget>

class QString;

// Installs the program's accessible interfaces; once is enough, more calls change nothing.
// Each box's text is read to a screen reader as one run of text, so that no letter is lost,
// and its words, lines and sentences are found by the program itself: Qt 6.4's own search
// for the word at the end of a line edit's text never returns.
void installAccessibility();

// A status line of its own that a screen reader speaks each time it is given a message, while
// the focus stays where it is. It takes no room and draws nothing.
class Announcer : public QWidget {
    Q_OBJECT

public:
    explicit Announcer(QWidget* window);

    // Has a screen reader say the text once, now.
    void say(const QString& text);

private:
    QWidget* message_;
};

// The announcer's one message; a screen reader is told whenever it is shown.
class AnnouncerMessage : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
};
