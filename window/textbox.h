#pragma once

// The window's text boxes: a QLineEdit that a Tab (or a shortcut) into it does not select
// whole. QLineEdit does so, as Windows dialogs do; the boxes of a Visual Basic form, which
// this window's pupils know, keep the cursor where it was. A screen reader otherwise says
// "markerad" after every word as the pupil tabs through the list, "Text avmarkerad" on leaving
// each box, and on a busy computer that instead of the word a Ctrl+Left moves over.

#include <QLineEdit>

class TextBox : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
};
