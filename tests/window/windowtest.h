#pragma once

// What the window suites share: a window on a word list in a temporary folder, its controls
// by name, and real input.

#include "common/files.h"
#include "window/frmstava.h"
#include "window/layout.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace windowtest {

inline const QByteArray kWords = "[Ord]\r\n1=hus\r\n2=B\xE5t\r\n3=\xF6ga\r\n"; // Windows-1252

class Window {
public:
    // Starts the window on the given word list (none for a null one) and waits until it is
    // active. Fails when a control of the layout is missing, so that control() needs no check
    // of its own.
    bool start(const QByteArray& words = kWords) {
        window_.reset();
        QFile::remove(path());
        if (!dir_.isValid() || (!words.isNull() && !testfiles::write(path(), words))) {
            return false;
        }
        window_ = std::make_unique<frmstava>(path());
        for (const layout::Control& control : layout::Controls()) {
            if (window_->findChild<QWidget*>(control.name) == nullptr) {
                qWarning("no control %s", qPrintable(control.name));
                return false;
            }
        }
        window_->show();
        return QTest::qWaitForWindowActive(window_.get());
    }
    void stop() { window_.reset(); }

    [[nodiscard]] QString path() const { return dir_.filePath(QStringLiteral("Ord.txt")); }
    frmstava* get() { return window_.get(); }
    frmstava* operator->() { return window_.get(); }

    // One of the layout's controls, by name; start() has checked that each is there.
    template <typename T = QWidget> T* control(const QString& name) {
        return window_->findChild<T*>(name);
    }
    QLineEdit* box(int number) {
        return control<QLineEdit>(QStringLiteral("Text") + QString::number(number));
    }
    QPushButton* button(const QString& name) { return control<QPushButton>(name); }
    QPushButton* checkButton(int k) {
        return button(k == 1 ? QStringLiteral("Command1")
                             : QStringLiteral("Command") + QString::number(k + 1));
    }

private:
    QTemporaryDir dir_;
    std::unique_ptr<frmstava> window_;
};

// Real key events for every character, Swedish letters included, which QTest::keyClicks
// cannot type.
inline void type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        const auto key = static_cast<Qt::Key>(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
    }
}

inline void click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

// Calls act with the first modal window that shows while the watch lives. A save waits for
// its thread in an event loop of its own, so a timer that looked once, at once, would look
// before the save's message has shown.
class ModalWatch {
public:
    explicit ModalWatch(std::function<void(QWidget*)> act) {
        QObject::connect(&timer_, &QTimer::timeout, [this, act = std::move(act)] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                timer_.stop();
                act(modal);
            }
        });
        timer_.start(5);
    }

private:
    QTimer timer_;
};

} // namespace windowtest
