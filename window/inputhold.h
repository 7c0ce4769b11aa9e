#pragma once

// While the window waits for the word list, it takes no input: keys, clicks, drops and a
// screen reader's actions on its controls are all refused alike. A screen reader's own
// commands still work, since its bridge sees every key before the controls do; and the
// controls that are exempt (the window's "Avsluta") take their input as ever.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

class InputHold : public QObject {
    Q_OBJECT

public:
    // Holds the input of every one of controls but the exempt one while it lives.
    InputHold(const std::vector<QWidget*>& controls, const QWidget* exempt);
    ~InputHold() override;
    Q_DISABLE_COPY_MOVE(InputHold)

    // Whether a hold refuses the input of control now.
    static bool holds(const QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QWidget>> held_;
};
